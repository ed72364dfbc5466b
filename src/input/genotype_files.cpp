#include "input/genotype_files.h"

#include <iostream>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/messages.h"
#include "common/parallel.h"
#include "input/plink.h"
#include "input/vcf.h"
#include "output/result_files.h"
#include "settings/settings.h"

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

// The individuals' file: the life table, or the genotype file.
const std::string& individuals_file(const FileReading& l) {
    return l.has_life ? l.life.name : l.geno.name;
}
} // namespace

bool genotype_files_given() {
    return !settings.vcf_file.empty() || !settings.bed_prefix.empty() ||
           !settings.life_file.empty();
}

FileReading read_genotype_files(int threads) {
    if (!settings.vcf_file.empty() && !settings.bed_prefix.empty())
        throw Error("\nBoth #vcf (" + settings.vcf_file + ") and #bed (" + settings.bed_prefix +
                    ") are given; a run reads one genotype file\n");
    if (settings.vcf_file.empty() && settings.bed_prefix.empty())
        throw Error("\nThe life-history table " + settings.life_file +
                    " is read beside a genotype file: set #vcf or #bed too (or give the whole "
                    "table as #input)\n");
    FileReading l;
    if (!settings.life_file.empty()) {
        l.life = read_life_table(settings.life_file);
        l.has_life = true;
    }
    l.geno = !settings.vcf_file.empty() ? read_vcf(settings.vcf_file, threads)
                                        : read_plink(plink_prefix(settings.bed_prefix), threads);
    const FileGenotypes& g = l.geno;

    if (!l.has_life) {
        for (std::size_t s = 0; s < g.sample_count(); ++s)
            l.individuals.push_back({s, static_cast<long long>(s)});
    } else {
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
            warn("\nSamples of " + g.name + " without a row in " + l.life.name + ": " +
                 std::to_string(absent_count) + " left out (" +
                 first_names(absent_samples, absent_count) + ")\n");
        if (without_sample_count > 0)
            warn("\nRows of " + l.life.name + " without a sample in " + g.name + ": " +
                 plural(without_sample_count, "individual") + " with every locus missing (" +
                 first_names(without_sample, without_sample_count) + ")\n");
    }

    l.has_sex = l.has_life && l.life.has_sex ? true : g.has_sex;
    l.a_birth = l.has_life && l.life.a_birth;
    l.a_death = l.has_life && l.life.a_death;
    l.a_mere = l.has_life && l.life.a_mere ? true : g.a_mere;
    l.has_father = l.has_life && l.life.has_father ? true : g.has_father;

    // The layout of the equivalent input table.
    int column = 2;
    const auto column_for = [&](bool a) { return a ? column++ : 0; };
    settings.sex_column = column_for(l.has_sex);
    settings.birth_column = column_for(l.a_birth);
    settings.death_column = column_for(l.a_death);
    settings.mother_column = column_for(l.a_mere);
    settings.father_column = column_for(l.has_father);
    settings.other_columns = l.has_life ? static_cast<int>(l.life.others.size()) : 0;
    settings.header = 1;
    settings.leading_columns = column - 1;
    for (int& t : settings.column_roles) t = 0;
    const int roles[5] = {settings.sex_column, settings.birth_column, settings.death_column,
                          settings.mother_column, settings.father_column};
    for (int r = 0; r < 5; ++r)
        if (roles[r] != 0) settings.column_roles[roles[r] - 2] = r + 2;
    return l;
}

namespace {
// The individual `k` of `l` with the first nb_loci loci of its sample.
void fill(const FileReading& l, std::size_t k, Individual& ind) {
    const FileReading::ReadIndividual& x = l.individuals[k];
    const FileGenotypes& g = l.geno;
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
        if (!(l.has_life && l.life.has_sex) && g.has_sex) ind.sex = g.sexes[s];
        if (!(l.has_life && l.life.a_mere) && g.a_mere) ind.mother = g.mothers[s];
        if (!(l.has_life && l.life.has_father) && g.has_father) ind.father = g.fathers[s];
    }
}

void fill_genotypes(const FileReading& l, std::size_t k, Individual& ind) {
    const long long e = l.individuals[k].sample;
    if (e < 0) return; // every allele missing, as built
    const std::size_t s = static_cast<std::size_t>(e);
    int missing_count = 0;
    for (std::size_t locus = 0; locus < ind.genotype.size() / 2; ++locus) {
        const std::uint8_t* a = l.geno.locus(locus) + 2 * s;
        ind.genotype[2 * locus] = a[0] == 0 ? -1 : a[0];
        ind.genotype[2 * locus + 1] = a[1] == 0 ? -1 : a[1];
        missing_count += (a[0] == 0) + (a[1] == 0);
    }
    ind.missing_alleles = missing_count;
}
} // namespace

