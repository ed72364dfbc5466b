// The individual record, the row reader, the written forms, the loader and
// the lookup by identifier.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "common.h"
#include "population/population.h"
#include "settings/settings.h"

using namespace parentage;

namespace {

class Population : public SettingsTable {
  protected:
    void SetUp() override {
        SettingsTable::SetUp();
        settings.locus_count = 2;
        settings.leading_columns = 5; // the default roles: sex, birth, death, mother
        settings.column_roles[0] = 2;
        settings.column_roles[1] = 3;
        settings.column_roles[2] = 4;
        settings.column_roles[3] = 5;
        settings.column_roles[4] = 0;
    }

    static std::string form(const Individual& ind, int precision = 6) {
        std::ostringstream os;
        os.precision(precision);
        ind.write(os);
        return os.str();
    }
};

TEST_F(Population, DefaultIndividual) {
    settings.other_columns = 2;
    const Individual ind;
    EXPECT_EQ(ind.id, "nouveau");
    EXPECT_EQ(ind.sex, 'N');
    EXPECT_EQ(ind.birth, -1.0);
    EXPECT_EQ(ind.death, -1.0);
    EXPECT_EQ(ind.mother, "NA");
    EXPECT_EQ(ind.father, "NA");
    EXPECT_EQ(ind.other, (std::vector<std::string>{"NA", "NA"}));
    EXPECT_EQ(ind.genotype, (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(ind.missing_alleles, 4);
    settings.other_columns = 0;
    EXPECT_TRUE(Individual().other.empty());
}

TEST_F(Population, CopiesAreIndependent) {
    settings.other_columns = 1;
    Individual b;
    b.id = "B1";
    b.mother = "M1";
    b.other[0] = "x";
    b.genotype[0] = 120;
    b.birth = 2001;
    b.missing_alleles = 3;
    Individual a;
    a = b;
    const Individual c(b);
    b.id = "changed";
    b.mother = "changed";
    b.other[0] = "changed";
    b.genotype[0] = 7;
    for (const Individual* x : {static_cast<const Individual*>(&a), &c}) {
        EXPECT_EQ(x->id, "B1");
        EXPECT_EQ(x->mother, "M1");
        EXPECT_EQ(x->other[0], "x");
        EXPECT_EQ(x->genotype[0], 120);
        EXPECT_EQ(x->birth, 2001);
        EXPECT_EQ(x->missing_alleles, 3);
    }
    Individual& same = a;
    a = same;
    EXPECT_EQ(a.id, "B1");
    EXPECT_EQ(a.genotype[0], 120);
}

// ---- row reader ----

struct parsed {
    RowStatus draw_status;
    Individual ind;
};

std::vector<parsed> read_all(const std::string& text) {
    std::istringstream file(text);
    std::vector<parsed> lines;
    for (;;) {
        Individual ind;
        const RowStatus e = ind.read(file);
        if (e == RowStatus::end_of_table) break;
        lines.push_back({e, ind});
    }
    return lines;
}

TEST_F(Population, RowReaderFields) {
    const auto l = read_all("A12\tF\t1990\t?\tM7\t152\t156\t?\t?\n"
                            "A13\t\t12.7\t1987\t\t-1\t0\tx\t\n"
                            "A14\tfemale\t?\t\t?\t1\t2\t3\t4\n");
    ASSERT_EQ(l.size(), 3u);
    const Individual& a = l[0].ind;
    EXPECT_EQ(l[0].draw_status, RowStatus::complete);
    EXPECT_EQ(a.id, "A12");
    EXPECT_EQ(a.sex, 'F');
    EXPECT_EQ(a.birth, 1990.0);
    EXPECT_EQ(a.death, -1.0);
    EXPECT_EQ(a.mother, "M7");
    EXPECT_EQ(a.father, "NA");
    EXPECT_EQ(a.genotype, (std::vector<int>{152, 156, -1, -1}));
    EXPECT_EQ(a.missing_alleles, 2);
    const Individual& b = l[1].ind; // empty sex and mother; -1, 0 and x are present values
    EXPECT_EQ(b.sex, 'N');
    EXPECT_EQ(b.birth, 12.0);
    EXPECT_EQ(b.death, 1987.0);
    EXPECT_EQ(b.mother, "NA");
    EXPECT_EQ(b.genotype, (std::vector<int>{-1, 0, 0, -1}));
    EXPECT_EQ(b.missing_alleles, 1);
    EXPECT_EQ(l[1].draw_status, RowStatus::complete);
    const Individual& c = l[2].ind;
    EXPECT_EQ(c.sex, 'f');
    EXPECT_EQ(c.birth, -1.0);
    EXPECT_EQ(c.mother, "NA");
    EXPECT_EQ(c.missing_alleles, 0);
}

TEST_F(Population, RowReaderLengthsAndValues) {
    settings.locus_count = 1;
    const std::string long_id = "SAMPLE-2023-000000017"; // 21 characters
    const auto l = read_all(long_id + "\tMale-adult\t20230115\t45123\tMOTHER-2019-0042\t40000\t"
                                      "123456789\n");
    ASSERT_EQ(l.size(), 1u);
    const Individual& a = l[0].ind;
    EXPECT_EQ(a.id, long_id);
    EXPECT_EQ(a.sex, 'M');
    EXPECT_EQ(a.birth, 20230115.0);
    EXPECT_EQ(a.death, 45123.0);
    EXPECT_EQ(a.mother, "MOTHER-2019-0042");
    EXPECT_EQ(a.genotype, (std::vector<int>{40000, 12345678})); // an allele keeps 8 characters
}

TEST_F(Population, RowReaderLineEnds) {
    const auto l = read_all("A1\tM\t2000\t?\r\t?\t156\r\n"          // CR inside a field
                            "\n"                                    // empty line
                            "\tF\t1990\t?\t?\t1\t2\t3\t4\n"         // empty identifier
                            "A2\tF\t2001\t?\t?\t1\t2\t3\t4\tx\ty\n" // extra columns
                            "A3\tF\t2002\n"                         // short row
                            "A4\tM\t2003\t?\t?\t5\t6\t7\t?\r\n"
                            "A5\tM\t2004\t?\t?\t5\t6\t7\t8");
    ASSERT_EQ(l.size(), 7u);
    EXPECT_EQ(l[0].ind.death, 0.0); // "?\r" inside a line is not the missing code
    EXPECT_EQ(l[0].ind.genotype, (std::vector<int>{156, -1, -1, -1}));
    EXPECT_EQ(l[0].draw_status, RowStatus::short_row);
    EXPECT_EQ(l[1].draw_status, RowStatus::empty);
    EXPECT_EQ(l[2].draw_status, RowStatus::empty);
    EXPECT_EQ(l[3].draw_status, RowStatus::complete);
    EXPECT_EQ(l[3].ind.id, "A2");
    EXPECT_EQ(l[4].draw_status, RowStatus::short_row);
    EXPECT_EQ(l[4].ind.id, "A3");
    EXPECT_EQ(l[4].ind.birth, 2002.0);
    EXPECT_EQ(l[4].ind.missing_alleles, 4);
    EXPECT_EQ(l[5].ind.id, "A4");
    EXPECT_EQ(l[5].ind.genotype, (std::vector<int>{5, 6, 7, -1})); // "?\r\n" is missing
    EXPECT_EQ(l[5].draw_status, RowStatus::complete);
    EXPECT_EQ(l[6].ind.genotype, (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(l[6].draw_status, RowStatus::complete);
}

TEST_F(Population, RowReaderOtherColumnsAndRoles) {
    settings.mother_column = 0; // roles sex, birth, death in columns 2 to 4
    settings.leading_columns = 4;
    settings.column_roles[3] = 0;
    settings.other_columns = 2;
    settings.missing_code = "NA";
    const auto l = read_all("B1\tM\tNA\t2010\tpond 3\tNA\t1\t2\t3\t4\n");
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].ind.birth, -1.0);
    EXPECT_EQ(l[0].ind.other, (std::vector<std::string>{"pond 3", "NA"}));
    EXPECT_EQ(l[0].ind.genotype, (std::vector<int>{1, 2, 3, 4}));

    settings.leading_columns = 3; // two role columns, but column 3 has no role
    settings.column_roles[0] = 2;
    settings.column_roles[1] = 0;
    Individual x;
    std::istringstream file("B1\tM\t2001\n");
    try {
        x.read(file);
        FAIL() << "no stop";
    } catch (const Error& a) {
        EXPECT_STREQ(a.what(), "\nBad list of columns\n");
        EXPECT_EQ(a.code, 1);
    }
}

TEST_F(Population, RowReaderBlankSeparator) {
    settings.separator = ' ';
    const auto l = read_all("  C1   F 1999  ?  ?  1 2   3 4  \n"
                            "C2 F 1999 ? ? 1 2 3   \n");
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].ind.id, "C1");
    EXPECT_EQ(l[0].ind.genotype, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(l[0].draw_status, RowStatus::complete);
    EXPECT_EQ(l[1].ind.genotype, (std::vector<int>{1, 2, 3, -1}));
    EXPECT_EQ(l[1].draw_status, RowStatus::short_row); // trailing blanks are no field
}

// ---- written forms ----

TEST_F(Population, WrittenForms) {
    Individual a;
    a.id = "A12";
    a.birth = 1990;
    EXPECT_EQ(form(a), "     A12\t1990\t  -1\t");
    a.birth = 20231;
    EXPECT_EQ(form(a, 4), "     A12\t20231\t  -1\t"); // whole numbers whatever the precision
    a.id = "LONGNAME9";
    EXPECT_EQ(form(a), "LONGNAME9\t20231\t  -1\t");
    settings.birth_column = 0;
    settings.death_column = 0;
    EXPECT_EQ(form(a), "LONGNAME9\t");
    settings.other_columns = 2;
    Individual b;
    b.id = "B";
    b.other = {"x", "y"};
    EXPECT_EQ(form(b), "       B\tx\ty\t");
}

TEST_F(Population, Display) {
    Individual a;
    a.id = "A12";
    a.birth = 1990;
    a.genotype = {152, 156, -1, -1};
    a.missing_alleles = 2;
    std::ostringstream os;
    a.print(os);
    EXPECT_EQ(os.str(), "A12 1990 -1\n152 156|-1 -1|\n2\n");
}

// ---- loader and lookup ----

class Loader : public Population {
  protected:
    void SetUp() override {
        Population::SetUp();
        path_ = std::filesystem::path(PARENTAGE_WORK) /
                ("parentage-loader-" + std::to_string(::getpid()) + ".txt");
    }
    void TearDown() override {
        std::filesystem::remove(path_);
        Population::TearDown();
    }
    // Loads `texte`; returns the identifiers in population order, and the
    // counts and standard error through the members.
    std::vector<std::string> load(const std::string& text, std::size_t block = 0) {
        std::ofstream(path_, std::ios::binary) << text;
        ::testing::internal::CaptureStderr();
        load_table(path_.string(), pop_, nb_, block);
        error_ = ::testing::internal::GetCapturedStderr();
        std::vector<std::string> ids;
        for (const Individual& i : pop_) ids.push_back(i.id);
        return ids;
    }
    std::filesystem::path path_;
    std::vector<Individual> pop_;
    int nb_[3] = {-1, -1, -1};
    std::string error_;
};

// The table read in blocks of a few characters on several threads gives the
// individuals, their order, their fields and the warnings of one reading:
// blocks end inside lines, lines are longer than a block, and the row that
// reaches pop_size falls inside a stretch.
TEST_F(Loader, BlocksAndThreadsReadAsOne) {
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
        set_defaults();
        settings.locus_count = 2;
        settings.max_missing = 3;
        settings.population_size = size;
        settings.threads = threads;
        const std::vector<std::string> ids = load(text, block);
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
    for (const int size : {100, 7, 4, 1}) {
        const std::string one_result = read(0, 1, size);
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
    EXPECT_EQ(ids, (std::vector<std::string>{"f1", "f2", "m1", "m2", "u1", "u2"}));
    EXPECT_EQ(nb_[0], 2);
    EXPECT_EQ(nb_[1], 2);
    EXPECT_EQ(nb_[2], 2);
    EXPECT_EQ(error_, "\nOther sex codes in the sex column of " + path_.string() +
                          " (column 2): \"f\" (1), the first at line 6; these codes give unknown "
                          "sex (1 individual), as only a code starting with F or M gives a sex. "
                          "Write the sexes as F and M, and missing ones as \"?\"\n");
}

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
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "c"}));
}

