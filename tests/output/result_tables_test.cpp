// The results as tables: every table, written back in its file's form,
// is the file the writers write from the same results, byte for byte (the
// likelihood search with the assignments, the marker summary and the
// simulation; declared fathers; the exclusion-only search).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include <parentage/run.h>
#include <parentage/settings.h>
#include <parentage/tables.h>
#include <parentage/writers.h>

#include "common.h"

namespace fs = std::filesystem;

namespace {

// A cell as the files with a header write it.
std::string cell(const Results& r, const Column& c, std::size_t row) {
    // Missing values have a different mark in each kind of column: a reserved integer, NaN, a flag
    // beside the text, or a negative index. All of them come out as NA.
    switch (c.type) {
    case Column::Type::integer: {
        const long long v = c.integers[row];
        return v == Column::missing_integer ? "NA" : std::to_string(v);
    }
    case Column::Type::real: {
        double v = c.reals[row];
        // NaN and the infinities are handled first because to_chars would spell them nan and inf.
        if (std::isnan(v)) return "NA";
        if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
        // Negative zero compares equal to 0.0, so this drops its sign and the cell reads 0 instead
        // of -0.
        if (v == 0.0) v = 0.0;
        char b[40];
        // Four significant digits: 0.123456 gives 0.1235 and 0.00001234 gives 1.234e-05. to_chars
        // adds no terminating null, so the string is built from the start of the buffer and the
        // returned end.
        return std::string(b, std::to_chars(b, b + sizeof b, v, std::chars_format::general, 4).ptr);
    }
    case Column::Type::text:
        return !c.missing.empty() && c.missing[row] != 0 ? "NA" : c.texts[row];
    case Column::Type::individual:
        // With a population of 10, index 3 is population[3] and index 12 is dropped[2]. The lookup
        // in `dropped` uses at(), so an index past both lists throws.
        if (c.individuals[row] < 0) return "NA";
        // Past the population: the individuals left out by max_missing.
        return static_cast<std::size_t>(c.individuals[row]) < r.population.size()
                   ? r.population[c.individuals[row]].id
                   : r.dropped.at(c.individuals[row] - r.population.size()).id;
    }
    return "";
}

// Tabs stand between cells and not after the last one, and each row ends with a newline. A table
// without rows still gives its header line.
std::string header_file(const Results& r, const Table& t) {
    std::string s;
    for (std::size_t k = 0; k < t.columns.size(); ++k) {
        if (k > 0) s += '\t';
        s += t.columns[k].name;
    }
    s += '\n';
    for (std::size_t row = 0; row < t.rows; ++row) {
        for (std::size_t k = 0; k < t.columns.size(); ++k) {
            if (k > 0) s += '\t';
            s += cell(r, t.columns[k], row);
        }
        s += '\n';
    }
    return s;
}

// The reference points into `t`, so the table must live as long as the result is used. An unknown
// name fails the test but still returns an empty column.
const Column& column(const Table& t, const std::string& name) {
    for (const Column& c : t.columns)
        if (c.name == name) return c;
    ADD_FAILURE() << "no column " << name;
    // Static, so that the returned reference stays valid after the call.
    static const Column none;
    return none;
}

// The written form of the individual in `role` (its id, dates and other
// columns, as Individual::write writes them).
std::string form(const Results& r, const Table& t, const std::string& role, std::size_t row) {
    char b[64];
    // The id is right-aligned in eight characters: i3 is written as six spaces, i3 and a tab.
    // Every field added here ends with a tab, so callers append the next field directly.
    std::snprintf(b, sizeof b, "%8s\t", cell(r, column(t, role), row).c_str());
    std::string s = b;
    // Birth comes before death, and a date whose column the table does not have adds nothing.
    for (const char* date : {"_birth", "_death"}) {
        const std::string name = role + date;
        for (const Column& c : t.columns)
            if (c.name == name) {
                const long long v = c.integers[row];
                // A missing date is -1 in these files, padded to four characters, where cell()
                // would give NA.
                std::snprintf(b, sizeof b, "%4lld\t", v == Column::missing_integer ? -1LL : v);
                s += b;
            }
    }
    // rfind with position 0 tests for a prefix, so the columns of another role do not match. The
    // texts are taken raw, without the NA that cell() puts for a missing one.
    for (const Column& c : t.columns)
        if (c.name.rfind(role + "_other_", 0) == 0) s += c.texts[row] + "\t";
    return s;
}

// Pads on the left to `width`: 0.25 in six characters gets two leading spaces, while 1.234e-05 is
// already longer and gets none. Unlike cell(), it keeps the sign of a negative zero.
std::string probability(double v, int width) {
    char b[40];
    std::string t =
        v == 0.0 && !std::signbit(v)
            ? std::string("0")
            : std::string(b, std::to_chars(b, b + sizeof b, v, std::chars_format::general, 4).ptr);
    // The size is compared as an int before the subtraction, which would otherwise wrap around to
    // a huge unsigned count for a text longer than `width`.
    return std::string(width > static_cast<int>(t.size()) ? width - t.size() : 0, ' ') + t;
}

// Rebuilds the pair file, which has no header line, from the columns looked up by name.
std::string pair_file(const Results& r, const Table& t) {
    const bool p = r.settings.likelihoods != 0;
    std::string s;
    for (std::size_t row = 0; row < t.rows; ++row) {
        s += form(r, t, "offspring", row) + form(r, t, "mother", row) +
             cell(r, column(t, "mother_mismatches"), row) + "\t" +
             cell(r, column(t, "mother_shared_alleles"), row) + "\t" + form(r, t, "father", row) +
             cell(r, column(t, "father_mismatches"), row) + "\t" +
             cell(r, column(t, "father_shared_alleles"), row) + "\t" +
             cell(r, column(t, "pair_mismatches"), row);
        // The column is looked up only with likelihoods: the table of an exclusion search has
        // none, and column() would report a failure.
        if (p) {
            s += '\t';
            s += probability(column(t, "pair_prob").reals[row], 6);
        }
        s += "\n";
    }
    return s;
}

// `role` is the parent the file lists and `other` the opposite one, whose declared individual, if
// the table has that column, goes between the offspring and the candidate.
std::string parent_file(const Results& r, const Table& t, const std::string& role,
                        const std::string& other) {
    const bool p = r.settings.likelihoods != 0;
    std::string s;
    for (std::size_t row = 0; row < t.rows; ++row) {
        s += form(r, t, "offspring", row);
        // The prefix declared_ has nine characters, so declared_father matches when `other` is
        // father. The value ends with a space, not a tab, and a missing one reads unknown with
        // likelihoods and NA without.
        for (const Column& c : t.columns)
            if (c.name.substr(0, 9) == "declared_" && c.name.substr(9) == other)
                s += c.individuals[row] < 0 ? (p ? "unknown " : "NA ") : cell(r, c, row) + " ";
        s += form(r, t, role, row) + cell(r, column(t, "mismatches"), row) + "\t" +
             cell(r, column(t, "shared_alleles"), row);
        if (p) {
            s += '\t';
            // Eight characters wide here, against six in the pair file.
            s += probability(column(t, "prob").reals[row], 8);
        }
        s += "\n";
    }
    return s;
}

template <typename W> std::string written(W write, const Results& r) {
    std::ostringstream os;
    write(os, r);
    return os.str();
}

class ResultTables : public ::testing::Test {
  protected:
    static Results run_with(const std::string& folder, const std::string& param,
                            const std::vector<std::pair<std::string, std::string>>& entries) {
        NullSink sink;
        Settings s;
        // The parameter file is read first, then the input path is set, then the entries, so a
        // later value replaces an earlier one.
        read_parameter_file(s, (fs::path(folder) / param).string(), sink);
        set_value(s, "input", (fs::path(folder) / "input.txt").string());
        for (const auto& [k, v] : entries) set_value(s, k, v);
        return run(s, sink);
    }
    // The optional tables are compared only if the results hold them. A test that means to cover
    // them has to assert that they are there, or the comparison is skipped silently.
    static void same_as_files(const Results& r) {
        EXPECT_EQ(pair_file(r, pair_table(r)), written(write_pair_file, r));
        EXPECT_EQ(parent_file(r, mother_table(r), "mother", "father"),
                  written(write_mother_file, r));
        EXPECT_EQ(parent_file(r, father_table(r), "father", "mother"),
                  written(write_father_file, r));
        // This file has no header line: one id per row, from the first column.
        std::string without;
        const Table w = without_table(r);
        for (std::size_t row = 0; row < w.rows; ++row) without += cell(r, w.columns[0], row) + "\n";
        EXPECT_EQ(without, written(write_without_file, r));
        if (!r.assignments.empty()) {
            EXPECT_EQ(header_file(r, assignment_table(r)), written(write_assignments_file, r));
            EXPECT_EQ(header_file(r, pedigree_table(r)), written(write_pedigree_file, r));
        }
        if (!r.settings.loci_file.empty()) {
            EXPECT_EQ(header_file(r, loci_table(r)), written(write_loci_file, r));
        }
        if (r.simulated) {
            EXPECT_EQ(header_file(r, thresholds_table(r)), written(write_thresholds_file, r));
        }
    }
};

TEST_F(ResultTables, TheExampleWithItsAssignments) {
    const Results r = run_with(PARENTAGE_EXAMPLES, "param.txt",
                               {{"assignments", "a.tsv"},
                                {"loci", "loci.tsv"},
                                {"pedigree", "pedigree.tsv"},
                                {"simulate", "2000"},
                                {"threads", "2"}});
    // Without these two assertions, same_as_files could pass without comparing the assignments,
    // the pedigree or the thresholds.
    ASSERT_FALSE(r.assignments.empty());
    ASSERT_TRUE(r.simulated);
    const Table pairs = pair_table(r);
    EXPECT_EQ(pairs.rows, static_cast<std::size_t>(r.summary.pairs));
    EXPECT_EQ(pairs.columns.front().name, "offspring");
    EXPECT_EQ(column(pairs, "offspring_birth").integers.size(), pairs.rows);
    ASSERT_FALSE(r.dropped.empty()); // the example leaves four out
    // The pedigree also lists the individuals left out of the population, hence the sum.
    EXPECT_EQ(pedigree_table(r).rows, r.population.size() + r.dropped.size());
    same_as_files(r);
}

TEST_F(ResultTables, DeclaredParentsAndTheExclusionSearch) {
    const std::string family = std::string(PARENTAGE_CASES) + "/likelihood_family";
    const Results likelihood = run_with(family, "param.txt", {});
    // A declared father is needed here to reach the branch of parent_file that writes the declared
    // parent.
    ASSERT_NE(likelihood.settings.father_column, 0);
    same_as_files(likelihood);
    // The same data with cal_prob at 0 gives tables without probabilities, whose lines end at the
    // mismatch or shared allele counts.
    const Results exclusion = run_with(family, "param.txt", {{"cal_prob", "0"}});
    same_as_files(exclusion);
    for (const Table& t : {pair_table(exclusion), mother_table(exclusion)})
        for (const Column& c : t.columns) EXPECT_EQ(c.name.find("prob"), std::string::npos);
    // A column of the table taken as another column: named as given, or
    // by its number.
    const Results others = run_with(family, "param.txt", {{"nb_other_col", "1"}, {"nb_loci", "2"}});
    same_as_files(others);
    EXPECT_EQ(column(pair_table(others), "father_other_1").texts.size(), pair_table(others).rows);
    // Given the name a1, the column becomes offspring_a1 instead of offspring_other_1. The texts
    // must be the same, since only the name changes.
    const Table named = mother_table(others, {"a1"});
    EXPECT_EQ(column(named, "offspring_a1").texts,
              column(mother_table(others), "offspring_other_1").texts);
    EXPECT_EQ(column(named, "mother_a1").texts.size(), named.rows);
}

} // namespace
