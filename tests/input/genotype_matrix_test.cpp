// Genotype matrices held in memory and their life-history columns: the
// element types and layouts R and numpy hand over, the two codings, the
// missing values, the matching of the life table's rows with the matrix's,
// the R pedigree packages' conventions, and the input that stops a run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <parentage/error.h>
#include <parentage/genotype_matrix.h>
#include <parentage/run.h>
#include <parentage/writers.h>

#include "common.h"
#include "files.h"

namespace {

LifeColumn numbers(const std::string& name, std::vector<double> v) {
    LifeColumn c;
    c.name = name;
    c.numeric = true;
    c.numbers = std::move(v);
    return c;
}

LifeColumn texts(const std::string& name, std::vector<std::string> v) {
    LifeColumn c;
    c.name = name;
    c.texts = std::move(v);
    return c;
}

template <typename T>
GenotypeMatrix matrix(const std::vector<T>& v, long long rows, long long columns,
                      MatrixElement type, bool column_major, std::vector<std::string> ids,
                      GenotypeCoding coding = GenotypeCoding::allele_counts) {
    GenotypeMatrix m;
    m.data = v.data();
    m.type = type;
    m.rows = rows;
    m.columns = columns;
    m.row_step = column_major ? 1 : columns;
    m.column_step = column_major ? rows : 1;
    m.coding = coding;
    m.ids = std::move(ids);
    return m;
}

class GenotypeMatrixTest : public SettingsTable {
  protected:
    GenotypeArrays read(const GenotypeMatrix& m, const std::vector<LifeColumn>* life = nullptr) {
        return read_genotype_matrix(m, life, settings, said);
    }
    // The error a matrix (and life table) stops with.
    std::string refused(const GenotypeMatrix& m, const std::vector<LifeColumn>* life = nullptr) {
        try {
            read(m, life);
        } catch (const Error& e) {
            return e.what();
        }
        return "accepted";
    }
};

// The same 0/1/2 counts, -9 and NaN missing, in the layouts and element
// types R (column-major int32 with NA, double) and numpy (row-major int8,
// float32) give.
TEST_F(GenotypeMatrixTest, CountsInEveryLayoutAndType) {
    const std::vector<int> expected_a = {1, 1, 1, 2, 2, 2};
    const std::vector<int> expected_b = {-1, -1, 2, 2, 1, 2};
    const auto check = [&](const GenotypeArrays& a) {
        EXPECT_EQ(a.loci, 3);
        ASSERT_EQ(a.individuals.size(), 2u);
        EXPECT_EQ(a.individuals[0].id, "a");
        EXPECT_EQ(a.individuals[0].genotype, expected_a);
        EXPECT_EQ(a.individuals[0].missing_alleles, 0);
        EXPECT_EQ(a.individuals[1].genotype, expected_b);
        EXPECT_EQ(a.individuals[1].missing_alleles, 2);
        EXPECT_FALSE(a.has_sex || a.has_birth || a.has_death || a.has_mother || a.has_father);
    };
    const std::vector<std::string> ids = {"a", "b"};
    const std::vector<std::int8_t> rows_int8 = {0, 1, 2, -9, 2, 1};
    check(read(matrix(rows_int8, 2, 3, MatrixElement::int8, false, ids)));
    const int na = std::numeric_limits<int>::min(); // R's NA_integer_
    const std::vector<std::int32_t> columns_int32 = {0, na, 1, 2, 2, 1};
    check(read(matrix(columns_int32, 2, 3, MatrixElement::int32, true, ids)));
    const double nan = std::nan("");
    const std::vector<double> columns_double = {0, nan, 1, 2, 2, 1};
    check(read(matrix(columns_double, 2, 3, MatrixElement::float64, true, ids)));
    const std::vector<float> rows_float = {0, 1, 2, -1, 2, 1};
    check(read(matrix(rows_float, 2, 3, MatrixElement::float32, false, ids)));
    const std::vector<std::uint64_t> rows_uint64 = {0, 1, 2, 7, 2, 1};
    settings.missing_code = "7"; // a numeric missing_data code is missing too
    check(read(matrix(rows_uint64, 2, 3, MatrixElement::uint64, false, ids)));
}

TEST_F(GenotypeMatrixTest, AllelePairs) {
    const std::vector<std::int16_t> v = {152, 156, 0, 3, -1, 160, 7, 7};
    const GenotypeArrays a = read(
        matrix(v, 2, 4, MatrixElement::int16, false, {"x", "y"}, GenotypeCoding::allele_pairs));
    EXPECT_EQ(a.loci, 2);
    EXPECT_EQ(a.individuals[0].genotype, (std::vector<int>{152, 156, 0, 3}));
    EXPECT_EQ(a.individuals[1].genotype, (std::vector<int>{-1, 160, 7, 7}));
    EXPECT_EQ(a.individuals[1].missing_alleles, 1);
    settings.missing_code = "0"; // the usual missing allele of microsatellite tables
    EXPECT_EQ(
        read(matrix(v, 2, 4, MatrixElement::int16, false, {"x", "y"}, GenotypeCoding::allele_pairs))
            .individuals[0]
            .genotype,
        (std::vector<int>{152, 156, -1, 3}));
}

// The life table's rows give the population, matched by id with the
// matrix's rows; the R packages' columns: Sex 1 to 4, BirthYear with -9
// unknown, BY.min and BY.max, YearLast as the death.
TEST_F(GenotypeMatrixTest, LifeHistoryAsTheRPackagesHoldIt) {
    const std::vector<double> g = {0, 1, 2, 1, 2, 0}; // rows m1, f1, x9
    const std::vector<LifeColumn> life = {
        texts("ID", {"f1", "m1", "u1", "h1", "r1"}),
        numbers("Sex", {1, 2, 3, 4, NAN}),
        numbers("BirthYear", {2001, -9, NAN, 2004, -9}),
        numbers("BY.min", {NAN, 2002, 2000, NAN, 2005}),
        numbers("BY.max", {NAN, 2002, 2003, NAN, 2005}),
        numbers("YearLast", {2010, NAN, -9, 2012, 2011}),
        numbers("weight", {12.5, 3, NAN, 1, 2}),
    };
    const GenotypeArrays a =
        read(matrix(g, 3, 2, MatrixElement::float64, false, {"m1", "f1", "x9"}), &life);
    ASSERT_EQ(a.individuals.size(), 5u);
    EXPECT_TRUE(a.has_sex && a.has_birth && a.has_death);
    EXPECT_FALSE(a.has_mother || a.has_father);
    EXPECT_EQ(a.other_column_names, (std::vector<std::string>{"weight"}));
    const auto& f1 = a.individuals[0];
    EXPECT_EQ(f1.id, "f1");
    EXPECT_EQ(f1.sex, 'F');
    EXPECT_EQ(f1.birth, 2001.0);
    EXPECT_EQ(f1.death, 2010.0);
    EXPECT_EQ(f1.genotype, (std::vector<int>{2, 2, 1, 2}));
    EXPECT_EQ(f1.other, (std::vector<std::string>{"12.5"}));
    const auto& m1 = a.individuals[1];
    EXPECT_EQ(m1.sex, 'M');
    EXPECT_EQ(m1.birth, 2002.0); // BY.min = BY.max
    EXPECT_EQ(m1.death, -1.0);
    EXPECT_EQ(m1.genotype, (std::vector<int>{1, 1, 1, 2}));
    EXPECT_EQ(m1.other, (std::vector<std::string>{"3"}));
    const auto& u1 = a.individuals[2]; // no row in the matrix
    EXPECT_EQ(u1.sex, 'N');
    EXPECT_EQ(u1.birth, -1.0); // a range of years: unknown
    EXPECT_EQ(u1.genotype, (std::vector<int>(4, -1)));
    EXPECT_EQ(u1.missing_alleles, 4);
    EXPECT_EQ(u1.other, (std::vector<std::string>{"NA"}));
    EXPECT_EQ(a.individuals[3].sex, 'N'); // a hermaphrodite: either parent
    EXPECT_EQ(a.individuals[4].birth, 2005.0);
    EXPECT_NE(said.warnings.find("Rows of the genotype matrix without a row in the life-history "
                                 "data: 1 left out (x9)"),
              std::string::npos)
        << said.warnings;
    EXPECT_NE(said.warnings.find("Rows of the life-history data without a row in the genotype "
                                 "matrix: 3 individuals with every locus missing (u1, h1, r1)"),
              std::string::npos)
        << said.warnings;
    EXPECT_NE(said.warnings.find("Birth years known only as a range (BY.min to BY.max) in the "
                                 "life-history data: 1 individual (first: u1)"),
              std::string::npos)
        << said.warnings;
}

// The life-history table's own names: text sexes as the input table reads
// them, declared parents, dates kept as given.
TEST_F(GenotypeMatrixTest, LifeHistoryAsTheLifeTableNamesIt) {
    const std::vector<std::int8_t> g = {0, 1};
    const std::vector<LifeColumn> life = {
        texts("sex", {"Female", "f"}), texts("Id", {"b", "a"}),    numbers("birth", {-5, 1999}),
        texts("MOTHER", {"a", "?"}),   texts("father", {"", "z"}),
    };
    const GenotypeArrays a = read(matrix(g, 2, 1, MatrixElement::int8, false, {"a", "b"}), &life);
    EXPECT_EQ(a.individuals[0].id, "b");
    EXPECT_EQ(a.individuals[0].sex, 'F');
    EXPECT_EQ(a.individuals[0].birth, -5.0);
    EXPECT_EQ(a.individuals[0].mother, "a");
    EXPECT_EQ(a.individuals[0].father, "NA");
    EXPECT_EQ(a.individuals[0].genotype, (std::vector<int>{1, 2}));
    EXPECT_EQ(a.individuals[1].sex, 'N');
    EXPECT_EQ(a.individuals[1].mother, "NA");
    EXPECT_EQ(a.individuals[1].father, "z");
    EXPECT_TRUE(a.has_mother && a.has_father && a.has_birth && !a.has_death);
    EXPECT_NE(said.warnings.find("Other sex codes in the sex column of the life-history data: 1 "
                                 "individual of unknown sex (first: \"f\" for a)"),
              std::string::npos)
        << said.warnings;
}

TEST_F(GenotypeMatrixTest, RefusedInput) {
    const std::vector<double> g = {0, 1, 2, 0.5};
    const std::vector<std::int32_t> big = {0, 1000000000};
    const std::vector<double> pairs = {1, 2, 3};
    const std::vector<LifeColumn> no_id = {numbers("sex", {1, 2})};
    const std::vector<LifeColumn> two_births = {texts("id", {"a", "b"}), numbers("birth", {1, 2}),
                                                numbers("BirthYear", {1, 2})};
    const std::vector<LifeColumn> lengths = {texts("id", {"a", "b"}), numbers("birth", {1})};
    const std::vector<LifeColumn> twice = {texts("id", {"a", "a"})};
    const std::vector<LifeColumn> fraction = {texts("id", {"a", "b"}), numbers("birth", {1, 2.5})};
    const std::vector<LifeColumn> text_date = {texts("id", {"a", "b"}),
                                               texts("death", {"2001", "15/06"})};
    const std::vector<LifeColumn> no_name = {texts("id", {"a", ""})};
    const auto m = [&](std::vector<std::string> ids) {
        return matrix(g, 2, 2, MatrixElement::float64, false, std::move(ids));
    };
    const std::vector<double> counts_ok = {0, 1, 2, 0};
    const auto ok = [&](std::vector<std::string> ids) {
        return matrix(counts_ok, 2, 2, MatrixElement::float64, false, std::move(ids));
    };
    const struct {
        GenotypeMatrix matrix;
        const std::vector<LifeColumn>* life;
        const char* message;
    } cases[] = {
        {m({"a", "b"}), nullptr, "row 2 (b), column 2: 0.5 is not an allele count"},
        {matrix(big, 1, 2, MatrixElement::int32, false, {"a"}, GenotypeCoding::allele_pairs),
         nullptr, "row 1 (a), column 2: 1000000000 is not an allele code"},
        {matrix(pairs, 1, 3, MatrixElement::float64, false, {"a"}, GenotypeCoding::allele_pairs),
         nullptr, "3 columns: with two allele codes per locus it needs an even number"},
        {ok({"a", "a"}), nullptr, "The id a is given twice in the genotype matrix: rows 1 and 2"},
        {ok({"a", ""}), nullptr, "Genotype matrix, row 2: no id"},
        {ok({"a", "b\tc"}), nullptr, "holds a TAB or a line end"},
        {ok({"a"}), nullptr, "The genotype matrix has 2 rows and 1 id"},
        {ok({"a", "b"}), &no_id, "The life-history data has no id column"},
        {ok({"a", "b"}), &two_births, "two columns for the birth: birth and BirthYear"},
        {ok({"a", "b"}), &lengths, "different lengths: id has 2 rows, birth has 1"},
        {ok({"a", "b"}), &twice, "The id a is given twice in the life-history data"},
        {ok({"a", "b"}), &fraction, "row 2, column birth: 2.5 is not a date"},
        {ok({"a", "b"}), &text_date, "row 2, column death: \"15/06\" is not a date"},
        {ok({"a", "b"}), &no_name, "Life-history data, row 2: no id"},
    };
    for (const auto& c : cases) {
        const std::string e = refused(c.matrix, c.life);
        EXPECT_NE(e.find(c.message), std::string::npos) << "expected: " << c.message << "\n"
                                                        << "got: " << e;
    }
}

// The first value that cannot be read is named whatever the threads, so
// that the message does not change from one run to the next.
// The first bad value in the order of rows, whatever the threads and the
// layout: a column-major matrix is read a column at a time, and later rows
// of the same block have bad values in an earlier and a later column.
TEST_F(GenotypeMatrixTest, FirstBadValueOnAnyThreads) {
    const long long rows = 5000, columns = 20;
    for (const bool column_major : {false, true}) {
        std::vector<std::uint8_t> g(static_cast<std::size_t>(rows * columns), 1);
        const auto at = [&](long long r, long long c) -> std::uint8_t& {
            return g[static_cast<std::size_t>(column_major ? c * rows + r : r * columns + c)];
        };
        at(4000, 3) = 9;
        at(1234, 7) = 5;
        at(1240, 2) = 6;
        at(1250, 9) = 8;
        std::vector<std::string> ids;
        for (long long r = 0; r < rows; ++r) ids.push_back('i' + std::to_string(r));
        for (const int threads : {1, 7}) {
            settings.threads = threads;
            EXPECT_NE(refused(matrix(g, rows, columns, MatrixElement::uint8, column_major, ids))
                          .find("row 1235 (i1234), column 8: 5 is not an allele count"),
                      std::string::npos)
                << column_major << " " << threads;
        }
    }
}

// The bundled example handed over as a data frame would be (a matrix of
// allele codes, NaN where the table has "?", and its life-history columns)
// gives the files of the example's table.
TEST_F(GenotypeMatrixTest, TheExampleAsAMatrix) {
    const std::filesystem::path examples = PARENTAGE_EXAMPLES;
    std::istringstream table(contents(examples / "input.txt"));
    std::string line;
    std::getline(table, line); // the header
    std::vector<LifeColumn> life = {texts("id", {}), texts("sex", {}), numbers("birth", {}),
                                    numbers("death", {}), texts("mother", {})};
    std::vector<double> alleles;
    std::vector<std::string> ids;
    long long rows = 0;
    while (std::getline(table, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        f.resize(5 + 24);
        const auto number = [](const std::string& x) {
            return x.empty() || x == "?" ? NAN : std::stod(x);
        };
        ids.push_back(f[0]);
        life[0].texts.push_back(f[0]);
        life[1].texts.push_back(f[1]);
        life[2].numbers.push_back(number(f[2]));
        life[3].numbers.push_back(number(f[3]));
        life[4].texts.push_back(f[4]);
        for (std::size_t k = 5; k < f.size(); ++k) alleles.push_back(number(f[k]));
        ++rows;
    }
    NullSink sink;
    Settings s;
    read_parameter_file(s, (examples / "param.txt").string(), sink);
    set_value(s, "assignments", "a.tsv");
    set_value(s, "simulate", "1000");
    const GenotypeArrays a = read_genotype_matrix(
        matrix(alleles, rows, 24, MatrixElement::float64, false, ids, GenotypeCoding::allele_pairs),
        &life, s, said);
    EXPECT_EQ(said.warnings, "");
    const auto same_files = [](const Results& x, const Results& y) {
        for (const auto write : {write_pair_file, write_mother_file, write_father_file,
                                 write_without_file, write_assignments_file}) {
            std::ostringstream a, b;
            write(a, x);
            write(b, y);
            EXPECT_EQ(a.str(), b.str());
        }
    };
    RunOptions o;
    o.arrays = &a;
    const Results from_matrix = run(s, sink, o);
    // Arrays the run takes rather than copies: the same results, the
    // arrays left empty; also when pop_size keeps only the first rows.
    for (const char* size : {"221", "150"}) {
        Settings t = s;
        set_value(t, "pop_size", size);
        GenotypeArrays taken = a;
        RunOptions copy, take;
        copy.arrays = &a;
        take.arrays_taken = &taken;
        same_files(run(t, sink, take), run(t, sink, copy));
        EXPECT_TRUE(taken.individuals.empty());
    }
    set_value(s, "input", (examples / "input.txt").string());
    same_files(from_matrix, run(s, sink));
}

} // namespace