void load_genotype_files(std::vector<Individual>& pop, int nb[3]) {
    std::vector<InputFile> read_count;
    if (!settings.vcf_file.empty()) read_count.push_back({settings.vcf_file, "genotype file"});
    if (!settings.bed_prefix.empty())
        for (const char* end : {".bed", ".bim", ".fam"})
            read_count.push_back({plink_prefix(settings.bed_prefix) + end, "genotype file"});
    if (!settings.life_file.empty())
        read_count.push_back({settings.life_file, "life-history table"});
    check_settings(read_count);

    const int threads = thread_count();
    const FileReading l = read_genotype_files(threads);
    const long long detected = static_cast<long long>(l.individuals.size());
    const long long loci_read = static_cast<long long>(l.geno.locus_count());
    const std::string& name = individuals_file(l);

    // The survey of the input table, on the table these files make; where
    // the files hold more than a setting not given, they decide.
    const long long columns =
        static_cast<long long>(settings.leading_columns) + settings.other_columns + 2 * loci_read;
    if (loci_read != settings.locus_count) {
        std::cerr << "\nDetected number of columns=" << columns << std::endl;
        if (loci_read > settings.locus_count && setting_given("nb_loci"))
            warn("Only " + std::to_string(settings.locus_count) + " of the " +
                 std::to_string(loci_read) + " loci of " + l.geno.name +
                 " are used; set #nb_loci=" + std::to_string(loci_read) + " to use them all\n");
    }
    if (detected != settings.population_size) {
        std::cerr << "\nDetected population size=" << detected << std::endl;
        if (detected > settings.population_size && setting_given("pop_size"))
            warn("Only the first " + std::to_string(settings.population_size) + " of the " +
                 std::to_string(detected) + " individuals of " + name +
                 " are read; set #pop_size=" + std::to_string(detected) + " to read them all\n");
    }
    if (detected < settings.population_size ||
        (detected > settings.population_size && !setting_given("pop_size"))) {
        settings.population_size = static_cast<int>(detected);
        std::cerr << "Using " << settings.population_size << " individuals" << std::endl;
    }
    if (loci_read < settings.locus_count ||
        (loci_read > settings.locus_count && !setting_given("nb_loci"))) {
        if (loci_read == 0 && settings.locus_count > 0 && detected > 0)
            throw Error("\nNo loci in " + l.geno.name +
                        ": none of its variants could be read (see the warnings above). The run "
                        "stops: set #nb_loci=0 for a run on dates alone\n");
        settings.locus_count = static_cast<int>(loci_read);
        std::cout << "Using " << settings.locus_count << " loci" << std::endl;
    }

    // Individuals built with the settings now fixed, filled on every core.
    const std::size_t n =
        static_cast<std::size_t>(std::min<long long>(detected, settings.population_size));
    std::vector<Individual> read_individuals(n);
    for_blocks(static_cast<long long>(n), threads, 1024, [&](long long begin, long long end) {
        for (std::size_t k = static_cast<std::size_t>(begin); k < static_cast<std::size_t>(end);
             ++k) {
            fill(l, k, read_individuals[k]);
            fill_genotypes(l, k, read_individuals[k]);
        }
    });
    sort_population(read_individuals, pop, nb);
}

void write_table(const FileReading& l, std::ostream& table, std::ostream& param,
                 const std::string& name) {
    const std::size_t nl = l.geno.locus_count();
    table << "id";
    if (l.has_sex) table << "\tsex";
    if (l.a_birth) table << "\tbirth";
    if (l.a_death) table << "\tdeath";
    if (l.a_mere) table << "\tmother";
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

    const auto text = [](const std::string& t) { return t == "NA" ? std::string("?") : t; };
    const auto date = [](double d) {
        return d == -1.0 ? std::string("?") : std::to_string(static_cast<long long>(d));
    };
    const int saved_loci = settings.locus_count, saved_others = settings.other_columns;
    settings.locus_count = 0; // the genotype is written from the file, not from an individu
    settings.other_columns = l.has_life ? static_cast<int>(l.life.others.size()) : 0;
    std::string line;
    for (std::size_t k = 0; k < l.individuals.size(); ++k) {
        Individual ind;
        fill(l, k, ind);
        line = ind.id;
        const auto field = [&](const std::string& t) {
            line += '\t';
            line += t;
        };
        if (l.has_sex) field(ind.sex == 'N' ? std::string("?") : std::string(1, ind.sex));
        if (l.a_birth) field(date(ind.birth));
        if (l.a_death) field(date(ind.death));
        if (l.a_mere) field(text(ind.mother));
        if (l.has_father) field(text(ind.father));
        for (const std::string& a : ind.other) field(a);
        const long long e = l.individuals[k].sample;
        for (std::size_t locus = 0; locus < nl; ++locus)
            for (int j = 0; j < 2; ++j) {
                const int v = e < 0 ? 0 : l.geno.locus(locus)[2 * static_cast<std::size_t>(e) + j];
                line += '\t';
                line += v == 0 ? "?" : std::to_string(v);
            }
        line += '\n';
        table << line;
    }
    settings.locus_count = saved_loci;
    settings.other_columns = saved_others;

    param << "#input=" << name << "\n#header=1\n#separator=tab\n#missing_data=?\n"
          << "#nb_loci=" << nl << "\n#pop_size=" << l.individuals.size()
          << "\n#sexe_col=" << settings.sex_column << "\n#birth_col=" << settings.birth_column
          << "\n#death_col=" << settings.death_column << "\n#mother_col=" << settings.mother_column
          << "\n#father_col=" << settings.father_column
          << "\n#nb_other_col=" << settings.other_columns << "\n";
}

} // namespace parentage
