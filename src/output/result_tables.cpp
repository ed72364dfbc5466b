// The results as tables of named columns: the fields the result files
// write, taken from the results in memory rather than from their text.
#include <parentage/tables.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/parallel.h"
#include "genotypes/allele_probabilities.h"
#include "genotypes/marker_summary.h"
#include "kernels/relationship.h"
#include "output/assignment_rows.h"
#include "population/population.h"
#include "search/pedigree.h"

namespace parentage {

namespace {

// Stands for a missing value in the real columns, which have no separate flag for it.
constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();

// Columns added by name, then filled a row at a time.
class Builder {
  public:
    // Returns the column's position, which stays valid as more columns are added; a reference from
    // operator[] may not, since the vector can move. Individual columns are always nullable
    // because -1 is their missing value.
    std::size_t add(const std::string& name, Column::Type type, bool nullable = false) {
        Column c;
        c.name = name;
        c.type = type;
        c.nullable = nullable || type == Column::Type::individual;
        t_.columns.push_back(std::move(c));
        return t_.columns.size() - 1;
    }
    Column& operator[](std::size_t k) { return t_.columns[k]; }

    // Like the other fillers, appends to the vector of one type without checking the type of
    // column k. The caller must give each column exactly one value per row, or the later values
    // slip out of line with their rows.
    void integer(std::size_t k, long long v) { t_.columns[k].integers.push_back(v); }
    void missing_integer(std::size_t k) {
        t_.columns[k].integers.push_back(Column::missing_integer);
    }
    void real(std::size_t k, double v) { t_.columns[k].reals.push_back(v); }
    // Any negative position is stored as -1, the one mark for nobody.
    void individual(std::size_t k, int x) { t_.columns[k].individuals.push_back(x < 0 ? -1 : x); }
    void text(std::size_t k, std::string v) {
        Column& c = t_.columns[k];
        // The flags are kept only once a text is missing; until then the vector stays empty and
        // costs nothing.
        if (!c.missing.empty()) c.missing.push_back(0);
        c.texts.push_back(std::move(v));
    }
    void missing_text(std::size_t k) {
        Column& c = t_.columns[k];
        // The first missing text gives a 0 to every text before it. After "a" and "b", a missing
        // value leaves the flags 0, 0, 1 and the texts "a", "b" and an empty one, so both vectors
        // keep the same length.
        if (c.missing.empty()) c.missing.assign(c.texts.size(), 0);
        c.missing.push_back(1);
        c.texts.emplace_back();
    }
    // A missing value in column k, whatever its type.
    void missing(std::size_t k) {
        // Lets a caller fill a column without knowing its type, as the rows of the left-out
        // individuals do in `assignment_table`.
        switch (t_.columns[k].type) {
        case Column::Type::integer:
            missing_integer(k);
            break;
        case Column::Type::real:
            real(k, nan_);
            break;
        case Column::Type::text:
            missing_text(k);
            break;
        case Column::Type::individual:
            individual(k, -1);
            break;
        }
    }
    std::size_t width() const { return t_.columns.size(); }
    void row() { ++t_.rows; }
    Table take() {
        // A column with no missing text keeps its empty flag vector, so a reader has to take empty
        // as none missing. The others end with one flag per text.
        for (Column& c : t_.columns)
            if (c.type == Column::Type::text && !c.missing.empty())
                c.missing.resize(c.texts.size(), 0);
        // Moves the table out, so the Builder is spent after this call.
        return std::move(t_);
    }

  private:
    Table t_;
};

// The fields of an individual's written form in one role of a table: its
// id, its dates when the table has those columns, its other columns.
class Written {
  public:
    // Adds the columns at once, so the place where a Written is constructed decides where its
    // columns stand in the table. It keeps references to the builder and the results, which must
    // both outlive it.
    Written(Builder& b, const Results& r, const std::string& role,
            const std::vector<std::string>& other_names)
        : b_(b), r_(r) {
        id_ = b.add(role, Column::Type::individual);
        // Column 0 in the settings means the table has no such column; the position then stays
        // `none` and `date` writes nothing.
        if (r.settings.birth_column != 0)
            birth_ = b.add(role + "_birth", Column::Type::integer, true);
        if (r.settings.death_column != 0)
            death_ = b.add(role + "_death", Column::Type::integer, true);
        for (int k = 0; k < r.settings.other_columns; ++k) {
            const std::size_t at = static_cast<std::size_t>(k);
            // Falls back on a numbered name when too few are given: for the role mother, two other
            // columns and the single name "site" give mother_site and mother_other_2.
            others_.push_back(b.add(
                role + "_" +
                    (at < other_names.size() ? other_names[at] : "other_" + std::to_string(k + 1)),
                Column::Type::text));
        }
    }
    void add(int x) {
        const Individual& ind = r_.population[static_cast<std::size_t>(x)];
        b_.individual(id_, x);
        date(birth_, ind.birth);
        date(death_, ind.death);
        // An individual with fewer other fields than the table has columns gets the plain text
        // "NA", not a missing flag, so that every column still receives a value.
        for (std::size_t k = 0; k < others_.size(); ++k)
            b_.text(others_[k], k < ind.other.size() ? ind.other[k] : std::string("NA"));
    }

