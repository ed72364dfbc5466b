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
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/parallel.h"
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

// What htslib mends as it parses a line of a text VCF, as bcftools reads
// it: a contig, or an INFO or FORMAT tag, that the header does not define
// gets a header line of its own.
constexpr int mended_faults = BCF_ERR_CTG_UNDEF | BCF_ERR_TAG_UNDEF;

// The records of `name` read without error, on one thread.
long long readable_variants(const std::string& name, const std::string* copy) {
    HtsFile f = open_file(name, copy);
    if (!f) return 0;
    std::unique_ptr<bcf_hdr_t, close_header> h(bcf_hdr_read(f.get()));
    if (!h) return 0;
    std::unique_ptr<bcf1_t, close_record> r(bcf_init());
    long long n = 0;
    while (bcf_read(f.get(), h.get(), r.get()) == 0 && (r->errcode & ~mended_faults) == 0) ++n;
    return n;
}

// Where a variant is: CHROM:POS, and its ID when it has one. An empty ID
// is none: htslib leaves the ID of a line that ends before that column
// empty or unset, as the record it parsed into was used before or not.
std::string site(const bcf_hdr_t* h, bcf1_t* r) {
    bcf_unpack(r, BCF_UN_STR);
    std::string t = std::string(bcf_seqname_safe(h, r)) + ":" + std::to_string(r->pos + 1);
    if (r->d.id != nullptr && *r->d.id != '\0' && std::string(r->d.id) != ".")
        t += " (" + std::string(r->d.id) + ")";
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

// One variant of a block: read in file order, decoded on a thread, then
// taken in file order, where what the reader does with it (keep it, skip it,
// stop the run) happens as if the variants were read one by one.
struct Variant {
    enum class Kind {
        kept,
        unreadable,      // htslib cannot parse it: the file is damaged here
        stops,           // a message that stops the run
        without_gt,      // skipped: no GT
        not_diploid,     // skipped: a call that is not diploid
        too_many_alleles // skipped: an allele past 255
    };
    // A line of a text VCF, in the block's text; or the record of a BCF.
    std::size_t from = 0, size = 0;
    std::unique_ptr<bcf1_t, close_record> record;

    Kind kind = Kind::kept;
    std::string site;   // where it is, for a message or a note
    std::string detail; // the rest of a message; the first call not diploid
    std::string key;    // CHROM, POS and the alleles: a locus given once
    std::string locus;  // the locus name
    std::uint8_t bits = 2;
    std::vector<std::uint8_t> calls; // packed in `bits` a sample
    // What htslib mended in its line (mended_faults), 0 for none: each
    // thread's header copy mends a contig or tag the first time it meets it.
    int mended = 0;
};

// What a thread decodes the variants with: its own record, GT buffer and,
// for a text VCF, header. htslib adds to the header a contig or tag that a
// line uses and the header does not define, before it says the line is
// faulty (which stops the reading there): so no line taken is parsed on a
// header other than the one read, but a header is not shared by threads.
struct Workspace {
    bcf_hdr_t* header = nullptr;
    int id_gt = -1; // GT in `header`
    std::unique_ptr<bcf_hdr_t, close_header> own_header;
    std::unique_ptr<bcf1_t, close_record> record{bcf_init()};
    int32_t* gt = nullptr;
    int gt_size = 0;
    kstring_t line = KS_INITIALIZE;
    std::vector<std::uint8_t> pairs; // two values a sample
    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace() {
        std::free(gt);
        ks_free(&line);
    }
};

// The calls of a locus, two values a sample, packed as LocusCalls: the
// bits a sample into `bits`, the bytes into `out`.
void pack_calls(const std::vector<std::uint8_t>& pairs, std::size_t n, std::uint8_t& bits,
                std::vector<std::uint8_t>& out) {
    bool bed_codes = true;
    std::uint8_t top = 0;
    for (std::size_t s = 0; s < n; ++s) {
        const std::uint8_t a = pairs[2 * s], b = pairs[2 * s + 1];
        top = std::max({top, a, b});
        bed_codes = bed_codes && ((a == b && a <= 2) || (a == 1 && b == 2));
    }
    bits = bed_codes ? 2 : top <= 3 ? 4 : 16;
    if (bits == 16) {
        out.assign(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(2 * n));
        return;
    }
    out.assign(bits == 2 ? (n + 3) / 4 : (n + 1) / 2, 0);
    for (std::size_t s = 0; s < n; ++s) {
        const unsigned a = pairs[2 * s], b = pairs[2 * s + 1];
        if (bits == 2) {
            // The .bed's codes: (2,2) 00, missing 01, (1,2) 10, (1,1) 11.
            const unsigned code = a == 0 ? 1u : a == 2 ? 0u : b == 2 ? 2u : 3u;
            out[s / 4] = static_cast<std::uint8_t>(out[s / 4] | code << (2 * (s % 4)));
        } else
            out[s / 2] = static_cast<std::uint8_t>(out[s / 2] | (a | b << 2) << (4 * (s % 2)));
    }
}

// Decodes variant v (its record parsed already into `r`, on header `h`,
// which is only read): its kind, and what the reader needs of it to keep
// it, skip it or stop.
void decode(Variant& v, const bcf_hdr_t* h, bcf1_t* r, int id_gt,
            const std::vector<std::string>& samples, Workspace& w) {
    const int n = static_cast<int>(samples.size());
    const std::size_t ns = samples.size();
    bcf_unpack(r, BCF_UN_STR | BCF_UN_FMT);
    // htslib would end the process on a GT of another type than a
    // whole number (a damaged BCF): it is checked first.
    const bcf_fmt_t* format = bcf_get_fmt_id(r, id_gt);
    if (format != nullptr && format->type != BCF_BT_INT8 && format->type != BCF_BT_INT16 &&
        format->type != BCF_BT_INT32) {
        v.kind = Variant::Kind::stops;
        v.site = site(h, r);
        v.detail = ": its GT values are not whole numbers (type " + std::to_string(format->type) +
                   "); a damaged file\n";
        return;
    }
    const int ngt = format == nullptr ? 0 : bcf_get_genotypes(h, r, &w.gt, &w.gt_size);
    if (ngt <= 0) {
        v.kind = Variant::Kind::without_gt;
        v.site = site(h, r);
        return;
    }
    const int ploidy = ngt / n;
    std::vector<std::uint8_t>& locus = w.pairs;
    locus.resize(2 * ns);
    for (std::size_t s = 0; s < ns; ++s) {
        const int32_t* a = w.gt + static_cast<std::size_t>(ploidy) * s;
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
            v.kind = Variant::Kind::stops;
            v.site = site(h, r);
            v.detail = ": sample " + samples[s] + " has the call " + call + ", whose allele " +
                       (a[j] < 0 ? "value " + std::to_string(a[j]) + " is not an allele"
                                 : std::to_string(allele) + " is not one of the site's " +
                                       std::to_string(r->n_allele) + " alleles (0 to " +
                                       std::to_string(r->n_allele - 1) + ")") +
                       "; a damaged file\n";
            return;
        }
        if (k != 2) {
            // A lone "." is a missing call, whatever the ploidy.
            if (all_missing) {
                locus[2 * s] = locus[2 * s + 1] = 0;
                continue;
            }
            v.kind = Variant::Kind::not_diploid;
            v.site = site(h, r);
            v.detail = std::to_string(k) + (k == 1 ? " allele" : " alleles") +
                       " in the call of sample " + samples[s];
            return;
        }
        for (int j = 0; j < 2; ++j) {
            if (bcf_gt_is_missing(a[j]) || a[j] == bcf_int32_missing) {
                locus[2 * s + static_cast<std::size_t>(j)] = 0;
                continue;
            }
            const int value = bcf_gt_allele(a[j]) + 1;
            if (value > 255) {
                v.kind = Variant::Kind::too_many_alleles;
                v.site = site(h, r);
                return;
            }
            locus[2 * s + static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(value);
        }
    }
    v.kind = Variant::Kind::kept;
    const std::string chrom = bcf_seqname_safe(h, r), pos = std::to_string(r->pos + 1);
    v.key = chrom + "\t" + pos;
    for (int i = 0; i < r->n_allele; ++i) v.key += std::string("\t") + r->d.allele[i];
    v.site = site(h, r);
    // A locus is named by the variant's ID, or by where it is.
    const std::string id = r->d.id != nullptr ? r->d.id : ".";
    v.locus = !id.empty() && id != "." ? id : chrom + ":" + pos;
    pack_calls(locus, ns, v.bits, v.calls);
}

// Parses the line of variant v of a text VCF and decodes it. `text` holds
// the line, which keeps the file's own columns: htslib drops the columns
// past the samples without a word, so they are counted first.
void decode_line(Variant& v, const std::string& text, const std::vector<std::string>& samples,
                 Workspace& w) {
    const char* l = text.data() + v.from;
    const long long n = static_cast<long long>(samples.size());
    const long long columns = 1 + std::count(l, l + v.size, '\t');
    // A line with FORMAT holds one column per sample after it; one with
    // none (8 columns) holds no call.
    if (columns > 1 && columns != 8 && columns != 9 + n) {
        const std::string_view t(l, v.size);
        const std::size_t second = t.find('\t', t.find('\t') + 1);
        v.kind = Variant::Kind::stops;
        v.site = std::string(t.substr(0, second));
        std::replace(v.site.begin(), v.site.end(), '\t', ':');
        v.detail = ": " + std::to_string(columns) + " columns, but the #CHROM line names 9 and " +
                   std::to_string(n) + (n == 1 ? " sample" : " samples") + " (" +
                   std::to_string(9 + n) + " columns)\n";
        return;
    }
    w.line.l = 0;
    kputsn(l, v.size, &w.line);
    if (vcf_parse(&w.line, w.header, w.record.get()) != 0 ||
        (w.record->errcode & ~mended_faults) != 0) {
        v.kind = Variant::Kind::unreadable;
        return;
    }
    v.mended = w.record->errcode & mended_faults;
    decode(v, w.header, w.record.get(), w.id_gt, samples, w);
}
} // namespace

