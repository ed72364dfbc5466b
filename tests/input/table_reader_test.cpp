// The individual record, the row reader and the written forms.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common.h"
#include "input/table_layout.h"
#include "input/table_reader.h"

namespace {

// Parses short texts into pairs of status and Individual, and writes Individuals back as text,
// against exact expected values. The layout is built once in SetUp, so a test that changes the
// column of a role must build it again, while the number of loci, the other columns, the separator
// and the missing code can be changed in the settings alone.
class Rows : public SettingsTable {
  protected:
    void SetUp() override {
        settings.locus_count = 2;
        layout = layout_from(settings); // the default roles: sex, birth, death, mother
    }

    std::string form(const Individual& ind, int precision = 6) const {
        std::ostringstream os;
        os.precision(precision);
        ind.write(os, settings);
        return os.str();
    }

    // An individual of the size the settings give a row.
    Individual row() const { return Individual(settings.locus_count, settings.other_columns); }

    struct parsed {
        RowStatus status;
        Individual ind;
    };
    // Gives one entry for each line, empty and short ones included, so that l[i] is line i + 1 of
    // the text.
    std::vector<parsed> read_all(const std::string& text) const {
        std::istringstream file(text);
        std::vector<parsed> lines;
        for (;;) {
            // A new record for each line: the fields that a short row lacks then show their
            // defaults and not the values of the row before.
            Individual ind = row();
            const RowStatus e = read_row(file, ind, settings, layout);
            if (e == RowStatus::end_of_table) break;
            lines.push_back({e, ind});
        }
        return lines;
    }
    TableLayout layout;
};

TEST_F(Rows, DefaultIndividual) {
    settings.other_columns = 2;
    const Individual ind = row();
    EXPECT_EQ(ind.id, "");
    EXPECT_EQ(ind.sex, 'N');
    EXPECT_EQ(ind.birth, -1.0);
    EXPECT_EQ(ind.death, -1.0);
    EXPECT_EQ(ind.mother, "NA");
    EXPECT_EQ(ind.father, "NA");
    EXPECT_EQ(ind.other, (std::vector<std::string>{"NA", "NA"}));
    EXPECT_EQ(ind.genotype, (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(ind.missing_alleles, 4);
    // Without sizes there are no other columns and no alleles, unlike a record made by row().
    EXPECT_TRUE(Individual().other.empty() && Individual().genotype.empty());
}

TEST_F(Rows, CopiesAreIndependent) {
    settings.other_columns = 1;
    Individual b = row();
    b.id = "B1";
    b.mother = "M1";
    b.other[0] = "x";
    b.genotype[0] = 120;
    b.birth = 2001;
    b.missing_alleles = 3;
    // Starts with empty vectors, so the assignment has to bring their sizes as well as their
    // values.
    Individual a;
    a = b;
    const Individual c(b);
    b.id = "changed";
    b.mother = "changed";
    b.other[0] = "changed";
    b.genotype[0] = 7;
    // The cast gives both pointers one type, which the braced list needs: a is not const and c is.
    for (const Individual* x : {static_cast<const Individual*>(&a), &c}) {
        EXPECT_EQ(x->id, "B1");
        EXPECT_EQ(x->mother, "M1");
        EXPECT_EQ(x->other[0], "x");
        EXPECT_EQ(x->genotype[0], 120);
        EXPECT_EQ(x->birth, 2001);
        EXPECT_EQ(x->missing_alleles, 3);
    }
    // Assigning a record to itself must leave it whole; a copy that cleared its target first would
    // lose the genotype.
    Individual& same = a;
    a = same;
    EXPECT_EQ(a.id, "B1");
    EXPECT_EQ(a.genotype[0], 120);
}

// ---- row reader ----

TEST_F(Rows, RowReaderFields) {
    const auto l = read_all("A12\tF\t1990\t?\tM7\t152\t156\t?\t?\n"
                            "A13\t\t12.7\t1987\t\t-1\t0\tx\t\n"
                            "A14\tfemale\t?\t\t?\t1\t2\t3\t4\n");
    ASSERT_EQ(l.size(), 3u);
    const Individual& a = l[0].ind;
    EXPECT_EQ(l[0].status, RowStatus::complete);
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
    // The number is read up to the point: 12.7 gives 12, with no rounding to 13.
    EXPECT_EQ(b.birth, 12.0);
    EXPECT_EQ(b.death, 1987.0);
    EXPECT_EQ(b.mother, "NA");
    EXPECT_EQ(b.genotype, (std::vector<int>{-1, 0, 0, -1}));
    // Only the empty last field counts as missing. The "-1" in the text is a value, though it is
    // stored like a missing allele, so this count cannot be found again by counting the -1s in the
    // genotype.
    EXPECT_EQ(b.missing_alleles, 1);
    // The tab that ends the line opens a ninth, empty field, so the row is not short.
    EXPECT_EQ(l[1].status, RowStatus::complete);
    const Individual& c = l[2].ind;
    // The first character is kept in its own case.
    EXPECT_EQ(c.sex, 'f');
    EXPECT_EQ(c.birth, -1.0);
    EXPECT_EQ(c.mother, "NA");
    EXPECT_EQ(c.missing_alleles, 0);
}

TEST_F(Rows, RowReaderLengthsAndValues) {
    settings.locus_count = 1;
    const std::string long_id = "SAMPLE-2023-000000017"; // 21 characters
    const auto l = read_all(long_id + "\tMale-adult\t20230115\t45123\tMOTHER-2019-0042\t40000\t"
                                      "123456789\n");
    ASSERT_EQ(l.size(), 1u);
    const Individual& a = l[0].ind;
    // The identifier is kept whole, unlike the last allele below.
    EXPECT_EQ(a.id, long_id);
    EXPECT_EQ(a.sex, 'M');
    EXPECT_EQ(a.birth, 20230115.0);
    EXPECT_EQ(a.death, 45123.0);
    EXPECT_EQ(a.mother, "MOTHER-2019-0042");
    EXPECT_EQ(a.genotype, (std::vector<int>{40000, 12345678})); // an allele keeps 8 characters
}

TEST_F(Rows, RowReaderLineEnds) {
    const auto l = read_all("A1\tM\t2000\t?\r\t?\t156\r\n"          // CR inside a field
                            "\n"                                    // empty line
                            "\tF\t1990\t?\t?\t1\t2\t3\t4\n"         // empty identifier
                            "A2\tF\t2001\t?\t?\t1\t2\t3\t4\tx\ty\n" // extra columns
                            "A3\tF\t2002\n"                         // short row
                            "A4\tM\t2003\t?\t?\t5\t6\t7\t?\r\n"
                            "A5\tM\t2004\t?\t?\t5\t6\t7\t8");
    // The two lines without an identifier have entries too, which keeps the indexes below in step
    // with the text.
    ASSERT_EQ(l.size(), 7u);
    EXPECT_EQ(l[0].ind.death, 0.0); // "?\r" inside a line is not the missing code
    EXPECT_EQ(l[0].ind.genotype, (std::vector<int>{156, -1, -1, -1}));
    // Six of nine fields; the three alleles not reached stay at -1.
    EXPECT_EQ(l[0].status, RowStatus::short_row);
    EXPECT_EQ(l[1].status, RowStatus::empty);
    EXPECT_EQ(l[2].status, RowStatus::empty);
    EXPECT_EQ(l[3].status, RowStatus::complete);
    EXPECT_EQ(l[3].ind.id, "A2");
    EXPECT_EQ(l[4].status, RowStatus::short_row);
    EXPECT_EQ(l[4].ind.id, "A3");
    // A short row keeps the fields it does have.
    EXPECT_EQ(l[4].ind.birth, 2002.0);
    EXPECT_EQ(l[4].ind.missing_alleles, 4);
    EXPECT_EQ(l[5].ind.id, "A4");
    EXPECT_EQ(l[5].ind.genotype, (std::vector<int>{5, 6, 7, -1})); // "?\r\n" is missing
    EXPECT_EQ(l[5].status, RowStatus::complete);
    // The last line has no newline and is still read in full.
    EXPECT_EQ(l[6].ind.genotype, (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(l[6].status, RowStatus::complete);
}

TEST_F(Rows, RowReaderOtherColumnsAndRoles) {
    // With one role fewer, the other columns start at column 5 and the alleles at column 7.
    settings.mother_column = 0; // roles sex, birth, death in columns 2 to 4
    layout = layout_from(settings);
    settings.other_columns = 2;
    settings.missing_code = "NA";
    const auto l = read_all("B1\tM\tNA\t2010\tpond 3\tNA\t1\t2\t3\t4\n");
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].ind.birth, -1.0);
    // The blank inside "pond 3" does not split it, as the separator here is a tab.
    EXPECT_EQ(l[0].ind.other, (std::vector<std::string>{"pond 3", "NA"}));
    EXPECT_EQ(l[0].ind.genotype, (std::vector<int>{1, 2, 3, 4}));

    layout.leading_columns = 3; // two role columns, but column 3 has no role
    layout.column_roles[0] = 2;
    layout.column_roles[1] = 0;
    Individual x = row();
    std::istringstream file("B1\tM\t2001\n");
    // FAIL is reached only if read_row returns, so a bad layout that is accepted fails the test.
    try {
        read_row(file, x, settings, layout);
        FAIL() << "no stop";
    } catch (const Error& a) {
        EXPECT_STREQ(a.what(), "\nBad list of columns\n");
        EXPECT_EQ(a.status(), 1);
    }
}

TEST_F(Rows, RowReaderBlankSeparator) {
    // A run of blanks is one separator and leading blanks are skipped, whereas two tabs in a row
    // enclose an empty field, as in row A13 above. An empty value therefore cannot be written in
    // such a table.
    settings.separator = ' ';
    const auto l = read_all("  C1   F 1999  ?  ?  1 2   3 4  \n"
                            "C2 F 1999 ? ? 1 2 3   \n");
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].ind.id, "C1");
    EXPECT_EQ(l[0].ind.genotype, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(l[0].status, RowStatus::complete);
    EXPECT_EQ(l[1].ind.genotype, (std::vector<int>{1, 2, 3, -1}));
    EXPECT_EQ(l[1].status, RowStatus::short_row); // trailing blanks are no field
}

// ---- written forms ----

TEST_F(Rows, WrittenForms) {
    Individual a;
    a.id = "A12";
    a.birth = 1990;
    // The identifier is padded on the left to 8 characters and each date to 4; an unknown date is
    // written as -1.
    EXPECT_EQ(form(a), "     A12\t1990\t  -1\t");
    a.birth = 20231;
    EXPECT_EQ(form(a, 4), "     A12\t20231\t  -1\t"); // whole numbers whatever the precision
    a.id = "LONGNAME9";
    // The width is a minimum: a name of 9 characters is not cut.
    EXPECT_EQ(form(a), "LONGNAME9\t20231\t  -1\t");
    // A date whose column is 0 is left out together with its tab.
    settings.birth_column = 0;
    settings.death_column = 0;
    EXPECT_EQ(form(a), "LONGNAME9\t");
    settings.other_columns = 2;
    Individual b = row();
    b.id = "B";
    b.other = {"x", "y"};
    // b has four alleles from row(), but this form stops after the other columns.
    EXPECT_EQ(form(b), "       B\tx\ty\t");
}

TEST_F(Rows, Display) {
    Individual a;
    a.id = "A12";
    a.birth = 1990;
    a.genotype = {152, 156, -1, -1};
    // Set by hand to agree with the genotype, as the last line printed is this field.
    a.missing_alleles = 2;
    std::ostringstream os;
    a.print(os);
    // Needs no settings: the dates are not padded, and each locus is a pair of alleles closed by a
    // bar.
    EXPECT_EQ(os.str(), "A12 1990 -1\n152 156|-1 -1|\n2\n");
}

} // namespace

// A locus's name from its two column names in the header.
TEST(LocusName, FromTheTwoColumns) {
    // The name is what the two columns share, less a closing "_", ".", "-" or blank. Numbers that
    // follow directly are not taken for a suffix: mk12 and mk13 give mk12, not mk1, while rs12_1
    // and rs12_2 give rs12. With nothing in common, as for A and B, the first name stands.
    const struct {
        const char *first, *second, *name;
    } cases[] = {
        {"Ce01a", "Ce01b", "Ce01"},
        {"rs12_1", "rs12_2", "rs12"},
        {"L3.a", "L3.b", "L3"},
        {"L10-1", "L10-2", "L10"},
        {"x", "x", "x"},
        {"A", "B", "A"},
        {"a1", "a2", "a1"},
        {"mk12", "mk13", "mk12"},
        {"Ce01", "Ce01b", "Ce01"},
        {"L1 a", "L1 b", "L1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(locus_name(c.first, c.second), c.name) << c.first << " " << c.second;
}
