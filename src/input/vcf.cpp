#include "input/vcf.h"

#include <string>

#include <parentage/error.h>
#include <parentage/version.h>

#ifdef PARENTAGE_HTSLIB

#include <htslib/hfile.h>
#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/kstring.h>
#include <htslib/vcf.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

using HtsFile = std::unique_ptr<htsFile, close_hts>;

// Opens the file: from `copy` when there is one (a pipe, read once; the
// fuzz target's input), else by name. A pipe is never opened twice: the
// messages that read the file again read the copy.
HtsFile open_file(const std::string& name, const std::string* copy) {
    if (copy == nullptr) return HtsFile(hts_open(name.c_str(), "r"));
    // htslib takes the buffer and frees it.
    char* buffer = static_cast<char*>(std::malloc(copy->size() + 1));
    if (buffer == nullptr) return nullptr;
    std::memcpy(buffer, copy->data(), copy->size());
    hFILE* h = hopen("mem:", "r:", buffer, copy->size());
    if (h == nullptr) return nullptr;
    htsFile* f = hts_hopen(h, name.c_str(), "r");
    if (f == nullptr) hclose_abruptly(h);
    return HtsFile(f);
}

// The names of the #CHROM line of a text VCF, for the message about a name
// given twice (htslib refuses such a header without saying which).
// hts_getline's delimiter for whole lines (KS_SEP_LINE of htslib's kseq.h).
constexpr int line_delimiter = 2;