bool reads_vcf() {
    return true;
}

const char* htslib_version() {
    return hts_version();
}

FileGenotypes read_vcf(const std::string& name, int threads, InputCopies& copies,
                       Messages& messages, std::size_t block) {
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
    // Decoding on more threads than CPUs would gain nothing.
    const int decoders = std::min(std::max(1, threads), usable_cpus());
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

    // The file is read a block at a time (about `block` bytes of lines or
    // records a thread, and at most `per_thread` variants a thread); the
    // variants of a block are decoded on the threads, each into its locus's
    // packed calls, then taken in file order.
    std::vector<Workspace> workspaces(static_cast<std::size_t>(decoders));
    std::size_t used = workspaces.size();
    if (text) {
        for (Workspace& w : workspaces) {
            w.own_header.reset(bcf_hdr_dup(h.get()));
            w.header = w.own_header.get();
            if (w.header == nullptr) break;
            w.id_gt = bcf_hdr_id2int(w.header, BCF_DT_ID, "GT");
        }
        // A header htslib cannot copy: the lines are decoded on one thread,
        // on the header read.
        if (std::any_of(workspaces.begin(), workspaces.end(),
                        [](const Workspace& w) { return w.header == nullptr || w.id_gt < 0; })) {
            used = 1;
            workspaces[0].header = h.get();
            workspaces[0].id_gt = id_gt;
        }
    }
    constexpr std::size_t per_thread = 1024;
    const std::size_t block_bytes =
        static_cast<std::size_t>(decoders) * (block > 0 ? block : std::size_t{4} << 20);
    const std::size_t block_variants = static_cast<std::size_t>(decoders) * per_thread;
    std::vector<Variant> variants;
    std::string block_text;
    kstring_t line = KS_INITIALIZE;
    const std::unique_ptr<kstring_t, void (*)(kstring_t*)> line_guard(
        &line, [](kstring_t* l) { ks_free(l); });

    Skipped without_gt, non_diploid, too_many;
    std::string non_diploid_call;
    // The first variant whose contig or tag the header does not define (the
    // count would depend on the threads: each header copy mends each once).
    std::string first_mended;
    int first_mended_faults = 0;
    // Each locus once: CHROM, POS and the alleles of every variant kept.
    std::unordered_map<std::string, long long> kept;
    long long read_count = 0;
    // Where the current variant is, for a message: its line in a text VCF.
    const auto line_number = [&] {
        const long long header = text ? header_lines(name, copy) : 0;
        return header > 0 ? "line " + std::to_string(header + read_count) + ", " : std::string();
    };
    const auto unreadable = [&] {
        // Decompressing ahead on several threads meets the damage before
        // the records in front of it are read: they are counted again on
        // one thread, so that the message is the same whatever the number
        // of threads.
        if (threads > 1) read_count = readable_variants(name, copy);
        return Error("\n" + name + ": cannot be read after its " + std::to_string(read_count) +
                     (read_count == 1 ? " variant" : " variants") +
                     " (truncated or damaged file)\n");
    };
    for (bool end = false; !end;) {
        // A block, read in file order.
        std::size_t count = 0, bytes = 0;
        bool damaged = false;
        block_text.clear();
        while (count < block_variants && bytes < block_bytes) {
            if (variants.size() == count) variants.emplace_back();
            Variant& v = variants[count];
            int e = 0;
            if (text) {
                e = hts_getline(f.get(), line_delimiter, &line);
                if (e >= 0) {
                    v.from = block_text.size();
                    v.size = line.l;
                    block_text.append(line.s, line.l);
                    bytes += line.l;
                }
            } else {
                if (!v.record) v.record.reset(bcf_init());
                e = bcf_read(f.get(), h.get(), v.record.get());
                if (e == 0 && v.record->errcode != 0) e = -2;
                if (e == 0) bytes += v.record->shared.l + v.record->indiv.l;
            }
            if (e == -1) {
                end = true;
                break;
            }
            if (e < -1) {
                damaged = end = true;
                break;
            }
            ++count;
        }

        // Decoded on the threads, in stretches of neighbouring variants, each
        // with a workspace of its own; a stretch stops at a variant that
        // ends the reading (those after it are never taken).
        const std::size_t stretches = std::min(used, std::max<std::size_t>(count, 1));
        for_blocks(static_cast<long long>(stretches), decoders, 1, [&](long long a, long long b) {
            for (long long k = a; k < b; ++k) {
                Workspace& w = workspaces[static_cast<std::size_t>(k)];
                const std::size_t from = count * static_cast<std::size_t>(k) / stretches,
                                  to = count * static_cast<std::size_t>(k + 1) / stretches;
                for (std::size_t i = from; i < to; ++i) {
                    Variant& v = variants[i];
                    if (text)
                        decode_line(v, block_text, g.samples, w);
                    else
                        decode(v, h.get(), v.record.get(), id_gt, g.samples, w);
                    if (v.kind == Variant::Kind::unreadable || v.kind == Variant::Kind::stops)
                        break;
                }
            }
        });

        // Taken in file order.
        for (std::size_t i = 0; i < count; ++i) {
            Variant& v = variants[i];
            if (v.kind == Variant::Kind::unreadable) throw unreadable();
            ++read_count;
            if (v.mended != 0 && first_mended.empty()) {
                first_mended =
                    line_number() + "variant " + std::to_string(read_count) + " at " + v.site;
                first_mended_faults = v.mended;
            }
            switch (v.kind) {
            case Variant::Kind::stops:
                throw Error("\n" + name + ", " + line_number() + "variant " +
                            std::to_string(read_count) + " at " + v.site + v.detail);
            case Variant::Kind::without_gt:
                without_gt.note(v.site);
                continue;
            case Variant::Kind::not_diploid:
                non_diploid.note(v.site);
                if (non_diploid.number == 1) non_diploid_call = v.detail;
                continue;
            case Variant::Kind::too_many_alleles:
                too_many.note(v.site);
                continue;
            default:
                break;
            }
            if (const auto [it, inserted] = kept.emplace(v.key, read_count); !inserted)
                throw Error(
                    "\nDuplicate variant in " + name + ": " + v.site +
                    " with the same alleles is given twice (variants " +
                    std::to_string(it->second) + " and " + std::to_string(read_count) +
                    "); each locus must be given once (bcftools norm -d removes repeats)\n");
            g.loci.push_back(std::move(v.locus));
            g.keep_calls(v.bits, v.calls.data(), v.calls.size());
        }
        if (damaged) throw unreadable();
    }

    if (!first_mended.empty())
        messages.warn(
            "\nThe header of " + name + " does not define " +
            ((first_mended_faults & BCF_ERR_CTG_UNDEF) != 0 &&
                     (first_mended_faults & BCF_ERR_TAG_UNDEF) != 0
                 ? "the contig and a tag"
             : (first_mended_faults & BCF_ERR_CTG_UNDEF) != 0 ? "the contig"
                                                              : "an INFO or FORMAT tag") +
            " of " + first_mended +
            " (and maybe of later variants); they are read as bcftools reads them, as if the "
            "header defined them\n");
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

FileGenotypes read_vcf(const std::string& name, int, InputCopies&, Messages&, std::size_t) {
    throw Error("\nCannot read " + name +
                ": this build of parentage reads no VCF or BCF file (it was built without "
                "htslib; install libhts-dev and build again), or convert the file to PLINK "
                ".bed/.bim/.fam and use #bed\n");
}

} // namespace parentage

#endif