TEST_F(Loader, NoPhantomIndividuals) {
    settings.locus_count = 0;
    settings.max_missing = 10;
    settings.population_size = 10; // more than the table holds
    const auto ids = load("h\na\tF\t?\t?\t?\n\nb\tM\t?\t?\t?\n");
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(nb_[0] + nb_[1] + nb_[2], 2);
}

TEST_F(Loader, HeaderReadWholeAndShortRowsReported) {
    settings.header = 1;
    settings.population_size = 10;
    settings.max_missing = 4;
    const std::string header_line(5000, 'h');
    const auto ids = load(header_line + "\n"
                                        "a\tF\t?\t?\t?\t1\t1\t1\t1\n"
                                        "b\tF\t2001\n"
                                        "c\tF\t?\t?\t?\t1\t1\t1\t1\n"
                                        "d\tM\n");
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(pop_[1].birth, 2001.0);
    EXPECT_EQ(error_, "\nShort rows in " + path_.string() +
                          ": 2, the first at line 3; their missing fields are read as "
                          "missing values\n");
}

TEST_F(Loader, Lookup) {
    settings.population_size = 10;
    const std::string a16 = "ABCDEFGHIJKLMNOP";
    load("h\n"
         "dup\tF\t?\t?\t?\t1\t1\t1\t1\n" +
         a16 + "-1\tF\t?\t?\t?\t1\t1\t1\t1\n" + a16 +
         "-2\tF\t?\t?\t?\t1\t1\t1\t1\n"
         "dup\tF\t?\t?\t?\t2\t2\t2\t2\n");
    ASSERT_EQ(pop_.size(), 4u);
    const IdLookup lookup(pop_, 4);
    EXPECT_EQ(lookup("dup"), 0);
    EXPECT_EQ(lookup(a16 + "-1"), 1);
    EXPECT_EQ(lookup(a16 + "-2"), 2);
    EXPECT_EQ(lookup(a16), 4);
    EXPECT_EQ(lookup("Dup"), 4);
    EXPECT_EQ(IdLookup(pop_, 0)("dup"), 0);
    EXPECT_EQ(IdLookup(pop_, 2)(a16 + "-2"), 2);
}

TEST_F(Loader, MissingTable) {
    std::vector<Individual> pop;
    int nb[3];
    try {
        load_table("/nonexistent/table.txt", pop, nb);
        FAIL() << "no stop";
    } catch (const Error& a) {
        EXPECT_STREQ(
            a.what(),
            "\nCouln't open input file\n/nonexistent/table.txt: No such file or directory\n");
    }
}

} // namespace
