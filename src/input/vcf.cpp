#include "input/vcf.h"

#include <string>

#include <parentage/error.h>
#include <parentage/version.h>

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

#include "common/text_fields.h"

namespace parentage {

namespace {
std::string cite(const std::string& t) {
    return "\"" + t + "\"";
}

struct close_hts {
    void operator()(htsFile* f) const { hts_close(f); }
};
struct close_header {
    void operator()(bcf_hdr_t* h) const { bcf_hdr_destroy(h); }
};
struct close_record {
    void operator()(bcf1_t* b) const { bcf_destroy(b); }
};
struct release {
    void operator()(void* p) const { std::free(p); }
};

// The names of the #CHROM line of a text VCF, for the message about a name
// given twice (htslib refuses such a header without saying which).
// hts_getline's delimiter for whole lines (KS_SEP_LINE of htslib's kseq.h).
constexpr int line_delimiter = 2;

std::string duplicate_in_header(const std::string& name) {
    std::unique_ptr<htsFile, close_hts> f(hts_open(name.c_str(), "r"));
    if (!f) return "";
    kstring_t line = KS_INITIALIZE;
    std::string lookup;
    while (hts_getline(f.get(), line_delimiter, &line) >= 0) {
        const std::string l(line.s, line.l);
        if (l.rfind("#CHROM", 0) != 0) {
            if (l.empty() || l[0] != '#') break;
            continue;
        }
        std::unordered_map<std::string, int> seen_values;
        std::size_t d = 0;
        for (int c = 0;; ++c) {
            const std::size_t t = l.find('\t', d);
            const std::string field = l.substr(d, t == std::string::npos ? t : t - d);
            if (c >= 9 && !seen_values.emplace(field, c).second) {
                lookup = field;
                break;
            }
            if (t == std::string::npos) break;
            d = t + 1;
        }
        break;
    }
    ks_free(&line);
    return lookup;
}

// The records of `name` read without error, on one thread.
long long readable_variants(const std::string& name) {
    std::unique_ptr<htsFile, close_hts> f(hts_open(name.c_str(), "r"));
    if (!f) return 0;
    std::unique_ptr<bcf_hdr_t, close_header> h(bcf_hdr_read(f.get()));
    if (!h) return 0;
    std::unique_ptr<bcf1_t, close_record> r(bcf_init());
    long long n = 0;
    while (bcf_read(f.get(), h.get(), r.get()) == 0 && r->errcode == 0) ++n;
    return n;
}

// Where a variant is: CHROM:POS, and its ID when it has one.
std::string site(const bcf_hdr_t* h, bcf1_t* r) {
    bcf_unpack(r, BCF_UN_STR);
    std::string t = std::string(bcf_seqname_safe(h, r)) + ":" + std::to_string(r->pos + 1);
    if (r->d.id != nullptr && std::string(r->d.id) != ".") t += " (" + std::string(r->d.id) + ")";
    return t;
}

// Variants of one kind skipped: how many, and the first.
struct Skipped {
    long long number = 0;
    std::string first;
    void note(const std::string& where) {
        if (number++ == 0) first = where;
    }
};
} // namespace

bool reads_vcf() {
    return true;
}

FileGenotypes read_vcf(const std::string& name, int threads, Messages& messages) {
    FileGenotypes g;
    g.name = name;
    {
        // The same message as for the input table when the file cannot be
        // opened at all.
        std::ifstream attempt(name, std::ios::binary);
        if (!attempt.is_open() || std::filesystem::is_directory(name))
            throw Error("\nCouln't open input file\n" + name + ": " + closed_reason(name) + "\n");
    }
    hts_set_log_level(HTS_LOG_OFF);
    std::unique_ptr<htsFile, close_hts> f(hts_open(name.c_str(), "r"));
    if (!f) throw Error("\n" + name + ": htslib cannot open it\n");
    const htsFormat* form = hts_get_format(f.get());
    if (form->category != variant_data ||
        (form->format != htsExactFormat::vcf && form->format != htsExactFormat::bcf)) {
        std::unique_ptr<char, release> description(hts_format_description(form));
        throw Error("\n" + name + ": not a VCF or BCF file (htslib reads it as " +
                    std::string(description ? description.get() : "unknown") + ")\n");
    }
    if (threads > 1) hts_set_threads(f.get(), threads);
    std::unique_ptr<bcf_hdr_t, close_header> h(bcf_hdr_read(f.get()));
    if (!h && threads > 1) {
        // Decompressing ahead on several threads may meet damage further in
        // the file while the header is read: the file is read again on one
        // thread, so that the header is judged alone and the message is the
        // same whatever the number of threads.
        f.reset(hts_open(name.c_str(), "r"));
        if (!f) throw Error("\n" + name + ": htslib cannot open it\n");
        h.reset(bcf_hdr_read(f.get()));
        threads = 1;
    }
    if (!h) {
        const std::string duplicate = duplicate_in_header(name);
        if (!duplicate.empty())
            throw Error("\nDuplicate sample name in " + name + ": " + cite(duplicate) +
                        " is given twice on the #CHROM line; every sample needs its own name\n");
        throw Error("\n" + name + ": its header cannot be read (not a valid VCF or BCF header)\n");
    }
    const int n = bcf_hdr_nsamples(h.get());
    if (n == 0) throw Error("\n" + name + ": no samples (the file holds no genotype columns)\n");
    const int id_gt = bcf_hdr_id2int(h.get(), BCF_DT_ID, "GT");
    if (id_gt < 0 || !bcf_hdr_idinfo_exists(h.get(), BCF_HL_FMT, id_gt))
        throw Error("\n" + name +
                    ": no GT field (its header defines no FORMAT/GT), so it holds no genotype "
                    "calls to read\n");
    {
        std::unordered_map<std::string, int> seen_values;
        for (int s = 0; s < n; ++s) {
            g.samples.emplace_back(h->samples[s]);
            if (!seen_values.emplace(g.samples.back(), s).second)
                throw Error("\nDuplicate sample name in " + name + ": " + cite(g.samples.back()) +
                            "; every sample needs its own name\n");
        }
    }

    std::unique_ptr<bcf1_t, close_record> r(bcf_init());
    int32_t* gt = nullptr;
    int gt_size = 0;
    const std::unique_ptr<int32_t*, void (*)(int32_t**)> gt_guard(
        &gt, [](int32_t** p) { std::free(*p); });
    Skipped without_gt, non_diploid, too_many;
    std::string non_diploid_call;
    const std::size_t ns = static_cast<std::size_t>(n);
    std::vector<std::uint8_t> locus(2 * ns);
    long long read_count = 0;
    for (;;) {
        const int e = bcf_read(f.get(), h.get(), r.get());
        if (e == -1) break;
        if (e < -1 || r->errcode != 0) {
            // Decompressing ahead on several threads meets the damage
            // before the records in front of it are read: they are counted
            // again on one thread, so that the message is the same whatever
            // the number of threads.
            if (threads > 1) read_count = readable_variants(name);
            throw Error("\n" + name + ": cannot be read after its " + std::to_string(read_count) +
                        (read_count == 1 ? " variant" : " variants") +
                        " (truncated or damaged file)\n");
        }
        ++read_count;
        bcf_unpack(r.get(), BCF_UN_STR);
        const int ngt = bcf_get_genotypes(h.get(), r.get(), &gt, &gt_size);
        if (ngt <= 0) {
            without_gt.note(site(h.get(), r.get()));
            continue;
        }
        const int ploidy = ngt / n;
        bool good = true;
        for (std::size_t s = 0; s < ns && good; ++s) {
            const int32_t* a = gt + static_cast<std::size_t>(ploidy) * s;
            int k = 0;
            bool all_missing = true;
            while (k < ploidy && a[k] != bcf_int32_vector_end) {
                all_missing = all_missing && bcf_gt_is_missing(a[k]);
                ++k;
            }
            if (k != 2) {
                // A lone "." is a missing call, whatever the ploidy.
                if (all_missing) {
                    locus[2 * s] = locus[2 * s + 1] = 0;
                    continue;
                }
                good = false;
                non_diploid.note(site(h.get(), r.get()));
                if (non_diploid.number == 1)
                    non_diploid_call = std::to_string(k) + (k == 1 ? " allele" : " alleles") +
                                       " in the call of sample " + g.samples[s];
                break;
            }
            for (int j = 0; j < 2; ++j) {
                if (bcf_gt_is_missing(a[j])) {
                    locus[2 * s + static_cast<std::size_t>(j)] = 0;
                    continue;
                }
                const int v = bcf_gt_allele(a[j]) + 1;
                if (v > 255) {
                    good = false;
                    too_many.note(site(h.get(), r.get()));
                    break;
                }
                locus[2 * s + static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(v);
            }
        }
        if (!good) continue;
        // A locus is named by the variant's ID, or by where it is.
        const std::string id = r->d.id != nullptr ? r->d.id : ".";
        g.loci.push_back(id != "." ? id
                                   : std::string(bcf_seqname_safe(h.get(), r.get())) + ":" +
                                         std::to_string(r->pos + 1));
        g.alleles.insert(g.alleles.end(), locus.begin(), locus.end());
    }

    if (without_gt.number > 0)
        messages.warn("\nVariants without GT in " + name + ": " +
                      std::to_string(without_gt.number) + " skipped, the first " +
                      without_gt.first + "\n");
    if (non_diploid.number > 0)
        messages.warn("\nVariants with calls that are not diploid in " + name + ": " +
                      std::to_string(non_diploid.number) + " skipped, the first " +
                      non_diploid.first + ", with " + non_diploid_call +
                      "; only diploid calls are read\n");
    if (too_many.number > 0)
        messages.warn("\nVariants with more than 255 alleles in " + name + ": " +
                      std::to_string(too_many.number) + " skipped, the first " + too_many.first +
                      "\n");
    return g;
}

} // namespace parentage

#else

namespace parentage {

bool reads_vcf() {
    return false;
}

FileGenotypes read_vcf(const std::string& name, int, Messages&) {
    throw Error("\nCannot read " + name +
                ": this build of parentage reads no VCF or BCF file (it was built without "
                "htslib; install libhts-dev and build again), or convert the file to PLINK "
                ".bed/.bim/.fam and use #bed\n");
}

} // namespace parentage

#endif
