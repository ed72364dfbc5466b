/*
 * Joins an optional life-history table to the genotypes of one VCF or PLINK input, as one list of
 * individuals with their table line and sample index. read_genotype_files comes first: it matches
 * the two by identifier, settles which source supplies each role and writes the column layout into
 * the settings. fill_individual and fill_genotype then fill one Individual at a time from that
 * list, where a sample of -1 marks a row without genotypes. write_table walks the same list to
 * print it as text, with the column numbers that the first step left in the settings.
 */
#include "input/genotype_files.h"

#include <iostream>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include <parentage/error.h>

#include "input/plink.h"
#include "input/vcf.h"

namespace parentage {

namespace {
std::string plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The first names of a list of `total`, for a message.
std::string first_names(const std::vector<std::string>& id, std::size_t total) {
    std::string t;
    for (std::size_t i = 0; i < id.size(); ++i) t += (i > 0 ? ", " : "") + id[i];
    if (total > id.size()) t += ", ...";
    return t;
}

} // namespace

const std::string& individuals_file(const FileReading& l) {
    return l.has_life ? l.life.name : l.geno.name;
}

bool genotype_files_given(const Settings& settings) {
    return !settings.vcf_file.empty() || !settings.bed_prefix.empty() ||
           !settings.life_file.empty();
}

FileReading read_genotype_files(Settings& settings, int threads, InputCopies& copies,
                                Messages& messages) {
    // Past these two refusals exactly one genotype setting is filled, so the choice of reader
    // below needs a single test.
    if (!settings.vcf_file.empty() && !settings.bed_prefix.empty())
        throw Error("\nBoth #vcf (" + settings.vcf_file + ") and #bed (" + settings.bed_prefix +
                    ") are given; a run reads one genotype file\n");
    if (settings.vcf_file.empty() && settings.bed_prefix.empty())
        throw Error("\nThe life-history table " + settings.life_file +
                    " is read beside a genotype file: set #vcf or #bed too (or give the whole "
                    "table as #input)\n");
    FileReading l;
    if (!settings.life_file.empty()) {
        l.life = read_life_table(settings.life_file, settings, copies, messages);
        l.has_life = true;
    }
    l.geno = !settings.vcf_file.empty()
                 ? read_vcf(settings.vcf_file, threads, copies, messages)
                 : read_plink(plink_prefix(settings.bed_prefix), copies, messages);
    const FileGenotypes& g = l.geno;

    if (!l.has_life) {
        // Without a life table the population is the samples in file order, and both indices of an
        // individual are the same number.
        for (std::size_t s = 0; s < g.sample_count(); ++s)
            l.individuals.push_back({s, static_cast<long long>(s)});
    } else {
        // emplace leaves an existing entry in place, so a name that comes twice stands for its
        // first sample, and the second is later counted as left out.
        std::unordered_map<std::string, long long> sample;
        sample.reserve(g.sample_count());
        for (std::size_t s = 0; s < g.sample_count(); ++s)
            sample.emplace(g.samples[s], static_cast<long long>(s));
        std::vector<char> taken(g.sample_count(), 0);
        std::vector<std::string> without_sample;
        std::size_t without_sample_count = 0;
        for (std::size_t i = 0; i < l.life.lines.size(); ++i) {
            const auto it = sample.find(l.life.lines[i].id);
            const long long s = it == sample.end() ? -1 : it->second;
            if (s < 0) {
                // Each row without a sample is counted, but only the first five names are kept:
                // seven rows show five names and ", ...".
                if (without_sample_count++ < 5) without_sample.push_back(l.life.lines[i].id);
            } else
                taken[static_cast<std::size_t>(s)] = 1;
            l.individuals.push_back({i, s});
        }
        std::vector<std::string> absent_samples;
        std::size_t absent_count = 0;
        for (std::size_t s = 0; s < g.sample_count(); ++s)
            if (taken[s] == 0 && absent_count++ < 5) absent_samples.push_back(g.samples[s]);
        if (absent_count > 0)
            messages.warn("\nSamples of " + g.name + " without a row in " + l.life.name + ": " +
                          std::to_string(absent_count) + " left out (" +
                          first_names(absent_samples, absent_count) + ")\n");
        if (without_sample_count > 0)
            messages.warn("\nRows of " + l.life.name + " without a sample in " + g.name + ": " +
                          plural(without_sample_count, "individual") +
                          " with every locus missing (" +
                          first_names(without_sample, without_sample_count) + ")\n");
    }

    // A role column of the life table wins over the one in the genotype file; birth and death come
    // from the life table alone. fill_individual repeats this choice and has to agree with it.
    l.has_sex = l.has_life && l.life.has_sex ? true : g.has_sex;
    l.has_birth = l.has_life && l.life.has_birth;
    l.has_death = l.has_life && l.life.has_death;
    l.has_mother = l.has_life && l.life.has_mother ? true : g.has_mother;
    l.has_father = l.has_life && l.life.has_father ? true : g.has_father;

    // The layout of the equivalent input table.
    int column = 2;
    // Numbers the roles present from column 2 on, the identifier being column 1, and gives 0 to an
    // absent one. With sex and mother only, sex is 2, birth and death 0, mother 3 and father 0.
    // The calls below must keep the order in which write_table prints the roles.
    const auto column_for = [&](bool a) { return a ? column++ : 0; };
    settings.sex_column = column_for(l.has_sex);
    settings.birth_column = column_for(l.has_birth);
    settings.death_column = column_for(l.has_death);
    settings.mother_column = column_for(l.has_mother);
    settings.father_column = column_for(l.has_father);
    settings.other_columns = l.has_life ? static_cast<int>(l.life.others.size()) : 0;
    settings.header = 1;
    return l;
}

void fill_individual(const FileReading& l, std::size_t k, Individual& ind) {
    const FileReading::ReadIndividual& x = l.individuals[k];
    const FileGenotypes& g = l.geno;
    // A sample of -1 becomes a huge index here, so `s` may be used only where x.sample is 0 or
    // more. Without a life table this holds, as read_genotype_files then gives each individual a
    // sample.
    const std::size_t s = static_cast<std::size_t>(x.sample);
    if (l.has_life) {
        const LifeTable::line& v = l.life.lines[x.line];
        ind.id = v.id;
        ind.sex = v.sex;
        ind.birth = v.birth;
        ind.death = v.death;
        ind.mother = v.mother;
        ind.father = v.father;
        for (std::size_t a = 0; a < ind.other.size(); ++a) ind.other[a] = v.others[a];
    } else
        ind.id = g.samples[s];
    if (x.sample >= 0) {
        // The choice is made per column, not per value: if the life table has a sex column, a sex
        // missing in it is not taken from the genotype file.
        if (!(l.has_life && l.life.has_sex) && g.has_sex) ind.sex = g.sexes[s];
        if (!(l.has_life && l.life.has_mother) && g.has_mother) ind.mother = g.mothers[s];
        if (!(l.has_life && l.life.has_father) && g.has_father) ind.father = g.fathers[s];
    }
}

void fill_genotype(const FileReading& l, std::size_t k, Individual& ind) {
    const long long e = l.individuals[k].sample;
    if (e < 0) return; // every allele missing, as built
    const std::size_t s = static_cast<std::size_t>(e);
    int missing_count = 0;
    // Kept between calls on each thread to spare an allocation per individual; the loop overwrites
    // both alleles of each locus.
    thread_local std::vector<int> alleles;
    alleles.resize(ind.genotype.size());
    for (std::size_t locus = 0; locus < alleles.size() / 2; ++locus) {
        std::uint8_t a = 0, b = 0;
        l.geno.pair(locus, s, a, b);
        // The reader's 0 for a missing allele becomes -1. Alleles are counted, not loci: the pair
        // 0 and 3 gives -1 and 3 and adds 1.
        alleles[2 * locus] = a == 0 ? -1 : a;
        alleles[2 * locus + 1] = b == 0 ? -1 : b;
        missing_count += (a == 0) + (b == 0);
    }
    ind.genotype = alleles;
    ind.missing_alleles = missing_count;
}

void write_table(const FileReading& l, std::ostream& table, std::ostream& param,
                 const std::string& name, const Settings& settings) {
    const std::size_t nl = l.geno.locus_count();
    table << "id";
    if (l.has_sex) table << "\tsex";
    if (l.has_birth) table << "\tbirth";
    if (l.has_death) table << "\tdeath";
    if (l.has_mother) table << "\tmother";
    if (l.has_father) table << "\tfather";
    if (l.has_life)
        for (const std::string& a : l.life.others) table << '\t' << a;
    for (std::size_t k = 0; k < nl; ++k) {
        // A locus name as a column name: no TAB in it.
        std::string c = l.geno.loci[k];
        for (char& x : c)
            if (x == '\t' || x == ' ') x = '_';
        table << '\t' << c << "_1\t" << c << "_2";
    }
    table << '\n';

    // The parameter lines below declare "?" as the missing value, so "NA", a date of -1 and a sex
    // of N are turned into it.
    const auto text = [](const std::string& t) { return t == "NA" ? std::string("?") : t; };
    const auto date = [](double d) {
        return d == -1.0 ? std::string("?") : std::to_string(static_cast<long long>(d));
    };
    // The genotype is written from the file, not from the individual.
    const int others = l.has_life ? static_cast<int>(l.life.others.size()) : 0;
    std::string line;
    for (std::size_t k = 0; k < l.individuals.size(); ++k) {
        Individual ind(0, others);
        fill_individual(l, k, ind);
        line = ind.id;
        const auto field = [&](const std::string& t) {
            line += '\t';
            line += t;
        };
        if (l.has_sex) field(ind.sex == 'N' ? std::string("?") : std::string(1, ind.sex));
        if (l.has_birth) field(date(ind.birth));
        if (l.has_death) field(date(ind.death));
        if (l.has_mother) field(text(ind.mother));
        if (l.has_father) field(text(ind.father));
        for (const std::string& a : ind.other) field(a);
        const long long e = l.individuals[k].sample;
        for (std::size_t locus = 0; locus < nl; ++locus) {
            // Both alleles start at 0, so a row without a sample prints "?" twice per locus and
            // keeps the table's width.
            std::uint8_t v[2] = {0, 0};
            if (e >= 0) l.geno.pair(locus, static_cast<std::size_t>(e), v[0], v[1]);
            for (const std::uint8_t a : v) {
                line += '\t';
                // Without to_string a std::uint8_t would be appended as one character, not as
                // digits.
                line += a == 0 ? "?" : std::to_string(a);
            }
        }
        line += '\n';
        table << line;
    }

    param << "#input=" << name << "\n#header=1\n#separator=tab\n#missing_data=?\n"
          << "#nb_loci=" << nl << "\n#pop_size=" << l.individuals.size()
          << "\n#sexe_col=" << settings.sex_column << "\n#birth_col=" << settings.birth_column
          << "\n#death_col=" << settings.death_column << "\n#mother_col=" << settings.mother_column
          << "\n#father_col=" << settings.father_column << "\n#nb_other_col=" << others << "\n";
}

} // namespace parentage
