/*
 * Reads a PLINK set: samples, sexes and parents from the .fam, locus names from the .bim, calls
 * from the .bed. The two text files come first because the .bed holds no counts of its own: their
 * line counts give the size it must have and the way its bytes are cut. Once its header and size
 * agree, the packed calls are spread over several threads into two bytes per sample and locus, 0
 * for a missing allele.
 */
#include "formats/plink.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "config.h"
#include "entree.h"
#include "log.h"
#include "parallele.h"

namespace {
// The strict > means that a name made of the ending alone does not match, so prefixe_plink never
// cuts a name down to nothing.
bool finit_par(const std::string& t, const std::string& fin) {
    return t.size() > fin.size() && t.compare(t.size() - fin.size(), fin.size(), fin) == 0;
}

[[noreturn]] void ferme(const std::string& nom) {
    throw arret("\nCouln't open input file\n" + nom + ": " + raison_fermee(nom) + "\n");
}

std::string cite(const std::string& t) {
    return "\"" + t + "\"";
}

// The lines of a text file, each cut into its blank-separated fields;
// empty lines are passed over. A line with fewer than `min` fields stops
// the run, its message telling what such a line holds.
template <typename F>
void lire_lignes(const std::string& nom, std::size_t min, const char* contenu, F f) {
    entree source(nom);
    if (!source.ouverte()) ferme(nom);
    std::istream& file = source.flux();
    std::string ligne;
    std::vector<std::string> champs;
    // Blank lines are counted too, so the number in a message is the one an editor shows. Both
    // `champs` and its strings are reused for the next line: `f` must copy what it keeps.
    for (long long numero = 1; std::getline(file, ligne); ++numero) {
        champs.clear();
        std::istringstream s(ligne);
        for (std::string c; s >> c;) champs.push_back(c);
        if (champs.empty()) continue;
        // A floor, not an exact count: extra fields are passed to `f` as they are.
        if (champs.size() < min)
            throw arret("\n" + nom + ", line " + std::to_string(numero) + ": " +
                        std::to_string(champs.size()) +
                        (champs.size() == 1 ? " field" : " fields") + ", but a line holds " +
                        std::to_string(min) + " (" + contenu + ")\n");
        f(champs, numero);
    }
}

std::string octets(const std::uint8_t* o, std::size_t n) {
    std::string t;
    for (std::size_t i = 0; i < n; ++i) {
        // Room for a blank, two hex digits and the final zero.
        char h[4];
        std::snprintf(h, sizeof h, "%s%02x", i > 0 ? " " : "", o[i]);
        t += h;
    }
    return t;
}
} // namespace

std::string prefixe_plink(const std::string& nom) {
    // The three endings are four characters long, hence the fixed cut: "calls.fam" gives "calls",
    // and "calls" is returned unchanged.
    for (const char* fin : {".bed", ".bim", ".fam"})
        if (finit_par(nom, fin)) return nom.substr(0, nom.size() - 4);
    return nom;
}