std::string duplicate_in_header(const std::string& name, const std::string* copy) {
    HtsFile f = open_file(name, copy);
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

// The lines of a text VCF's header (the ## lines and the #CHROM line), for
// the line numbers of its variants.
long long header_lines(const std::string& name, const std::string* copy) {
    HtsFile f = open_file(name, copy);
    if (!f) return 0;
    kstring_t line = KS_INITIALIZE;
    long long n = 0;
    while (hts_getline(f.get(), line_delimiter, &line) >= 0) {
        ++n;
        if (line.l >= 6 && std::strncmp(line.s, "#CHROM", 6) == 0) break;
    }
    ks_free(&line);
    return n;
}

// The records of `name` read without error, on one thread.
long long readable_variants(const std::string& name, const std::string* copy) {
    HtsFile f = open_file(name, copy);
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

const char* htslib_version() {
    return hts_version();
}

FileGenotypes read_vcf(const std::string& name, int threads, InputCopies& copies,
                       Messages& messages) {
    FileGenotypes g;
    g.name = name;
    if (copies.find(name) == nullptr) {
        // The same message as for the input table when the file cannot be
        // opened at all; a pipe is read once, into `copies`.
        InputText attempt(name, copies);
        if (!attempt.is_open())
            throw Error("\nCouln't open input file\n" + name + ": " + closed_reason(name) + "\n");
    }
    const std::string* copy = copies.find(name);
    hts_set_log_level(HTS_LOG_OFF);
    HtsFile f = open_file(name, copy);
    if (!f) throw Error("\n" + name + ": htslib cannot open it\n");
    const htsFormat* form = hts_get_format(f.get());
    if (form->category != variant_data ||
        (form->format != htsExactFormat::vcf && form->format != htsExactFormat::bcf)) {
        std::unique_ptr<char, release> description(hts_format_description(form));
        throw Error("\n" + name + ": not a VCF or BCF file (htslib reads it as " +
                    std::string(description ? description.get() : "unknown") + ")\n");
    }
    const bool text = form->format == htsExactFormat::vcf;
    if (threads > 1) hts_set_threads(f.get(), threads);
    std::unique_ptr<bcf_hdr_t, close_header> h(bcf_hdr_read(f.get()));
    if (!h && threads > 1) {
        // Decompressing ahead on several threads may meet damage further in
        // the file while the header is read: the file is read again on one
        // thread, so that the header is judged alone and the message is the
        // same whatever the number of threads.
        f = open_file(name, copy);
        if (!f) throw Error("\n" + name + ": htslib cannot open it\n");
        h.reset(bcf_hdr_read(f.get()));
        threads = 1;
    }
    if (!h) {
        const std::string duplicate = duplicate_in_header(name, copy);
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
    kstring_t line = KS_INITIALIZE;
    const std::unique_ptr<kstring_t, void (*)(kstring_t*)> line_guard(
        &line, [](kstring_t* l) { ks_free(l); });
    Skipped without_gt, non_diploid, too_many;
    std::string non_diploid_call;
    const std::size_t ns = static_cast<std::size_t>(n);
    std::vector<std::uint8_t> locus(2 * ns);
    // Each locus once: CHROM, POS and the alleles of every variant kept.
    std::unordered_map<std::string, long long> variants;
    long long read_count = 0;
    // Where the current variant is, for a message: its site, and its line
    // in a text VCF.
    const auto line_number = [&] {
        const long long header = text ? header_lines(name, copy) : 0;
        return header > 0 ? "line " + std::to_string(header + read_count) + ", " : std::string();
    };
    const auto where = [&](bcf1_t* v) {
        return line_number() + "variant " + std::to_string(read_count) + " at " + site(h.get(), v);
    };
    for (;;) {
        int e = 0;
        long long columns = -1;
        if (text) {
            // Read a line at a time, so that its columns can be counted:
            // htslib drops the columns past the samples without a word.
            e = hts_getline(f.get(), line_delimiter, &line);
            if (e >= 0) {
                columns = 1;
                for (std::size_t i = 0; i < line.l; ++i) columns += line.s[i] == '\t';
                // A line with FORMAT holds one column per sample after it;
                // one with none (8 columns) holds no call.
                if (columns > 1 && columns != 8 && columns != 9 + n) {
                    ++read_count;
                    const std::string l(line.s, line.l);
                    const std::size_t second = l.find('\t', l.find('\t') + 1);
                    std::string at = l.substr(0, second);
                    std::replace(at.begin(), at.end(), '\t', ':');
                    throw Error("\n" + name + ", " + line_number() + "variant " +
                                std::to_string(read_count) + " at " + at + ": " +
                                std::to_string(columns) +
                                " columns, but the #CHROM line names 9 and " + std::to_string(n) +
                                (n == 1 ? " sample" : " samples") + " (" + std::to_string(9 + n) +
                                " columns)\n");
                }
                e = vcf_parse(&line, h.get(), r.get()) == 0 ? 0 : -2;
            }
        } else
            e = bcf_read(f.get(), h.get(), r.get());
        if (e == -1) break;
        if (e < -1 || r->errcode != 0) {
            // Decompressing ahead on several threads meets the damage
            // before the records in front of it are read: they are counted
            // again on one thread, so that the message is the same whatever
            // the number of threads.
            if (threads > 1) read_count = readable_variants(name, copy);
            throw Error("\n" + name + ": cannot be read after its " + std::to_string(read_count) +
                        (read_count == 1 ? " variant" : " variants") +
                        " (truncated or damaged file)\n");
        }
        ++read_count;
        bcf_unpack(r.get(), BCF_UN_STR | BCF_UN_FMT);
        // htslib would end the process on a GT of another type than a
        // whole number (a damaged BCF): it is checked first.
        const bcf_fmt_t* format = bcf_get_fmt_id(r.get(), id_gt);
        if (format != nullptr && format->type != BCF_BT_INT8 && format->type != BCF_BT_INT16 &&
            format->type != BCF_BT_INT32)
            throw Error("\n" + name + ", " + where(r.get()) +
                        ": its GT values are not whole numbers (type " +
                        std::to_string(format->type) + "); a damaged file\n");
        const int ngt = format == nullptr ? 0 : bcf_get_genotypes(h.get(), r.get(), &gt, &gt_size);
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
                all_missing = all_missing && (bcf_gt_is_missing(a[k]) || a[k] == bcf_int32_missing);
                ++k;
            }
            // An allele index must name one of the site's alleles.
            for (int j = 0; j < k; ++j) {
                if (bcf_gt_is_missing(a[j]) || a[j] == bcf_int32_missing) continue;
                const long long allele = a[j] < 0 ? -1 : bcf_gt_allele(a[j]);
                if (allele >= 0 && allele < r->n_allele) continue;
                std::string call;
                for (int i = 0; i < k; ++i) {
                    if (i > 0) call += '/';
                    if (bcf_gt_is_missing(a[i]) || a[i] == bcf_int32_missing)
                        call += '.';
                    else if (a[i] < 0)
                        call.append(1, '(').append(std::to_string(a[i])).append(1, ')');
                    else
                        call += std::to_string(bcf_gt_allele(a[i]));
                }
                throw Error("\n" + name + ", " + where(r.get()) + ": sample " + g.samples[s] +
                            " has the call " + call + ", whose allele " +
                            (a[j] < 0 ? "value " + std::to_string(a[j]) + " is not an allele"
                                      : std::to_string(allele) + " is not one of the site's " +
                                            std::to_string(r->n_allele) + " alleles (0 to " +
                                            std::to_string(r->n_allele - 1) + ")") +
                            "; a damaged file\n");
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
                if (bcf_gt_is_missing(a[j]) || a[j] == bcf_int32_missing) {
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
        std::string key =
            std::string(bcf_seqname_safe(h.get(), r.get())) + "\t" + std::to_string(r->pos + 1);
        for (int i = 0; i < r->n_allele; ++i) key += std::string("\t") + r->d.allele[i];
        if (const auto [it, inserted] = variants.emplace(key, read_count); !inserted)
            throw Error("\nDuplicate variant in " + name + ": " + site(h.get(), r.get()) +
                        " with the same alleles is given twice (variants " +
                        std::to_string(it->second) + " and " + std::to_string(read_count) +
                        "); each locus must be given once (bcftools norm -d removes repeats)\n");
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

const char* htslib_version() {
    return "";
}

FileGenotypes read_vcf(const std::string& name, int, InputCopies&, Messages&) {
    throw Error("\nCannot read " + name +
                ": this build of parentage reads no VCF or BCF file (it was built without "
                "htslib; install libhts-dev and build again), or convert the file to PLINK "
                ".bed/.bim/.fam and use #bed\n");
}

} // namespace parentage

#endif
