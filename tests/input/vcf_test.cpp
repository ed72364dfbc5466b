// The VCF and BCF reader: the calls of each locus packed in as few bits as
// they need and read back as the table would hold them, and the same loci,
// warnings and first fault whatever the threads and the size of the blocks
// the file is decoded in.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common.h"
#include "files.h"
#include "input/vcf.h"
#include <parentage/version.h>

#if PARENTAGE_HTSLIB_FOUND
#include <htslib/hts.h>
#include <htslib/vcf.h>
#endif

using namespace parentage;

namespace {

const char* const header = "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
                           "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                           "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tA\tB\tC\tD\tE\n";

// A variant line: CHROM 1, the position, ID, REF G, the ALT alleles, then
// the calls (none: no FORMAT column).
std::string variant(int pos, const std::string& id, const std::string& alt,
                    const std::string& calls) {
    std::string t = "1\t" + std::to_string(pos) + "\t" + id + "\tG\t" + alt + "\t.\t.\t.";
    if (!calls.empty()) t += "\tGT\t" + calls;
    return t + "\n";
}

// Threads and block sizes: one block, and blocks of one to a few variants
// cut into stretches for two and three threads.
const std::array<std::pair<int, std::size_t>, 4> readings = {{{1, 0}, {2, 40}, {3, 1}, {3, 70}}};

struct Read {
    FileGenotypes g;
    std::string warnings, stopped;
};

Read read(const std::string& name, const std::string* contents, int threads, std::size_t block) {
    Read r;
    KeptMessages said;
    Messages messages(said);
    InputCopies copies;
    if (contents != nullptr) copies.put(name, *contents);
    try {
        r.g = read_vcf(name, threads, copies, messages, block);
    } catch (const Error& e) {
        r.stopped = e.what();
    }
    r.warnings = said.warnings;
    return r;
}

using Pairs = std::vector<std::array<int, 2>>;

Pairs pairs_of(const FileGenotypes& g, std::size_t l) {
    Pairs p;
    for (std::size_t s = 0; s < g.sample_count(); ++s) {
        std::uint8_t a = 0, b = 0;
        g.pair(l, s, a, b);
        p.push_back({a, b});
    }
    return p;
}

// Every locus of a reading: its name, its width and its calls.
void expect_same(const Read& a, const Read& b) {
    EXPECT_EQ(a.stopped, b.stopped);
    EXPECT_EQ(a.warnings, b.warnings);
    ASSERT_EQ(a.g.loci, b.g.loci);
    EXPECT_EQ(a.g.samples, b.g.samples);
    for (std::size_t l = 0; l < a.g.locus_count(); ++l) {
        EXPECT_EQ(a.g.calls[l].bits, b.g.calls[l].bits) << l;
        EXPECT_EQ(pairs_of(a.g, l), pairs_of(b.g, l)) << l;
    }
}

// A BCF holds every line but one without calls (variant 500).
std::string calls_file(bool bcf = false) {
    return std::string(header) + variant(100, "s1", "A", "0/0\t0/1\t1/1\t./.\t0|1") +
           variant(200, "s2", "A", "1/0\t./1\t0/.\t1|1\t.") +
           variant(300, ".", "A,T", "2/1\t0/2\t2/2\t0/0\t1/2") +
           variant(400, "s4", "A,C,T,GG,GA", "5/3\t0/0\t4/5\t./.\t1/0") +
           (bcf ? "" : variant(500, "s5", "A", "")) +
           variant(600, "s6", "A", "1\t0/1\t0/0\t0/0\t0/0") +
           variant(700, "s7", "A", "0/1\t1/1\t0/0\t0/0\t1|0");
}

TEST(VcfReader, PacksEachLocusInTheBitsItsCallsNeed) {
    if (!reads_vcf()) GTEST_SKIP() << "built without htslib";
    struct Locus {
        const char* name;
        int bits;
        Pairs calls;
    };
    const Locus expected[] = {
        // The four calls of a .bed, phased or not.
        {"s1", 2, {{1, 1}, {1, 2}, {2, 2}, {0, 0}, {1, 2}}},
        // The order of the alleles and a lone missing allele are kept.
        {"s2", 4, {{2, 1}, {0, 2}, {1, 0}, {2, 2}, {0, 0}}},
        // Three alleles, named by where the variant is.
        {"1:300", 4, {{3, 2}, {1, 3}, {3, 3}, {1, 1}, {2, 3}}},
        // Past 3 values, a byte an allele.
        {"s4", 16, {{6, 4}, {1, 1}, {5, 6}, {0, 0}, {2, 1}}},
        // A phased 1|0 alone takes the locus past the .bed's codes.
        {"s7", 4, {{1, 2}, {2, 2}, {1, 1}, {1, 1}, {2, 1}}},
    };
    const std::string file = calls_file();
    const Read one = read("v.vcf", &file, 1, 0);
    ASSERT_EQ(one.stopped, "");
    ASSERT_EQ(one.g.locus_count(), std::size(expected));
    for (std::size_t l = 0; l < std::size(expected); ++l) {
        SCOPED_TRACE(expected[l].name);
        EXPECT_EQ(one.g.loci[l], expected[l].name);
        EXPECT_EQ(one.g.calls[l].bits, expected[l].bits);
        EXPECT_EQ(pairs_of(one.g, l), expected[l].calls);
    }
    EXPECT_EQ(one.warnings,
              "\nVariants without GT in v.vcf: 1 skipped, the first 1:500 (s5)\n"
              "\nVariants with calls that are not diploid in v.vcf: 1 skipped, the first 1:600 "
              "(s6), with 1 allele in the call of sample A; only diploid calls are read\n");
    for (const auto& [threads, block] : readings) {
        SCOPED_TRACE(std::to_string(threads) + " threads, block " + std::to_string(block));
        expect_same(read("v.vcf", &file, threads, block), one);
    }
}

// A line cut short by a NUL byte ends, for htslib, before its ID: the note
// is the same whichever thread's record it was parsed into.
TEST(VcfReader, NotesALineCutShortAlikeOnEveryThread) {
    if (!reads_vcf()) GTEST_SKIP() << "built without htslib";
    std::string cut = "1\t20" + std::string(3, '\0') + "0\t.\tG\tA\t.\t.\t.\n";
    const std::string file = header + variant(100, "s1", "A", "0/0\t0/1\t1/1\t0/0\t0/0") + cut +
                             variant(300, "s3", "A", "0/0\t0/1\t1/1\t0/0\t0/0") + cut;
    for (const auto& [threads, block] : readings) {
        SCOPED_TRACE(std::to_string(threads) + " threads, block " + std::to_string(block));
        const Read r = read("v.vcf", &file, threads, block);
        EXPECT_EQ(r.stopped, "");
        EXPECT_EQ(r.warnings, "\nVariants without GT in v.vcf: 2 skipped, the first 1:20\n");
    }
}

// A contig or a tag the header does not define is read as bcftools reads
// it, with one warning naming the first such variant on every thread (each
// thread's header copy meets a contig afresh); a variant with an empty ID
// is named by its place.
TEST(VcfReader, ReadsContigsAndTagsTheHeaderLacks) {
    if (!reads_vcf()) GTEST_SKIP() << "built without htslib";
    const std::string calls = "\tGT\t0/0\t0/1\t1/1\t0/0\t0/0\n";
    const std::string file = header + variant(100, "s1", "A", "0/0\t0/1\t1/1\t0/0\t0/0") +
                             "2\t150\t.\tG\tA\t.\t.\t." + calls + "1\t200\t\tG\tA\t.\t.\tXX=1" +
                             calls + "2\t300\ts3\tG\tA\t.\t.\t." + calls;
    const Read one = read("v.vcf", &file, 1, 0);
    EXPECT_EQ(one.stopped, "");
    EXPECT_EQ(one.g.loci, (std::vector<std::string>{"s1", "2:150", "1:200", "s3"}));
    EXPECT_EQ(one.warnings, "\nThe header of v.vcf does not define the contig of line 6, variant 2 "
                            "at 2:150 (and maybe of later variants); they are read as bcftools "
                            "reads them, as if the header defined them\n");
    for (const auto& [threads, block] : readings) {
        SCOPED_TRACE(std::to_string(threads) + " threads, block " + std::to_string(block));
        expect_same(read("v.vcf", &file, threads, block), one);
    }
}

// A fault stops the run with the message of the first faulty variant in
// file order, though later variants with other faults are decoded beside it.
TEST(VcfReader, StopsAtTheFirstFaultInFileOrder) {
    if (!reads_vcf()) GTEST_SKIP() << "built without htslib";
    const std::string fine = variant(100, "s1", "A", "0/0\t0/1\t1/1\t0/0\t0/0") +
                             variant(200, "s2", "A", "0/1\t0/1\t0/0\t0/0\t0/0");
    const std::string bad_allele = variant(300, "s3", "A", "0/0\t0/5\t0/0\t0/0\t0/0"),
                      columns = variant(400, "s4", "A", "0/0\t0/0"),
                      again = variant(100, "s1", "A", "1/1\t1/1\t1/1\t1/1\t1/1");
    struct Case {
        std::string variants, message;
    };
    const Case cases[] = {
        {fine + bad_allele + columns + again + columns,
         "\nv.vcf, line 7, variant 3 at 1:300 (s3): sample B has the call 0/5, whose allele 5 "
         "is not one of the site's 2 alleles (0 to 1); a damaged file\n"},
        {fine + columns + bad_allele,
         "\nv.vcf, line 7, variant 3 at 1:400: 11 columns, but the #CHROM line names 9 and 5 "
         "samples (14 columns)\n"},
        {fine + again + bad_allele + columns,
         "\nDuplicate variant in v.vcf: 1:100 (s1) with the same alleles is given twice "
         "(variants 1 and 3); each locus must be given once (bcftools norm -d removes "
         "repeats)\n"},
    };
    for (const Case& c : cases) {
        const std::string file = header + c.variants;
        for (const auto& [threads, block] : readings) {
            SCOPED_TRACE(std::to_string(threads) + " threads, block " + std::to_string(block));
            EXPECT_EQ(read("v.vcf", &file, threads, block).stopped, c.message);
        }
    }
}

#if PARENTAGE_HTSLIB_FOUND
// A BCF made from the text reads as the text does, in blocks of records.
TEST(VcfReader, BcfReadsAsItsText) {
    const std::string text_name = std::string(PARENTAGE_WORK) + "/vcf_test_calls.vcf",
                      bcf_name = std::string(PARENTAGE_WORK) + "/vcf_test_calls.bcf";
    write_file(text_name, calls_file(true));
    htsFile* in = hts_open(text_name.c_str(), "r");
    htsFile* out = hts_open(bcf_name.c_str(), "wb");
    ASSERT_TRUE(in != nullptr && out != nullptr);
    bcf_hdr_t* h = bcf_hdr_read(in);
    ASSERT_TRUE(h != nullptr);
    ASSERT_EQ(bcf_hdr_write(out, h), 0);
    bcf1_t* r = bcf_init();
    while (bcf_read(in, h, r) == 0) ASSERT_EQ(bcf_write(out, h, r), 0);
    bcf_destroy(r);
    bcf_hdr_destroy(h);
    ASSERT_EQ(hts_close(in) | hts_close(out), 0);

    const Read text = read(text_name, nullptr, 1, 0);
    ASSERT_EQ(text.stopped, "");
    ASSERT_EQ(text.g.locus_count(), 5u);
    // The messages name the file read.
    const auto rename = [&](std::string t) {
        for (std::size_t at; (at = t.find(bcf_name)) != std::string::npos;)
            t.replace(at, bcf_name.size(), text_name);
        return t;
    };
    for (const auto& [threads, block] : readings) {
        SCOPED_TRACE(std::to_string(threads) + " threads, block " + std::to_string(block));
        Read bcf = read(bcf_name, nullptr, threads, block);
        bcf.warnings = rename(bcf.warnings);
        expect_same(bcf, text);
    }
}
#endif

} // namespace