genotypes_fichier lire_plink(const std::string& prefixe, int fils) {
    genotypes_fichier g;
    const std::string nom_bed = prefixe + ".bed", nom_bim = prefixe + ".bim",
                      nom_fam = prefixe + ".fam";
    g.nom = nom_bed;

    // First line of each sample name. The family field is not part of the key, so the same name in
    // two families stops the run.
    std::unordered_map<std::string, long long> vus;
    // Five fields are enough, as the phenotype is not used.
    lire_lignes(nom_fam, 5, "family, sample, father, mother, sex, phenotype",
                [&](const std::vector<std::string>& c, long long numero) {
                    const auto [it, nouveau] = vus.emplace(c[1], numero);
                    if (!nouveau)
                        throw arret("\nDuplicate sample identifier in " + nom_fam + ": " +
                                    cite(c[1]) + " at lines " + std::to_string(it->second) +
                                    " and " + std::to_string(numero) +
                                    "; every sample needs its own identifier\n");
                    g.echantillons.push_back(c[1]);
                    // "0" is an unknown parent in a .fam; it becomes the "NA" used for parents
                    // elsewhere.
                    g.peres.push_back(c[2] == "0" ? "NA" : c[2]);
                    g.meres.push_back(c[3] == "0" ? "NA" : c[3]);
                    g.sexes.push_back(c[4] == "1" ? 'M' : c[4] == "2" ? 'F' : 'N');
                    // A field counts as present once a single sample has it: a .fam whose fathers
                    // are all "0" gives no father column.
                    g.a_pere = g.a_pere || c[2] != "0";
                    g.a_mere = g.a_mere || c[3] != "0";
                    g.a_sexe = g.a_sexe || g.sexes.back() != 'N';
                });
    // Only the variant name is kept. Each line is one locus, in the order of the blocks in the
    // .bed.
    lire_lignes(nom_bim, 6, "chromosome, variant, position in cM, position, allele 1, allele 2",
                [&](const std::vector<std::string>& c, long long) { g.loci.push_back(c[1]); });

    // Opened directly rather than through `entree`, whose buffer refuses the seek from the end
    // that the size check needs.
    std::ifstream bed(nom_bed, std::ios::binary);
    if (!bed.is_open()) ferme(nom_bed);
    std::array<std::uint8_t, 3> tete{};
    bed.read(reinterpret_cast<char*>(tete.data()), 3);
    const std::size_t lus = static_cast<std::size_t>(bed.gcount());
    if (lus < 2 || tete[0] != 0x6c || tete[1] != 0x1b)
        throw arret("\n" + nom_bed + ": not a PLINK 1 binary genotype file (it starts with " +
                    (lus == 0 ? std::string("nothing: it is empty") : octets(tete.data(), lus)) +
                    ", a .bed file starts with 6c 1b)\n");
    if (lus < 3 || tete[2] != 0x01)
        throw arret(
            "\n" + nom_bed + ": " +
            (lus < 3 ? std::string("truncated after its first two bytes")
             : tete[2] == 0x00
                 ? std::string("sample-major (mode byte 00); only SNP-major files "
                               "(mode byte 01, as PLINK 1.9 and 2 write them) are read")
                 : "unknown mode byte " + octets(tete.data() + 2, 1) + " (01 for SNP-major)") +
            "\n");

    const std::size_t s = g.nb_echantillons(), l = g.locus_count();
    // Four samples to a byte, rounded up, and each variant starts on a new byte: 5 samples take 2
    // bytes, so 100 variants make a file of 3 + 200 = 203 bytes.
    const std::size_t par_locus = (s + 3) / 4;
    bed.seekg(0, std::ios::end);
    const std::size_t size = static_cast<std::size_t>(bed.tellg());
    const std::size_t attendu = 3 + par_locus * l;
    if (size != attendu) {
        const std::string faits = std::to_string(size) + " bytes, " + std::to_string(attendu) +
                                  " expected for the " + std::to_string(l) + " variants of " +
                                  nom_bim + " and the " + std::to_string(s) + " samples of " +
                                  nom_fam;
        if (size < attendu) throw arret("\n" + nom_bed + " is truncated: " + faits + "\n");
        std::string raison = nom_fam + " or " + nom_bim + " lists fewer than the .bed holds";
        // When the calls divide evenly among the variants, the .bim fits and the .fam is the
        // likely culprit: 303 bytes for 100 variants are 3 bytes each, so 9 to 12 samples. Testing
        // l first avoids a division by zero.
        if (l > 0 && (size - 3) % l == 0) {
            const std::size_t octets_locus = (size - 3) / l;
            raison = nom_fam + " lists fewer samples than the .bed holds (" +
                     std::to_string(4 * octets_locus - 3) + " to " +
                     std::to_string(4 * octets_locus) + ")";
        }
        throw arret("\n" + nom_bed + " does not fit its .bim and .fam: " + faits + "; " + raison +
                    "\n");
    }

    std::vector<std::uint8_t> codes(par_locus * l);
    bed.seekg(3);
    bed.read(reinterpret_cast<char*>(codes.data()), static_cast<std::streamsize>(codes.size()));
    // The size was checked just above, so a short read here is a failure to read, not a truncated
    // file.
    if (static_cast<std::size_t>(bed.gcount()) != codes.size())
        throw arret("\n" + nom_bed + ": read error\n");

    // The bits past the last sample of each variant are zero in a .bed that
    // fits its .fam; calls there mean that the .fam lists fewer samples
    // than the .bed holds (less than a byte's worth fewer, or the size
    // would have told).
    if (s % 4 != 0) {
        // Looks at the last byte of each variant. With 5 samples, s % 4 is 1 and the shift by 2
        // drops the one real call, leaving three unused pairs. Calls of code 00 there look like
        // padding and are not counted, so this is only a warning sign.
        std::size_t remplis = 0;
        for (std::size_t k = 0; k < l; ++k)
            if ((codes[par_locus * k + par_locus - 1] >> (2 * (s % 4))) != 0) ++remplis;
        if (remplis > 0)
            avertir("\n" + nom_bed + " holds calls past the " + std::to_string(s) + " samples of " +
                    nom_fam + " in " + std::to_string(remplis) + " of its " + std::to_string(l) +
                    " variants: the .fam may list fewer samples than the .bed holds\n");
    }

    // Two bits a sample, the first sample in the low bits: 00 homozygous for
    // A1, 01 missing, 10 heterozygous, 11 homozygous for A2.
    static constexpr std::uint8_t values[4][2] = {{2, 2}, {0, 0}, {1, 2}, {1, 1}};
    g.alleles.assign(2 * s * l, 0);
    // Variant k fills bytes 2*s*k up to 2*s*(k+1) and no others, so the threads share the array
    // without a lock.
    for_blocks(static_cast<long long>(l), fils, 16, [&](long long debut, long long fin) {
        for (std::size_t k = static_cast<std::size_t>(debut); k < static_cast<std::size_t>(fin);
             ++k) {
            const std::uint8_t* c = codes.data() + par_locus * k;
            std::uint8_t* a = g.alleles.data() + 2 * s * k;
            // i / 4 picks the byte and i % 4 the pair of bits. The byte e4 is 11 10 01 00 from its
            // high end, so its four samples read 00, 01, 10, 11 and become 2 2, 0 0, 1 2 and 1 1:
            // A1 is written as allele 2 and A2 as allele 1.
            for (std::size_t i = 0; i < s; ++i) {
                const unsigned code = (c[i / 4] >> (2 * (i % 4))) & 3u;
                a[2 * i] = values[code][0];
                a[2 * i + 1] = values[code][1];
            }
        }
    });
    return g;
}
