/*
 * Turns a VCF file or a PLINK set, with an optional life-history table beside it, into the
 * population that the equivalent input table would give. lire_fichiers reads the files, pairs rows
 * with samples and writes the column layout into the settings. From its result, charger_fichiers
 * settles the population and locus counts and builds the individuals, while ecrire_table writes
 * the same data as text. Both take an individual's fields from fill, so the life table wins over
 * the genotype file in the same way. The layout and counts must be fixed before an individual is
 * built.
 */
#include "formats/chargement.h"

#include <iostream>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "config.h"
#include "formats/plink.h"
#include "formats/vcf.h"
#include "log.h"
#include "outputs.h"
#include "parallele.h"

namespace {
std::string pluriel(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The first names of a list of `total`, for a message.
std::string first_names(const std::vector<std::string>& noms, std::size_t total) {
    // `noms` may hold fewer names than `total`, since callers stop collecting at five; the dots
    // then show that the list goes on.
    std::string t;
    for (std::size_t i = 0; i < noms.size(); ++i) t += (i > 0 ? ", " : "") + noms[i];
    if (total > noms.size()) t += ", ...";
    return t;
}

// The individuals' file: the life table, or the genotype file.
const std::string& fichier_individus(const lecture& l) {
    return l.a_vie ? l.vie.nom : l.geno.nom;
}
} // namespace

bool fichiers_genotypes() {
    return !settings.vcf_file.empty() || !settings.bed_prefix.empty() ||
           !settings.life_file.empty();
}

lecture lire_fichiers(int fils) {
    if (!settings.vcf_file.empty() && !settings.bed_prefix.empty())
        throw arret("\nBoth #vcf (" + settings.vcf_file + ") and #bed (" + settings.bed_prefix +
                    ") are given; a run reads one genotype file\n");
    if (settings.vcf_file.empty() && settings.bed_prefix.empty())
        throw arret("\nThe life-history table " + settings.life_file +
                    " is read beside a genotype file: set #vcf or #bed too (or give the whole "
                    "table as #input)\n");
    // Each entry of individus pairs a row index with a sample index. With a life table there is
    // one entry for each of its rows, in table order; without one, one for each sample in file
    // order.
    lecture l;
    if (!settings.life_file.empty()) {
        l.vie = lire_vie(settings.life_file);
        l.a_vie = true;
    }
    l.geno = !settings.vcf_file.empty() ? lire_vcf(settings.vcf_file, fils)
                                        : lire_plink(prefixe_plink(settings.bed_prefix), fils);
    const genotypes_fichier& g = l.geno;

    if (!l.a_vie) {
        // Without a life table both indexes are the sample's own, so the sample index is never -1
        // here.
        for (std::size_t s = 0; s < g.nb_echantillons(); ++s)
            l.individus.push_back({s, static_cast<long long>(s)});
    } else {
        std::unordered_map<std::string, long long> echantillon;
        echantillon.reserve(g.nb_echantillons());
        // emplace keeps the first index if a name came twice; lire_plink has already refused such
        // a .fam.
        for (std::size_t s = 0; s < g.nb_echantillons(); ++s)
            echantillon.emplace(g.echantillons[s], static_cast<long long>(s));
        std::vector<char> taken(g.nb_echantillons(), 0);
        std::vector<std::string> sans_echantillon;
        std::size_t nb_sans = 0;
        for (std::size_t i = 0; i < l.vie.lignes.size(); ++i) {
            const auto it = echantillon.find(l.vie.lignes[i].id);
            const long long s = it == echantillon.end() ? -1 : it->second;
            if (s < 0) {
                // Counts every such row but keeps only the first five names: 7 rows give five
                // names and then the dots.
                if (nb_sans++ < 5) sans_echantillon.push_back(l.vie.lignes[i].id);
            } else
                taken[static_cast<std::size_t>(s)] = 1;
            // A row without a sample stays in the population with -1 as its sample, and its
            // genotype is left missing.
            l.individus.push_back({i, s});
        }
        std::vector<std::string> absents;
        std::size_t nb_absents = 0;
        // The count moves only for samples no row has claimed, because && stops at the first test.
        // These samples are not added to individus, so they are left out of the run.
        for (std::size_t s = 0; s < g.nb_echantillons(); ++s)
            if (taken[s] == 0 && nb_absents++ < 5) absents.push_back(g.echantillons[s]);
        if (nb_absents > 0)
            avertir("\nSamples of " + g.nom + " without a row in " + l.vie.nom + ": " +
                    std::to_string(nb_absents) + " left out (" + first_names(absents, nb_absents) +
                    ")\n");
        if (nb_sans > 0)
            avertir("\nRows of " + l.vie.nom + " without a sample in " + g.nom + ": " +
                    pluriel(nb_sans, "individual") + " with every locus missing (" +
                    first_names(sans_echantillon, nb_sans) + ")\n");
    }

    // A life table that has the column decides; otherwise the genotype file may supply sex and
    // parents. Birth and death come from the life table alone.
    l.a_sexe = l.a_vie && l.vie.a_sexe ? true : g.a_sexe;
    l.a_birth = l.a_vie && l.vie.a_birth;
    l.a_death = l.a_vie && l.vie.a_death;
    l.a_mere = l.a_vie && l.vie.a_mere ? true : g.a_mere;
    l.a_pere = l.a_vie && l.vie.a_pere ? true : g.a_pere;

    // The layout of the equivalent input table.
    int colonne = 2;
    // Gives the next free column to a field that is present and 0 to an absent one; column 1 is
    // the identifier. With sex and both parents but no dates, sex is 2, birth and death 0, mother
    // 3, father 4, and leading_columns ends at 4. The order of the calls is the order in which
    // ecrire_table writes the columns, so the two must change together.
    const auto place = [&](bool a) { return a ? colonne++ : 0; };
    settings.sex_column = place(l.a_sexe);
    settings.birth_column = place(l.a_birth);
    settings.death_column = place(l.a_death);
    settings.mother_column = place(l.a_mere);
    settings.father_column = place(l.a_pere);
    settings.other_columns = l.a_vie ? static_cast<int>(l.vie.autres.size()) : 0;
    settings.header = 1;
    settings.leading_columns = colonne - 1;
    // Cleared first so that no role of an earlier layout survives. Index 0 then stands for column
    // 2, and the value is 2 for sex, 3 birth, 4 death, 5 mother, 6 father: a mother in column 3
    // sets column_roles[1] to 5.
    for (int& t : settings.column_roles) t = 0;
    const int roles[5] = {settings.sex_column, settings.birth_column, settings.death_column,
                          settings.mother_column, settings.father_column};
    for (int r = 0; r < 5; ++r)
        if (roles[r] != 0) settings.column_roles[roles[r] - 2] = r + 2;
    return l;
}

namespace {
// The individual `k` of `l` with the first nb_loci loci of its sample.
void fill(const lecture& l, std::size_t k, individu& ind) {
    // Sets the identifier, sex, dates, parents and other columns; the alleles are left to
    // remplir_genotypes.
    const lecture::individu_lu& x = l.individus[k];
    const genotypes_fichier& g = l.geno;
    // Meaningless when the sample is -1, as the cast wraps round to a huge index. It may be used
    // only under the test on x.echantillon below, or without a life table, where every individual
    // has a sample.
    const std::size_t s = static_cast<std::size_t>(x.echantillon);
    if (l.a_vie) {
        const table_vie::ligne& v = l.vie.lignes[x.ligne];
        ind.noms = v.id;
        ind.sexe = v.sexe;
        ind.birth = v.birth;
        ind.death = v.death;
        ind.mere = v.mere;
        ind.pere = v.pere;
        // The slots of the individual bound the loop, so the row must hold at least that many
        // other columns.
        for (std::size_t a = 0; a < ind.autre.size(); ++a) ind.autre[a] = v.autres[a];
    } else
        ind.noms = g.echantillons[s];
    if (x.echantillon >= 0) {
        // The choice is made by column, not by value: where the life table has a mother column, a
        // mother missing there is not looked up in the genotype file.
        if (!(l.a_vie && l.vie.a_sexe) && g.a_sexe) ind.sexe = g.sexes[s];
        if (!(l.a_vie && l.vie.a_mere) && g.a_mere) ind.mere = g.meres[s];
        if (!(l.a_vie && l.vie.a_pere) && g.a_pere) ind.pere = g.peres[s];
    }
}

void remplir_genotypes(const lecture& l, std::size_t k, individu& ind) {
    const long long e = l.individus[k].echantillon;
    if (e < 0) return; // every allele missing, as built
    const std::size_t s = static_cast<std::size_t>(e);
    int manquants = 0;
    // The individual holds two alleles a locus, so its own size sets how many loci are copied.
    // When fewer loci are used than the file has, these are the first ones.
    for (std::size_t locus = 0; locus < ind.genotype.size() / 2; ++locus) {
        // The alleles of a locus lie together, two bytes a sample: sample 3 is at bytes 6 and 7 of
        // the block.
        const std::uint8_t* a = l.geno.locus(locus) + 2 * s;
        // A missing allele is 0 in the file's table and -1 in an individual.
        ind.genotype[2 * locus] = a[0] == 0 ? -1 : a[0];
        ind.genotype[2 * locus + 1] = a[1] == 0 ? -1 : a[1];
        manquants += (a[0] == 0) + (a[1] == 0);
    }
    // Counts missing alleles, not loci: a locus with one allele known adds 1, one with none adds
    // 2.
    ind.nb_na = manquants;
}
} // namespace

void charger_fichiers(std::vector<individu>& pop, int nb[3]) {
    std::vector<fichier_lu> lus;
    if (!settings.vcf_file.empty()) lus.push_back({settings.vcf_file, "genotype file"});
    if (!settings.bed_prefix.empty())
        for (const char* fin : {".bed", ".bim", ".fam"})
            lus.push_back({prefixe_plink(settings.bed_prefix) + fin, "genotype file"});
    if (!settings.life_file.empty()) lus.push_back({settings.life_file, "life-history table"});
    verifier_reglages(lus);

    const int fils = nombre_threads();
    const lecture l = lire_fichiers(fils);
    const long long detecte = static_cast<long long>(l.individus.size());
    const long long loci_lus = static_cast<long long>(l.geno.locus_count());
    const std::string& nom = fichier_individus(l);

    // The survey of the input table, on the table these files make; where
    // the files hold more than a setting not given, they decide.
    const long long colonnes =
        static_cast<long long>(settings.leading_columns) + settings.other_columns + 2 * loci_lus;
    // The column count shown is that of the equivalent table, two columns a locus: 4 leading
    // columns, no others and 100 loci make 204.
    if (loci_lus != settings.locus_count) {
        std::cerr << "\nDetected number of columns=" << colonnes << std::endl;
        if (loci_lus > settings.locus_count && reglage_donne("nb_loci"))
            avertir("Only " + std::to_string(settings.locus_count) + " of the " +
                    std::to_string(loci_lus) + " loci of " + l.geno.nom +
                    " are used; set #nb_loci=" + std::to_string(loci_lus) + " to use them all\n");
    }
    if (detecte != settings.population_size) {
        std::cerr << "\nDetected population size=" << detecte << std::endl;
        if (detecte > settings.population_size && reglage_donne("pop_size"))
            avertir("Only the first " + std::to_string(settings.population_size) + " of the " +
                    std::to_string(detecte) + " individuals of " + nom +
                    " are read; set #pop_size=" + std::to_string(detecte) + " to read them all\n");
    }
    // A setting larger than the file is always lowered to what was read; a smaller one is raised
    // only if the user did not give it. With 80 individuals read, a given pop_size of 50 stays 50,
    // while a default of 50 becomes 80. The loci below follow the same rule.
    if (detecte < settings.population_size ||
        (detecte > settings.population_size && !reglage_donne("pop_size"))) {
        settings.population_size = static_cast<int>(detecte);
        std::cerr << "Using " << settings.population_size << " individuals" << std::endl;
    }
    if (loci_lus < settings.locus_count ||
        (loci_lus > settings.locus_count && !reglage_donne("nb_loci"))) {
        // Reached only when some loci were expected: with nb_loci=0 and no loci read the counts
        // agree, and the run goes on with dates alone.
        if (loci_lus == 0 && settings.locus_count > 0 && detecte > 0)
            throw arret("\nNo loci in " + l.geno.nom +
                        ": none of its variants could be read (see the warnings above). The run "
                        "stops: set #nb_loci=0 for a run on dates alone\n");
        settings.locus_count = static_cast<int>(loci_lus);
        std::cout << "Using " << settings.locus_count << " loci" << std::endl;
    }

    // Individuals built with the settings now fixed, filled on every core.
    const std::size_t n =
        static_cast<std::size_t>(std::min<long long>(detecte, settings.population_size));
    // The individuals are constructed here, on one thread, before the blocks start. The blocks
    // then only read `l` and each writes its own range of slots, so no lock is needed.
    std::vector<individu> lus_pop(n);
    for_blocks(static_cast<long long>(n), fils, 1024, [&](long long debut, long long fin) {
        for (std::size_t k = static_cast<std::size_t>(debut); k < static_cast<std::size_t>(fin);
             ++k) {
            fill(l, k, lus_pop[k]);
            remplir_genotypes(l, k, lus_pop[k]);
        }
    });
    ranger_population(lus_pop, pop, nb);
}

void ecrire_table(const lecture& l, std::ostream& table, std::ostream& param,
                  const std::string& nom) {
    // Every locus and individual is written, whatever nb_loci and pop_size say. The header must
    // keep the order of place() in lire_fichiers, since the parameter lines at the end give the
    // column numbers set there.
    const std::size_t nl = l.geno.locus_count();
    table << "id";
    if (l.a_sexe) table << "\tsex";
    if (l.a_birth) table << "\tbirth";
    if (l.a_death) table << "\tdeath";
    if (l.a_mere) table << "\tmother";
    if (l.a_pere) table << "\tfather";
    if (l.a_vie)
        for (const std::string& a : l.vie.autres) table << '\t' << a;
    for (std::size_t k = 0; k < nl; ++k) {
        // A locus name as a column name: no TAB in it.
        std::string c = l.geno.loci[k];
        // Blanks are replaced as well as TABs: a locus named "rs 12" gives the columns rs_12_1 and
        // rs_12_2.
        for (char& x : c)
            if (x == '\t' || x == ' ') x = '_';
        table << '\t' << c << "_1\t" << c << "_2";
    }
    table << '\n';

    // An unknown parent is held as "NA", but the table declares "?" as its only missing code.
    const auto texte = [](const std::string& t) { return t == "NA" ? std::string("?") : t; };
    // -1 stands for an unknown date; the others are written as whole numbers, any fraction
    // dropped.
    const auto date = [](double d) {
        return d == -1.0 ? std::string("?") : std::to_string(static_cast<long long>(d));
    };
    // These two settings are changed only while the individuals are built below, and the caller's
    // values are put back before the parameter lines are written.
    const int sauve_loci = settings.locus_count, sauve_autres = settings.other_columns;
    settings.locus_count = 0; // the genotype is written from the file, not from an individu
    settings.other_columns = l.a_vie ? static_cast<int>(l.vie.autres.size()) : 0;
    std::string ligne;
    for (std::size_t k = 0; k < l.individus.size(); ++k) {
        individu ind;
        fill(l, k, ind);
        ligne = ind.noms;
        const auto champ = [&](const std::string& t) {
            ligne += '\t';
            ligne += t;
        };
        if (l.a_sexe) champ(ind.sexe == 'N' ? std::string("?") : std::string(1, ind.sexe));
        if (l.a_birth) champ(date(ind.birth));
        if (l.a_death) champ(date(ind.death));
        if (l.a_mere) champ(texte(ind.mere));
        if (l.a_pere) champ(texte(ind.pere));
        for (const std::string& a : ind.autre) champ(a);
        const long long e = l.individus[k].echantillon;
        for (std::size_t locus = 0; locus < nl; ++locus)
            for (int j = 0; j < 2; ++j) {
                // The test on e comes first because -1 must not index the alleles; 0 then gives
                // "?" at both alleles of each locus.
                const int v = e < 0 ? 0 : l.geno.locus(locus)[2 * static_cast<std::size_t>(e) + j];
                ligne += '\t';
                ligne += v == 0 ? "?" : std::to_string(v);
            }
        ligne += '\n';
        table << ligne;
    }
    settings.locus_count = sauve_loci;
    settings.other_columns = sauve_autres;

    // The column numbers come from the settings, not from `l`, so lire_fichiers must have run for
    // this same `l` with no other layout set since.
    param << "#input=" << nom << "\n#header=1\n#separator=tab\n#missing_data=?\n"
          << "#nb_loci=" << nl << "\n#pop_size=" << l.individus.size()
          << "\n#sexe_col=" << settings.sex_column << "\n#birth_col=" << settings.birth_column
          << "\n#death_col=" << settings.death_column << "\n#mother_col=" << settings.mother_column
          << "\n#father_col=" << settings.father_column
          << "\n#nb_other_col=" << settings.other_columns << "\n";
}
