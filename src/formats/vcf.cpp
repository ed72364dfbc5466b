#include "formats/vcf.h"

#include <string>

#include "config.h"

#ifdef PARENTAGE_HTSLIB

#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/kstring.h>
#include <htslib/vcf.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unordered_map>
#include <vector>

#include "log.h"

namespace {
std::string cite(const std::string& t) {
    return "\"" + t + "\"";
}

struct fermer_hts {
    void operator()(htsFile* f) const { hts_close(f); }
};
struct fermer_entete {
    void operator()(bcf_hdr_t* h) const { bcf_hdr_destroy(h); }
};
struct fermer_ligne {
    void operator()(bcf1_t* b) const { bcf_destroy(b); }
};
struct liberer {
    void operator()(void* p) const { std::free(p); }
};

// The names of the #CHROM line of a text VCF, for the message about a name
// given twice (htslib refuses such a header without saying which).
// hts_getline's delimiter for whole lines (KS_SEP_LINE of htslib's kseq.h).
constexpr int fin_ligne = 2;

std::string double_dans_entete(const std::string& nom) {
    std::unique_ptr<htsFile, fermer_hts> f(hts_open(nom.c_str(), "r"));
    if (!f) return "";
    kstring_t ligne = KS_INITIALIZE;
    std::string trouve;
    while (hts_getline(f.get(), fin_ligne, &ligne) >= 0) {
        const std::string l(ligne.s, ligne.l);
        if (l.rfind("#CHROM", 0) != 0) {
            if (l.empty() || l[0] != '#') break;
            continue;
        }
        std::unordered_map<std::string, int> vus;
        std::size_t d = 0;
        for (int c = 0;; ++c) {
            const std::size_t t = l.find('\t', d);
            const std::string champ = l.substr(d, t == std::string::npos ? t : t - d);
            if (c >= 9 && !vus.emplace(champ, c).second) {
                trouve = champ;
                break;
            }
            if (t == std::string::npos) break;
            d = t + 1;
        }
        break;
    }
    ks_free(&ligne);
    return trouve;
}

// The records of `nom` read without error, on one thread.
long long variants_lisibles(const std::string& nom) {
    std::unique_ptr<htsFile, fermer_hts> f(hts_open(nom.c_str(), "r"));
    if (!f) return 0;
    std::unique_ptr<bcf_hdr_t, fermer_entete> h(bcf_hdr_read(f.get()));
    if (!h) return 0;
    std::unique_ptr<bcf1_t, fermer_ligne> r(bcf_init());
    long long n = 0;
    while (bcf_read(f.get(), h.get(), r.get()) == 0 && r->errcode == 0) ++n;
    return n;
}

// Where a variant is: CHROM:POS, and its ID when it has one.
std::string lieu(const bcf_hdr_t* h, bcf1_t* r) {
    bcf_unpack(r, BCF_UN_STR);
    std::string t = std::string(bcf_seqname_safe(h, r)) + ":" + std::to_string(r->pos + 1);
    if (r->d.id != nullptr && std::string(r->d.id) != ".") t += " (" + std::string(r->d.id) + ")";
    return t;
}

// Variants of one kind skipped: how many, and the first.
struct sautes {
    long long nombre = 0;
    std::string premier;
    void noter(const std::string& ou) {
        if (nombre++ == 0) premier = ou;
    }
};
} // namespace

bool vcf_disponible() {
    return true;
}

