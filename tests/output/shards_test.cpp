// Offspring blocks, shard file names and the completion marks the merge reads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "output/merge.h"
#include "settings/shard.h"

using namespace parentage;

namespace fs = std::filesystem;

namespace {

TEST(Shards, ReadsKOfN) {
    struct cases {
        const char* text;
        // Zero can stand for a refusal because a valid k starts at 1.
        int k, n; // 0: refused
    };
    // Leading zeros are accepted, as in 02/10, but signs, spaces, decimals and a third part are
    // refused. The last entry is too large for an int.
    const cases table[] = {
        {"1/1", 1, 1},
        {"3/7", 3, 7},
        {"7/7", 7, 7},
        {"02/10", 2, 10},
        {"0/3", 0, 0},
        {"4/3", 0, 0},
        {"1/0", 0, 0},
        {"3", 0, 0},
        {"", 0, 0},
        {"/3", 0, 0},
        {"1/", 0, 0},
        {"-1/3", 0, 0},
        {"+1/3", 0, 0},
        {" 1/3", 0, 0},
        {"1/3 ", 0, 0},
        {"1/3/5", 0, 0},
        {"a/3", 0, 0},
        {"1.0/3", 0, 0},
        {"1/99999999999", 0, 0},
    };
    for (const cases& c : table) {
        const std::optional<Shard> t = parse_shard(c.text);
        if (c.k == 0) {
            EXPECT_FALSE(t.has_value()) << c.text;
        } else {
            // Stops the test before an empty optional is dereferenced below.
            ASSERT_TRUE(t.has_value()) << c.text;
            EXPECT_EQ(t->k, c.k) << c.text;
            EXPECT_EQ(t->n, c.n) << c.text;
        }
    }
}

// The blocks of every split tile the offspring in order, sizes within one.
TEST(Shards, BlocksTileThePopulation) {
    // The range includes totals smaller than the number of blocks: 2 offspring in 3 blocks must
    // give one empty block and two of size 1.
    for (int total = 0; total <= 40; ++total)
        for (int n = 1; n <= 9; ++n) {
            // `later` is the end of the block before. Blocks are half-open, so each must begin
            // exactly there, and a gap or an overlap fails at once.
            int later = 0, smallest = INT_MAX, largest = 0;
            for (int k = 1; k <= n; ++k) {
                const Bounds b = block({k, n}, total);
                EXPECT_EQ(b.begin, later) << k << "/" << n << " of " << total;
                EXPECT_LE(b.begin, b.end);
                later = b.end;
                smallest = std::min(smallest, b.end - b.begin);
                largest = std::max(largest, b.end - b.begin);
            }
            EXPECT_EQ(later, total) << n << " blocks of " << total;
            // For example, 10 offspring in 3 blocks must give two blocks of 3 and one of 4.
            EXPECT_LE(largest - smallest, 1) << n << " blocks of " << total;
        }
    // No overflow on the largest population an int counts.
    const Bounds last = block({7, 7}, INT_MAX);
    // Multiplying INT_MAX by the block number would not fit in an int, so a bound computed that
    // way would miss this end.
    EXPECT_EQ(last.end, INT_MAX);
    EXPECT_EQ(block({1000, 1000}, INT_MAX).end, INT_MAX);
}

TEST(Shards, ShardNames) {
    struct cases {
        const char* name;
        int k;
        const char* expected;
    };
    // The number goes before the last extension of the file name itself. A dot in a folder name,
    // as in run.v2/pair, or at the start of the name, as in .pairs, does not begin an extension.
    const cases table[] = {
        {"pair.txt", 3, "pair.3.txt"},
        {"results/pair.tsv", 12, "results/pair.12.tsv"},
        {"pair", 1, "pair.1"},
        {"run.v2/pair", 2, "run.v2/pair.2"},
        {".pairs", 2, ".pairs.2"},
        {"out/.pairs", 2, "out/.pairs.2"},
        {"pair.tar.gz", 4, "pair.tar.4.gz"},
    };
    for (const cases& c : table) EXPECT_EQ(shard_name(c.name, c.k), c.expected) << c.name;
}

// Gives each test an empty folder, named by process id, for the marks it writes.
class Marks : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::path(PARENTAGE_WORK) / ("parentage-marks-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    fs::path folder_;
};

TEST_F(Marks, WrittenThenRead) {
    ShardMark m;
    m.version = "9.8.7";
    m.t = {2, 3};
    // Taken from block() so that the bounds agree with shard 2 of 3 over 10 offspring.
    m.b = block(m.t, 10);
    m.total = 10;
    // Two different digests of 64 hexadecimal characters, so that one stored in the wrong place
    // would be noticed.
    const std::string d1(64, 'a'), d2(64, '0');
    // The first name contains a space, which must survive the round trip. The second input has no
    // size or digest, and that state must be read back too.
    m.inputs = {{"input table", "in put.txt", true, 1234, d1},
                {"parameter file", "param.txt", false, 0, ""}};
    m.settings = {{"max_incomp", "2"}, {"missing_data", "?"}, {"error_rate", "0.01"}};
    m.pairs = 5;
    m.with_candidate = 3;
    m.with_pair = 2;
    m.files = {{"pair", "out/pair.2.txt", 77, d2}, {"without", "w.2", 0, d1}};
    const std::string name = path("pair.2.txt.done");
    write_mark(name, m);
    // The mark is written under this second name first, and nothing may remain there once it is in
    // place.
    EXPECT_FALSE(fs::exists(name + ".writing"));

    ShardMark parsed;
    // An empty string means success; otherwise the return value is the reason for the refusal.
    ASSERT_EQ(read_mark(name, parsed), "");
    EXPECT_EQ(parsed.version, m.version);
    EXPECT_EQ(parsed.t.k, 2);
    EXPECT_EQ(parsed.t.n, 3);
    EXPECT_EQ(parsed.b.begin, m.b.begin);
    EXPECT_EQ(parsed.b.end, m.b.end);
    EXPECT_EQ(parsed.total, 10);
    EXPECT_EQ(parsed.inputs, m.inputs);
    EXPECT_EQ(parsed.settings, m.settings);
    EXPECT_EQ(parsed.pairs, 5);
    EXPECT_EQ(parsed.with_candidate, 3);
    EXPECT_EQ(parsed.with_pair, 2);
    // Checked with ASSERT because the lines below index the vector.
    ASSERT_EQ(parsed.files.size(), 2u);
    EXPECT_EQ(parsed.files[0].name, "out/pair.2.txt");
    EXPECT_EQ(parsed.files[0].size, 77u);
    EXPECT_EQ(parsed.files[0].digest, d2);
    EXPECT_EQ(parsed.files[1].kind, "without");

    remove_mark(name);
    EXPECT_FALSE(fs::exists(name));
    remove_mark(name); // nothing to remove: no error
}

// A mark that is absent, cut short, changed by hand or of another version
// is not taken.
TEST_F(Marks, RefusedWhenNotWhole) {
    struct cases {
        // nullptr and an empty text are different cases: no file at all, and a file without its
        // last line.
        const char* text; // nullptr: no file
        const char* reason;
    };
    // The line `completed` must come last: without it the mark is incomplete, and a line after it
    // is an error. A malformed line is reported before the version is judged, as in the entry with
    // shard 1 of x, which has no format line either. Otherwise a missing format line means an
    // earlier version, and format 3 a later one.
    const cases table[] = {
        {nullptr, "no completion mark"},
        {"", "is not complete"},
        {"parentage\t1.0.0\nshard\t1\t2\npairs\t3\n", "is not complete"},
        {"parentage\t1.0.0\nshard\t1\tx\ncompleted\n", "cannot be read (line 2)"},
        {"parentage\t1.0.0\npairs\t-3\ncompleted\n", "cannot be read (line 2)"},
        {"parentage\t1.0.0\nsomething\nshard\t1\t2\ncompleted\n", "cannot be read (line 2)"},
        {"parentage\t1.0.0\ncompleted\npairs\t3\n", "cannot be read (line 3)"},
        // the marks of the previous version: sizes, no digests
        {"parentage\t1.0.0\nshard\t1\t2\noffspring\t0\t4\t8\ninput_bytes\t408\npairs\t1\n"
         "with_candidate\t1\nwith_pair\t1\nfile\tpair\tpair.1.txt\t898\ncompleted\n",
         "written by an earlier version of parentage"},
        {"parentage\t1.0.0\nshard\t1\t2\ncompleted\n", "written by an earlier version"},
        {"parentage\t9.0.0\nformat\t3\ncompleted\n", "of a later version of parentage"},
        {"parentage\t1.0.0\nformat\t2\nfile\tpair\tp.txt\t3\tnot-a-digest\ncompleted\n",
         "cannot be read (line 3)"},
    };
    for (const cases& c : table) {
        const std::string name = path("m.done");
        // Removes the mark of the previous case, so that the case without a file really finds
        // none.
        fs::remove(name);
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before read_mark opens it.
        if (c.text != nullptr) std::ofstream(name, std::ios::binary) << c.text;
        ShardMark m;
        // Only a part of the reason is compared, so the table can leave out the rest of the
        // message.
        EXPECT_NE(read_mark(name, m).find(c.reason), std::string::npos)
            << (c.text ? c.text : "(none)") << ": " << read_mark(name, m);
    }
}

} // namespace
