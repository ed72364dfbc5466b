// The loader and the lookup by identifier.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common.h"
#include "input/table_layout.h"
#include "population/loader.h"
#include "population/population.h"

namespace {

// ---- loader and lookup ----

class Loader : public SettingsTable {
  protected:
    // Two loci mean four allele columns, so the full rows below have nine fields: identifier, sex,
    // birth, death, mother, then the alleles.
    void SetUp() override {
        settings.locus_count = 2;
        // The process number keeps test processes running at the same time from writing over each
        // other's table.
        path_ = std::filesystem::path(PARENTAGE_WORK) /
                ("parentage-loader-" + std::to_string(::getpid()) + ".txt");
    }
    // Removing a path that doesn't exist is not an error, so this also suits MissingTable, which
    // never writes the file.
    void TearDown() override { std::filesystem::remove(path_); }
    // Loads `text`; returns the identifiers in population order, and the
    // counts and standard error through the members.
    std::vector<std::string> load(const std::string& text, std::size_t block = 0) {
        // The stream is a temporary, destroyed at the end of this statement, so the table is
        // flushed and closed before load_table opens it. Binary mode keeps a "\r\n" in the text as
        // given.
        std::ofstream(path_, std::ios::binary) << text;
        // A test may load several times; starting from an empty record leaves only the latest
        // load's messages in error_.
        said = KeptMessages();
        settings.input = path_.string();
        InputCopies copies;
        // pop_ and nb_ still hold the previous load's results here, so load_table has to replace
        // them: the second load in MissingDataFilter expects "a" alone.
        load_table(settings, layout_from(settings), copies, messages, pop_, nb_, block);
        error_ = said.errors;
        std::vector<std::string> ids;
        for (const Individual& i : pop_) ids.push_back(i.id);
        return ids;
    }
    std::filesystem::path path_;
    std::vector<Individual> pop_;
    // -1 can't be a real count, so one that the first load failed to set would show.
    int nb_[3] = {-1, -1, -1};
    std::string error_;
};

// The table read in blocks of a few characters on several threads gives the
// individuals, their order, their fields and the warnings of one reading:
// blocks end inside lines, lines are longer than a block, and the row that
// reaches pop_size falls inside a stretch.
TEST_F(Loader, BlocksAndThreadsReadAsOne) {
    // Eight rows have an identifier. Among them are a repeated identifier, a short row, a "\r\n"
    // ending, and a last row without a line end.
    const std::string text = "id\tsex\tb\td\tm\ta\tb\tc\td\n"
                             "m1\tM\t2001\t?\t?\t1\t2\t3\t4\n"
                             "f1\tF\tx\t?\t?\t1\t1\t1\t1\n"
                             "\n"
                             "u1\tq\t?\t?\t?\t1\tNA\t1\t1\n"
                             "f1\tF\t?\t?\t?\t2\t2\n"
                             "f2\tF\t?\t?\t?\t?\t?\t?\t?\r\n"
                             "m2\tM\t2003\t2009\tf1\t5\t6\t7\t8\n"
                             "u2\tf\t?\t?\t?\t1\t1\t1\t1\n"
                             "m3\tM\t?\t?\t?\t9\t9\t9\t9";
    const auto read = [&](std::size_t block, int threads, int size) {
        // Also undoes what SetUp set, hence the locus count again below.
        settings = Settings();
        settings.locus_count = 2;
        // Drops f2, whose four alleles are all missing, but keeps the second f1, whose short row
        // lacks two.
        settings.max_missing = 3;
        settings.population_size = size;
        settings.threads = threads;
        const std::vector<std::string> ids = load(text, block);
        // Everything a reading yields goes into one string, so a single comparison covers
        // messages, counts, order and fields.
        std::ostringstream all;
        all << error_;
        for (int g = 0; g < 3; ++g) all << ' ' << nb_[g];
        for (const Individual& i : pop_) {
            all << '|' << i.id << ' ' << i.birth << ' ' << i.death << ' ' << i.mother << ' '
                << i.missing_alleles;
            for (const int a : i.genotype) all << ' ' << a;
        }
        return all.str();
    };
    // 100 takes the whole table; 7 stops after u2 and leaves out m3; 4 stops at the second f1; 1
    // stops at m1.
    for (const int size : {100, 7, 4, 1}) {
        const std::string one_result = read(0, 1, size);
        // The shortest non-empty line has 15 characters and the longest 26, so blocks of 1, 5 and
        // 13 are shorter than any of these lines, while 40 can hold a whole one.
        for (const std::size_t block : {1, 5, 13, 40})
            for (const int threads : {1, 2, 3})
                EXPECT_EQ(read(block, threads, size), one_result)
                    << "pop_size " << size << ", block " << block << ", threads " << threads;
    }
}

TEST_F(Loader, OrderBySexThenFile) {
    settings.population_size = 100;
    const auto ids = load("id\tsex\tb\td\tm\ta\tb\tc\td\n"
                          "m1\tM\t?\t?\t?\t1\t1\t1\t1\n"
                          "f1\tF\t?\t?\t?\t1\t1\t1\t1\n"
                          "u1\t?\t?\t?\t?\t1\t1\t1\t1\n"
                          "f2\tF\t?\t?\t?\t1\t1\t1\t1\n"
                          "u2\tf\t?\t?\t?\t1\t1\t1\t1\n"
                          "\n"
                          "m2\tM\t?\t?\t?\t1\t1\t1\t1\n");
    // Females come first, then males, then unknown sex, each group in file order: f1 precedes m1
    // although its row comes later.
    EXPECT_EQ(ids, (std::vector<std::string>{"f1", "f2", "m1", "m2", "u1", "u2"}));
    EXPECT_EQ(nb_[0], 2);
    EXPECT_EQ(nb_[1], 2);
    EXPECT_EQ(nb_[2], 2);
    EXPECT_EQ(error_, "\nOther sex codes in the sex column of " + path_.string() +
                          " (column 2): \"f\" (1), the first at line 6; these codes give unknown "
                          "sex (1 individual), as only a code starting with F or M gives a sex. "
                          "Write the sexes as F and M, and missing ones as \"?\"\n");
}

// One missing allele (b) passes the default limit and two (c) don't; with a limit of 0 only the
// complete row is left.
TEST_F(Loader, MissingDataFilter) {
    const std::string t = "h\n"
                          "a\tF\t?\t?\t?\t1\t1\t1\t1\n"
                          "b\tF\t?\t?\t?\t1\t?\t1\t1\n"
                          "c\tF\t?\t?\t?\t?\t?\t1\t1\n";
    EXPECT_EQ(load(t), (std::vector<std::string>{"a", "b"}));
    settings.max_missing = 0;
    EXPECT_EQ(load(t), (std::vector<std::string>{"a"}));
}

TEST_F(Loader, PopSizeCountsRowsWithAnIdentifier) {
    settings.population_size = 3;
    const auto ids = load("h\n"
                          "a\tF\t?\t?\t?\t1\t1\t1\t1\n"
                          "\n"
                          "\t\t\t\t\t\t\t\t\n"
                          "b\tF\t?\t?\t?\t?\t?\t?\t?\n" // dropped, but read
                          "c\tF\t?\t?\t?\t1\t1\t1\t1\n"
                          "d\tF\t?\t?\t?\t1\t1\t1\t1\n");
    // The empty line and the row of tabs don't count towards the 3, but b does although it is then
    // dropped. Reading therefore ends at c, and d is never taken.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "c"}));
}

TEST_F(Loader, NoPhantomIndividuals) {
    settings.locus_count = 0;
    settings.max_missing = 10;
    settings.population_size = 10; // more than the table holds
    const auto ids = load("h\na\tF\t?\t?\t?\n\nb\tM\t?\t?\t?\n");
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
    // The counts must add up to the two rows read, not to the population size of 10.
    EXPECT_EQ(nb_[0] + nb_[1] + nb_[2], 2);
}

TEST_F(Loader, HeaderReadWholeAndShortRowsReported) {
    settings.header = 1;
    settings.population_size = 10;
    // Lets b and d stay, as their short rows leave all four alleles missing.
    settings.max_missing = 4;
    const std::string header_line(5000, 'h');
    const auto ids = load(header_line + "\n"
                                        "a\tF\t?\t?\t?\t1\t1\t1\t1\n"
                                        "b\tF\t2001\n"
                                        "c\tF\t?\t?\t?\t1\t1\t1\t1\n"
                                        "d\tM\n");
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d"}));
    // A field present in a short row is still read; only those after its end become missing.
    EXPECT_EQ(pop_[1].birth, 2001.0);
    EXPECT_EQ(error_, "\nShort rows in " + path_.string() +
                          ": 2, the first at line 3; their missing fields are read as "
                          "missing values\n");
}

TEST_F(Loader, Lookup) {
    settings.population_size = 10;
    // The two long identifiers share their first 16 characters, so a lookup comparing only that
    // much would confuse them.
    const std::string a16 = "ABCDEFGHIJKLMNOP";
    load("h\n"
         "dup\tF\t?\t?\t?\t1\t1\t1\t1\n" +
         a16 + "-1\tF\t?\t?\t?\t1\t1\t1\t1\n" + a16 +
         "-2\tF\t?\t?\t?\t1\t1\t1\t1\n"
         "dup\tF\t?\t?\t?\t2\t2\t2\t2\n");
    // Stops the test here if a row was lost, since the positions expected below rely on all four.
    ASSERT_EQ(pop_.size(), 4u);
    const IdLookup lookup(pop_, 4);
    // The first of two equal identifiers wins: 0, not 3.
    EXPECT_EQ(lookup("dup"), 0);
    EXPECT_EQ(lookup(a16 + "-1"), 1);
    EXPECT_EQ(lookup(a16 + "-2"), 2);
    // Positions run from 0 to 3, so 4 means not found. A mere prefix of an identifier doesn't
    // match, nor does one differing in case.
    EXPECT_EQ(lookup(a16), 4);
    EXPECT_EQ(lookup("Dup"), 4);
    EXPECT_EQ(IdLookup(pop_, 0)("dup"), 0);
    EXPECT_EQ(IdLookup(pop_, 2)(a16 + "-2"), 2);
}

TEST_F(Loader, MissingTable) {
    std::vector<Individual> pop;
    int nb[3];
    settings.input = "/nonexistent/table.txt";
    InputCopies copies;
    try {
        // Called directly because load() would write a table and point settings.input at it.
        load_table(settings, layout_from(settings), copies, messages, pop, nb);
        FAIL() << "no stop";
    } catch (const Error& a) {
        // The whole text is compared, line breaks included, so any rewording of the loader's
        // message must be repeated here.
        EXPECT_STREQ(
            a.what(),
            "\nCouln't open input file\n/nonexistent/table.txt: No such file or directory\n");
    }
}

} // namespace