genotypes_fichier lire_vcf(const std::string& nom, int fils) {
    genotypes_fichier g;
    g.nom = nom;
    {
        // The same message as for the input table when the file cannot be
        // opened at all.
        std::ifstream essai(nom, std::ios::binary);
        if (!essai.is_open() || std::filesystem::is_directory(nom))
            throw arret("\nCouln't open input file\n" + nom + ": " + raison_fermee(nom) + "\n");
    }
    hts_set_log_level(HTS_LOG_OFF);
    std::unique_ptr<htsFile, fermer_hts> f(hts_open(nom.c_str(), "r"));
    if (!f) throw arret("\n" + nom + ": htslib cannot open it\n");
    const htsFormat* forme = hts_get_format(f.get());
    if (forme->category != variant_data ||
        (forme->format != htsExactFormat::vcf && forme->format != htsExactFormat::bcf)) {
        std::unique_ptr<char, liberer> description(hts_format_description(forme));
        throw arret("\n" + nom + ": not a VCF or BCF file (htslib reads it as " +
                    std::string(description ? description.get() : "unknown") + ")\n");
    }
    if (fils > 1) hts_set_threads(f.get(), fils);
    std::unique_ptr<bcf_hdr_t, fermer_entete> h(bcf_hdr_read(f.get()));
    if (!h && fils > 1) {
        // Decompressing ahead on several threads may meet damage further in
        // the file while the header is read: the file is read again on one
        // thread, so that the header is judged alone and the message is the
        // same whatever the number of threads.
        f.reset(hts_open(nom.c_str(), "r"));
        if (!f) throw arret("\n" + nom + ": htslib cannot open it\n");
        h.reset(bcf_hdr_read(f.get()));
        fils = 1;
    }
    if (!h) {
        const std::string doublon = double_dans_entete(nom);
        if (!doublon.empty())
            throw arret("\nDuplicate sample name in " + nom + ": " + cite(doublon) +
                        " is given twice on the #CHROM line; every sample needs its own name\n");
        throw arret("\n" + nom + ": its header cannot be read (not a valid VCF or BCF header)\n");
    }
    const int n = bcf_hdr_nsamples(h.get());
    if (n == 0) throw arret("\n" + nom + ": no samples (the file holds no genotype columns)\n");
    const int id_gt = bcf_hdr_id2int(h.get(), BCF_DT_ID, "GT");
    if (id_gt < 0 || !bcf_hdr_idinfo_exists(h.get(), BCF_HL_FMT, id_gt))
        throw arret("\n" + nom +
                    ": no GT field (its header defines no FORMAT/GT), so it holds no genotype "
                    "calls to read\n");
    {
        std::unordered_map<std::string, int> vus;
        for (int s = 0; s < n; ++s) {
            g.echantillons.emplace_back(h->samples[s]);
            if (!vus.emplace(g.echantillons.back(), s).second)
                throw arret("\nDuplicate sample name in " + nom + ": " +
                            cite(g.echantillons.back()) + "; every sample needs its own name\n");
        }
    }

    std::unique_ptr<bcf1_t, fermer_ligne> r(bcf_init());
    int32_t* gt = nullptr;
    int taille_gt = 0;
    const std::unique_ptr<int32_t*, void (*)(int32_t**)> garde_gt(
        &gt, [](int32_t** p) { std::free(*p); });
    sautes sans_gt, non_diploides, trop;
    std::string appel_non_diploide;
    const std::size_t ns = static_cast<std::size_t>(n);
    std::vector<std::uint8_t> locus(2 * ns);
    long long lus = 0;
    for (;;) {
        const int e = bcf_read(f.get(), h.get(), r.get());
        if (e == -1) break;
        if (e < -1 || r->errcode != 0) {
            // Decompressing ahead on several threads meets the damage
            // before the records in front of it are read: they are counted
            // again on one thread, so that the message is the same whatever
            // the number of threads.
            if (fils > 1) lus = variants_lisibles(nom);
            throw arret("\n" + nom + ": cannot be read after its " + std::to_string(lus) +
                        (lus == 1 ? " variant" : " variants") + " (truncated or damaged file)\n");
        }
        ++lus;
        bcf_unpack(r.get(), BCF_UN_STR);
        const int ngt = bcf_get_genotypes(h.get(), r.get(), &gt, &taille_gt);
        if (ngt <= 0) {
            sans_gt.noter(lieu(h.get(), r.get()));
            continue;
        }
        const int ploidie = ngt / n;
        bool bon = true;
        for (std::size_t s = 0; s < ns && bon; ++s) {
            const int32_t* a = gt + static_cast<std::size_t>(ploidie) * s;
            int k = 0;
            bool tous_manquants = true;
            while (k < ploidie && a[k] != bcf_int32_vector_end) {
                tous_manquants = tous_manquants && bcf_gt_is_missing(a[k]);
                ++k;
            }
            if (k != 2) {
                // A lone "." is a missing call, whatever the ploidy.
                if (tous_manquants) {
                    locus[2 * s] = locus[2 * s + 1] = 0;
                    continue;
                }
                bon = false;
                non_diploides.noter(lieu(h.get(), r.get()));
                if (non_diploides.nombre == 1)
                    appel_non_diploide = std::to_string(k) + (k == 1 ? " allele" : " alleles") +
                                         " in the call of sample " + g.echantillons[s];
                break;
            }
            for (int j = 0; j < 2; ++j) {
                if (bcf_gt_is_missing(a[j])) {
                    locus[2 * s + static_cast<std::size_t>(j)] = 0;
                    continue;
                }
                const int v = bcf_gt_allele(a[j]) + 1;
                if (v > 255) {
                    bon = false;
                    trop.noter(lieu(h.get(), r.get()));
                    break;
                }
                locus[2 * s + static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(v);
            }
        }
        if (!bon) continue;
        // A locus is named by the variant's ID, or by where it is.
        const std::string id = r->d.id != nullptr ? r->d.id : ".";
        g.loci.push_back(id != "." ? id
                                   : std::string(bcf_seqname_safe(h.get(), r.get())) + ":" +
                                         std::to_string(r->pos + 1));
        g.alleles.insert(g.alleles.end(), locus.begin(), locus.end());
    }

    if (sans_gt.nombre > 0)
        avertir("\nVariants without GT in " + nom + ": " + std::to_string(sans_gt.nombre) +
                " skipped, the first " + sans_gt.premier + "\n");
    if (non_diploides.nombre > 0)
        avertir("\nVariants with calls that are not diploid in " + nom + ": " +
                std::to_string(non_diploides.nombre) + " skipped, the first " +
                non_diploides.premier + ", with " + appel_non_diploide +
                "; only diploid calls are read\n");
    if (trop.nombre > 0)
        avertir("\nVariants with more than 255 alleles in " + nom + ": " +
                std::to_string(trop.nombre) + " skipped, the first " + trop.premier + "\n");
    return g;
}

#else

bool vcf_disponible() {
    return false;
}

genotypes_fichier lire_vcf(const std::string& nom, int) {
    throw arret("\nCannot read " + nom +
                ": this build of parentage reads no VCF or BCF file (it was built without "
                "htslib; install libhts-dev and build again), or convert the file to PLINK "
                ".bed/.bim/.fam and use #bed\n");
}

#endif