  private:
    // The largest size_t, which can't be the position of a real column.
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    void date(std::size_t k, double d) {
        if (k == none) return;
        // -1 is the mark of an unknown date. Any other date loses its fraction in the cast:
        // 2001.75 becomes 2001.
        if (d == -1.0)
            b_.missing_integer(k);
        else
            b_.integer(k, static_cast<long long>(d)); // as the written form writes it
    }
    Builder& b_;
    const Results& r_;
    std::size_t id_ = none, birth_ = none, death_ = none;
    std::vector<std::size_t> others_;
};

// Builds the mother or the father table from the same code. There is one row for each candidate
// line, so an offspring without such lines has no row.
Table parent_table(const Results& results, const std::vector<std::string>& other_names,
                   bool mothers) {
    const Settings& s = results.settings;
    const char* role = mothers ? "mother" : "father";
    const char* other_role = mothers ? "father" : "mother";
    // The declared parent shown is the one of the other sex: the mother table looks at the father
    // column, since a candidate mother may have been scored together with the declared father.
    const bool declared_column = (mothers ? s.father_column : s.mother_column) != 0;
    const bool likelihood = s.likelihoods != 0;
    Builder b;
    Written offspring(b, results, "offspring", other_names);
    // The 0 is only a filler when the column is absent. It is also the position of the offspring
    // column, so every use must stay behind the `declared_column` test.
    const std::size_t declared =
        declared_column ? b.add(std::string("declared_") + other_role, Column::Type::individual)
                        : 0;
    Written parent(b, results, role, other_names);
    const std::size_t e = b.add("mismatches", Column::Type::integer);
    const std::size_t g = b.add("shared_alleles", Column::Type::integer);
    const std::size_t p = likelihood ? b.add("prob", Column::Type::real) : 0;
    for (const OffspringResult& r : results.offspring)
        for (const ParentLine& l : mothers ? r.mothers : r.fathers) {
            offspring.add(r.i);
            // Only a line of the declared form names a declared parent; the other forms, unknown
            // included, get -1.
            if (declared_column)
                b.individual(declared, l.form == ParentLine::declared ? l.declared_by : -1);
            parent.add(l.x);
            b.integer(e, l.e);
            b.integer(g, l.g);
            if (likelihood) b.real(p, l.p);
            b.row();
        }
    return b.take();
}

const char* level_name(Confidence c) {
    return c == Confidence::strict ? "strict" : c == Confidence::relaxed ? "relaxed" : "none";
}

} // namespace

// One row for each pair line. The order of the columns comes from the calls below, with the
// mother's counts added before the father's columns; the order in which a row is filled doesn't
// matter.
Table pair_table(const Results& results, const std::vector<std::string>& other_names) {
    const bool likelihood = results.settings.likelihoods != 0;
    Builder b;
    Written offspring(b, results, "offspring", other_names);
    Written mother(b, results, "mother", other_names);
    const std::size_t e1m = b.add("mother_mismatches", Column::Type::integer);
    const std::size_t gm = b.add("mother_shared_alleles", Column::Type::integer);
    Written father(b, results, "father", other_names);
    const std::size_t e1f = b.add("father_mismatches", Column::Type::integer);
    const std::size_t gf = b.add("father_shared_alleles", Column::Type::integer);
    const std::size_t e2 = b.add("pair_mismatches", Column::Type::integer);
    const std::size_t p = likelihood ? b.add("pair_prob", Column::Type::real) : 0;
    for (const OffspringResult& r : results.offspring)
        for (const PairLine& l : r.pairs) {
            offspring.add(r.i);
            mother.add(l.m);
            b.integer(e1m, l.e1m);
            b.integer(gm, l.gm);
            father.add(l.f);
            b.integer(e1f, l.e1f);
            b.integer(gf, l.gf);
            b.integer(e2, l.e2);
            if (likelihood) b.real(p, l.p);
            b.row();
        }
    return b.take();
}

Table mother_table(const Results& results, const std::vector<std::string>& other_names) {
    return parent_table(results, other_names, true);
}

Table father_table(const Results& results, const std::vector<std::string>& other_names) {
    return parent_table(results, other_names, false);
}

Table without_table(const Results& results) {
    Builder b;
    const std::size_t o = b.add("offspring", Column::Type::individual);
    // Uses the same test as `format_result`, so the table holds the offspring that the without
    // file lists.
    for (const OffspringResult& r : results.offspring)
        if (r.without()) {
            b.individual(o, r.i);
            b.row();
        }
    return b.take();
}

Table assignment_table(const Results& results) {
    const Settings& s = results.settings;
    // `n` counts the individuals of all three groups and `nb01` those of the first two. As the
    // groups follow one another in the population, a position from `nb01` on belongs to the third,
    // whose sex is unknown.
    const int n = results.counts[0] + results.counts[1] + results.counts[2];
    const int nb01 = results.counts[0] + results.counts[1];
    // Gives `n` for an id it does not find, which `agreement` below relies on.
    const IdLookup lookup(results.population, n);
    const bool simulated = results.simulated;
    using T = Column::Type;
    Builder b;
    const auto person = [&](const char* name) { return b.add(name, T::individual); };
    const auto real = [&](const char* name) { return b.add(name, T::real); };
    // The counts of every offspring are missing only in the rows of the
    // individuals left out by max_missing.
    const auto count = [&](const char* name, bool nullable) {
        return b.add(name, T::integer, nullable || !results.dropped.empty());
    };
    // Always nullable, unlike the count columns, which choose for themselves.
    const auto text = [&](const char* name) { return b.add(name, T::text, true); };
    const std::size_t offspring = person("offspring"), mother = person("mother"),
                      father = person("father"), pair_prob = real("pair_prob"),
                      mother_prob = real("mother_prob"), father_prob = real("father_prob"),
                      mother_llr = real("mother_llr"), father_llr = real("father_llr"),
                      confidence = text("confidence"), expected_fdr = real("expected_fdr"),
                      mother_relation = text("mother_relation"),
                      father_relation = text("father_relation"),
                      mother_trio = real("mother_trio_llr"), father_trio = real("father_trio_llr"),
                      mothers_dated = count("mothers_dated", false),
                      fathers_dated = count("fathers_dated", false),
                      pairs_dated = count("pairs_dated", false),
                      mothers_compatible = count("mothers_compatible", false),
                      fathers_compatible = count("fathers_compatible", false),
                      pairs_compatible = count("pairs_compatible", false),
                      mother_mismatches = count("mother_mismatches", true),
                      father_mismatches = count("father_mismatches", true),
                      pair_mismatches = count("pair_mismatches", true),
                      second_pair_prob = real("second_pair_prob"), pair_ratio = real("pair_ratio"),
                      best_mother = person("best_mother"), best_father = person("best_father"),
                      mother_agrees = text("declared_mother_agrees"),
                      father_agrees = text("declared_father_agrees"),
                      unknown_sex = text("unknown_sex"), pair_mother = person("pair_mother"),
                      pair_father = person("pair_father");
    std::size_t levels[3], fdrs[3], lods[3], deltas[3], compared[3];
    const char* roles[3] = {"mother", "father", "pair"};
    // Five separate loops keep the columns grouped by measure: the three confidences come first,
    // then the three rates, and so on. Joining them into one loop would reorder the table.
    for (int k = 0; k < 3; ++k) levels[k] = text((std::string(roles[k]) + "_confidence").c_str());
    for (int k = 0; k < 3; ++k) fdrs[k] = real((std::string(roles[k]) + "_expected_fdr").c_str());
    for (int k = 0; k < 3; ++k) lods[k] = real((std::string(roles[k]) + "_lod").c_str());
    for (int k = 0; k < 3; ++k) deltas[k] = real((std::string(roles[k]) + "_delta").c_str());
    for (int k = 0; k < 3; ++k)
        compared[k] = count((std::string(roles[k]) + "_loci_compared").c_str(), true);

    // Whether the declared parent agrees with the published one: "yes",
    // "no", or missing when nothing is declared, the declared parent is not
    // in the table, or none is published.
    const auto agreement = [&](std::size_t k, int column, const std::string& declared,
                               int published) {
        // `n` serves as the mark for nothing to compare, whether the column is absent, no parent
        // is published, the id is NA or the lookup fails. If the declared id is found at 40, a
        // published 40 gives "yes" and a published 41 gives "no".
        const int d = column == 0 || published < 0 || declared == "NA" ? n : lookup(declared);
        if (d == n)
            b.missing_text(k);
        else
            b.text(k, d == published ? "yes" : "no");
    };
    for (const Assignment& a : results.assignments) {
        const Individual& o = results.population[static_cast<std::size_t>(a.offspring)];
        const Decision* d[3] = {&a.mother_decision, &a.father_decision, &a.pair_decision};
        const Decision& md = *d[0];
        const Decision& fd = *d[1];
        const Decision& pd = *d[2];
        // A decision that was not made has its figures shown as missing, whatever its fields hold.
        const auto made_real = [&](std::size_t k, const Decision& x, double v) {
            b.real(k, x.made() ? v : nan_);
        };
        const auto made_integer = [&](std::size_t k, const Decision& x, long long v) {
            if (x.made())
                b.integer(k, v);
            else
                b.missing_integer(k);
        };
        b.individual(offspring, a.offspring);
        b.individual(mother, a.mother);
        b.individual(father, a.father);
        made_real(pair_prob, pd, pd.p);
        made_real(mother_prob, md, md.p);
        made_real(father_prob, fd, fd.p);
        made_real(mother_llr, md, md.check);
        made_real(father_llr, fd, fd.check);
        // The overall level needs both a simulation and at least one decision made. Without them
        // the field is missing, which differs from the text "none", the level of a decision that
        // reached neither threshold.
        if (!simulated || !(md.made() || fd.made() || pd.made())) {
            b.missing_text(confidence);
            b.real(expected_fdr, nan_);
        } else {
            b.text(confidence, level_name(a.level));
            b.real(expected_fdr, a.fdr);
        }
        for (const auto& [k, x] :
             {std::pair{mother_relation, &md}, std::pair{father_relation, &fd}})
            if (x->made())
                b.text(k, relationship_name(x->relation));
            else
                b.missing_text(k);
        // The trio values and the counts below are written as they stand, without asking whether a
        // decision was made.
        b.real(mother_trio, a.mother_trio);
        b.real(father_trio, a.father_trio);
        b.integer(mothers_dated, a.mothers_dated);
        b.integer(fathers_dated, a.fathers_dated);
        b.integer(pairs_dated, a.pairs_dated);
        b.integer(mothers_compatible, a.mothers_compatible);
        b.integer(fathers_compatible, a.fathers_compatible);
        b.integer(pairs_compatible, a.pairs_compatible);
        made_integer(mother_mismatches, md, md.mismatches);
        made_integer(father_mismatches, fd, fd.mismatches);
        made_integer(pair_mismatches, pd, pd.mismatches);
        b.real(second_pair_prob, a.second_pair_p);
        // How many times likelier the best pair is than the second: 0.6 against 0.2 gives about 3.
        // A second probability of 0 gives infinity when the best is above 0, and a missing value
        // when both are 0. With no pair decision or no second pair the ratio is missing.
        b.real(pair_ratio, !pd.made() || std::isnan(a.second_pair_p) ? nan_
                           : a.second_pair_p == 0.0                  ? (pd.p > 0 ? HUGE_VAL : nan_)
                                                                     : pd.p / a.second_pair_p);
        // The candidates of the single-parent decisions, written even when the decision was not
        // made. They can differ from the published `a.mother` and `a.father`.
        b.individual(best_mother, md.mother);
        b.individual(best_father, fd.father);
        agreement(mother_agrees, s.mother_column, o.mother, a.mother);
        agreement(father_agrees, s.father_column, o.father, a.father);
        // With counts of 10, 8 and 4, `nb01` is 18: a mother at position 19 is of unknown sex and
        // one at 5 is not. A missing parent is -1 and so never counts.
        const bool im = a.mother >= nb01, ip = a.father >= nb01;
        b.text(unknown_sex, im && ip ? "both" : im ? "mother" : ip ? "father" : "none");
        b.individual(pair_mother, pd.mother);
        b.individual(pair_father, pd.father);
        for (int k = 0; k < 3; ++k) {
            // The level needs a simulation as well as a decision made, while the figures below
            // depend on the decision alone.
            if (d[k]->made() && simulated)
                b.text(levels[k], level_name(d[k]->level));
            else
                b.missing_text(levels[k]);
            b.real(fdrs[k], d[k]->made() ? d[k]->fdr : nan_);
            made_real(lods[k], *d[k], d[k]->lod);
            made_real(deltas[k], *d[k], d[k]->delta);
            made_integer(compared[k], *d[k], d[k]->compared);
        }
        b.row();
    }
    // The individuals left out by max_missing, as the file ends: the reason
    // in `confidence`, nothing else.
    for (std::size_t k = 0; k < results.dropped.size(); ++k) {
        // Goes through every column by position, so a column added above is filled here without
        // further change.
        for (std::size_t c = 0; c < b.width(); ++c)
            if (c == offspring)
                b.individual(c, static_cast<int>(results.population.size() + k));
            else if (c == confidence)
                b.text(c, dropped_reason(results.dropped[k], s.max_missing));
            else
                b.missing(c);
        b.row();
    }
    return b.take();
}

Table loci_table(const Results& results) {
    using T = Column::Type;
    Builder b;
    const std::size_t locus = b.add("locus", T::text);
    const std::size_t name = b.add("name", T::text, true);
    const std::size_t typed = b.add("typed", T::integer, true);
    const std::size_t alleles = b.add("alleles", T::integer, true);
    std::size_t values[7];
    const char* names[7] = {"Ho", "He", "PIC", "NE_1P", "NE_2P", "NE_PP", "null_freq"};
    for (int k = 0; k < 7; ++k) values[k] = b.add(names[k], T::real);
    const std::size_t hwe = b.add("HWE_p", T::real);
    // A run whose settings named no loci file has no summary: it is made
    // here from the population as the run makes it.
    const bool computed = results.settings.loci_file.empty();
    std::vector<LocusSummary> made;
    // With no loci or an empty population nothing is computed and `made` stays empty, which also
    // drops the combined row at the end.
    if (computed && results.settings.locus_count > 0 && !results.population.empty()) {
        const int n = results.counts[0] + results.counts[1] + results.counts[2];
        AlleleProbabilities freq(results.settings.locus_count);
        // The frequencies have to be counted before the summary, which takes them as input.
        freq.count_frequencies(results.population, n, thread_count(results.settings.threads));
        made = summarize_loci(results.population, n, freq, results.locus_names,
                              results.settings.seed, thread_count(results.settings.threads));
    }
    // Binds to one of the two vectors without copying it, so `made` has to live as long as `loci`.
    const std::vector<LocusSummary>& loci = computed ? made : results.loci;
    // Products over the loci, so they start at 1: values of 0.9 and 0.8 combine to 0.72.
    double ne1 = 1, ne2 = 1, nepp = 1;
    for (std::size_t l = 0; l < loci.size(); ++l) {
        const LocusSummary& x = loci[l];
        // Loci are numbered from 1, and as text because the last row has the word "combined" in
        // this column.
        b.text(locus, std::to_string(l + 1));
        if (x.name.empty())
            b.missing_text(name);
        else
            b.text(name, x.name);
        b.integer(typed, x.typed_count);
        b.integer(alleles, x.alleles);
        const double v[7] = {x.ho, x.he, x.pic, x.ne1, x.ne2, x.nepp, x.null_frequency};
        for (int k = 0; k < 7; ++k) b.real(values[k], v[k]);
        b.real(hwe, x.hwe_p);
        // The panel's products, in the file's order of operations.
        ne1 *= x.ne1;
        ne2 *= x.ne2;
        nepp *= x.nepp;
        b.row();
    }
    // A summary taken from the results gets its combined row even when it lists no locus, with
    // products of 1; one computed here gets it only when it has loci.
    if (!computed || !made.empty()) {
        b.text(locus, "combined");
        b.missing_text(name);
        b.missing_integer(typed);
        b.missing_integer(alleles);
        // Only the three products have a meaning for the whole panel; the other fields are
        // missing.
        const double v[7] = {nan_, nan_, nan_, ne1, ne2, nepp, nan_};
        for (int k = 0; k < 7; ++k) b.real(values[k], v[k]);
        b.real(hwe, nan_);
        b.row();
    }
    return b.take();
}

Table thresholds_table(const Results& results) {
    using T = Column::Type;
    const Simulation& s = results.simulation;
    Builder b;
    const std::size_t decision = b.add("decision", T::text);
    const std::size_t p = b.add("prob_threshold", T::real);
    const std::size_t llr = b.add("llr_threshold", T::real);
    const std::size_t assigned = b.add("assigned", T::integer);
    const std::size_t false_count = b.add("false", T::integer);
    const std::size_t assignment_rate = b.add("assignment_rate", T::real);
    const std::size_t false_rate = b.add("false_rate", T::real);
    const std::size_t true_rate = b.add("true_rate", T::real);
    const std::size_t level = b.add("level", T::text, true);
    // Without a simulation the table still has its columns, but no rows.
    if (!results.simulated) return b.take();
    const double total = static_cast<double>(s.simulated_count);
    const char* role_names[3] = {"mother", "father", "pair"};
    for (std::size_t role = 0; role < 3; ++role) {
        const Levels& n = s.levels[role];
        for (const SimulatedThreshold& x : s.grids[role]) {
            b.text(decision, role_names[role]);
            b.real(p, x.p);
            b.real(llr, x.llr);
            b.integer(assigned, x.assigned);
            b.integer(false_count, x.false_count);
            // The assigned and true rates are shares of all simulated offspring, the false rate a
            // share of those assigned. With 1000 simulated, 800 assigned and 40 false, the rates
            // are 0.8, 0.05 and 0.76. A zero divisor gives a missing value.
            b.real(assignment_rate, total > 0 ? static_cast<double>(x.assigned) / total : nan_);
            b.real(false_rate, x.assigned > 0 ? static_cast<double>(x.false_count) /
                                                    static_cast<double>(x.assigned)
                                              : nan_);
            b.real(true_rate,
                   total > 0 ? static_cast<double>(x.assigned - x.false_count) / total : nan_);
            // Marks the grid row that holds a level by exact equality of both thresholds. This
            // works as long as the level keeps the very values of its row; rounding either side
            // would leave the level unmarked.
            const bool st = n.strict.defined && n.strict.p == x.p && n.strict.llr == x.llr;
            const bool re = n.relaxed.defined && n.relaxed.p == x.p && n.relaxed.llr == x.llr;
            // One row can be the threshold of both levels, and then carries both names.
            if (st || re)
                b.text(level, st && re ? "strict,relaxed" : st ? "strict" : "relaxed");
            else
                b.missing_text(level);
            b.row();
        }
    }
    return b.take();
}

Table pedigree_table(const Results& results) {
    Builder b;
    const std::size_t id = b.add("id", Column::Type::individual);
    const std::size_t dam = b.add("dam", Column::Type::individual);
    const std::size_t sire = b.add("sire", Column::Type::individual);
    const Settings& s = results.settings;
    // The columns are already there, so a run without likelihoods or assignments gives an empty
    // table of the usual shape, without the left-out individuals either.
    if (s.likelihoods == 0 || results.assignments.empty()) return b.take();
    const int n = results.counts[0] + results.counts[1] + results.counts[2];
    const IdLookup lookup(results.population, n);
    // Any setting other than "relaxed" is taken as strict.
    const Confidence level =
        s.pedigree_level == "relaxed" ? Confidence::relaxed : Confidence::strict;
    // The links of all offspring are gathered first, because `pedigree_rows` works on the whole
    // set at once.
    std::vector<ParentLinks> links;
    links.reserve(results.assignments.size());
    for (const Assignment& a : results.assignments)
        links.push_back(parent_links(a, results.population, n, lookup, s.mother_column != 0,
                                     s.father_column != 0));
    for (const PedigreeRow& r : pedigree_rows(links, level, n)) {
        b.individual(id, r.id);
        b.individual(dam, r.dam);
        b.individual(sire, r.sire);
        b.row();
    }
    for (std::size_t k = 0; k < results.dropped.size(); ++k) {
        // The same numbering past the end of the population as in `assignment_table`. These
        // individuals come last and have no parents.
        b.individual(id, static_cast<int>(results.population.size() + k));
        b.individual(dam, -1);
        b.individual(sire, -1);
        b.row();
    }
    return b.take();
}

} // namespace parentage
