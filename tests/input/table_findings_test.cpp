// What the row reader notices in the table: stretches of lines read apart
// and put together give what the whole table gives, and the warnings.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common.h"
#include "input/table_findings.h"
#include "input/table_layout.h"
#include "input/table_reader.h"
#include "population/population.h"
#include "settings/settings.h"

using namespace parentage;

namespace {

// Feeds numbered lines of a small table to read_row, which notes what it meets in a TableFindings,
// then checks that findings of separate stretches, merged in file order, equal those of one pass,
// and that warn_findings words them as expected. With two loci and the default roles a full row
// has nine fields: the identifier, four role columns and four alleles.
class Findings : public SettingsTable {
  protected:
    void SetUp() override {
        SettingsTable::SetUp();
        settings.locus_count = 2;
        layout = layout_from(settings); // sex, birth, death, mother
    }
    TableLayout layout;

    // Reads the lines [begin, end) of `lines`, line numbers counted from 1.
    TableFindings read_lines(const std::vector<std::string>& lines, std::size_t begin,
                             std::size_t end) const {
        std::string text;
        for (std::size_t i = begin; i < end; ++i) text += lines[i] + "\n";
        std::istringstream file(text);
        TableFindings seen;
        for (std::size_t i = begin; i < end; ++i) {
            Individual ind(settings.locus_count, settings.other_columns);
            read_row(file, ind, settings, layout, &seen, static_cast<long long>(i) + 1);
        }
        return seen;
    }

    // Compares, field by field, two findings that should be equal. A failed ASSERT leaves only
    // this function, so the calling test still goes on to its next split.
    static void memes(const TableFindings& a, const TableFindings& b) {
        EXPECT_EQ(a.lines, b.lines);
        EXPECT_EQ(a.short_rows, b.short_rows);
        EXPECT_EQ(a.first_short, b.first_short);
        for (const auto kind : {&TableFindings::dates, &TableFindings::alleles}) {
            const NumberTexts &x = a.*kind, &y = b.*kind;
            EXPECT_EQ(x.number, y.number);
            EXPECT_EQ(x.line, y.line);
            EXPECT_EQ(x.column, y.column);
            EXPECT_EQ(x.text, y.text);
            EXPECT_EQ(x.parsed, y.parsed);
        }
        std::vector<long long> pa = a.per_column, pb = b.per_column;
        // Both are brought to one length, padded with zeros, so that a difference in length alone
        // is no failure. Twelve covers the nine columns used here; columns past the twelfth would
        // be cut from the comparison.
        pa.resize(12);
        pb.resize(12);
        EXPECT_EQ(pa, pb);
        EXPECT_EQ(a.sexes, b.sexes);
        ASSERT_EQ(a.codes.size(), b.codes.size());
        for (const auto& [text, c] : a.codes) {
            // Must stop here when b lacks the code, as at() below would throw.
            ASSERT_EQ(b.codes.count(text), 1u) << text;
            EXPECT_EQ(c.number, b.codes.at(text).number) << text;
            EXPECT_EQ(c.first_line, b.codes.at(text).first_line) << text;
            EXPECT_EQ(c.missing, b.codes.at(text).missing) << text;
        }
        EXPECT_EQ(a.first_lines, b.first_lines);
        EXPECT_EQ(a.duplicates, b.duplicates);
        EXPECT_EQ(a.duplicate, b.duplicate);
        EXPECT_EQ(a.duplicate_first, b.duplicate_first);
        EXPECT_EQ(a.duplicate_line, b.duplicate_line);
    }
};

// Repeats inside a stretch and across stretches, the same identifier three
// times, text in both kinds of field, other sex codes and short rows.
const std::vector<std::string> table = {
    "a\tF\t2000\t?\t?\t1\t2\t3\t4",
    "b\tf\tNA\t?\t?\t1\tNA\t3\t4",
    "c\tM\t2001\t?\t?\t1\t2/3\t3\t4",
    "b\tx\t2002\t?\t?\t1\t2\t3\t4",
    "",
    "d\t?\t2003\t15/06\t?\t1\t2",
    "a\tF\t12a\t?\t?\tNA\t2\t3\t4",
    "e\tM\t2004\t?\t?\t1\t2\t3\t4",
    "b\tf\t2005\t?\t?\t1\t2\tx\t4",
    "e\tN\t2006\t?\t?\t1\t2\t3\t4",
};

TEST_F(Findings, StretchesPutTogetherGiveTheWholeTable) {
    const TableFindings all = read_lines(table, 0, table.size());
    EXPECT_EQ(all.lines, 9);
    EXPECT_EQ(all.duplicates, 4);
    EXPECT_EQ(all.duplicate, "b");
    EXPECT_EQ(all.duplicate_line, 4);
    EXPECT_EQ(all.dates.number, 3);
    EXPECT_EQ(all.alleles.number, 4);
    EXPECT_EQ(all.short_rows, 1);
    for (std::size_t k = 0; k <= table.size(); ++k) {
        SCOPED_TRACE("split before line " + std::to_string(k + 1));
        TableFindings a = read_lines(table, 0, k);
        a.merge(read_lines(table, k, table.size()));
        memes(a, all);
    }
    TableFindings three = read_lines(table, 0, 3);
    three.merge(read_lines(table, 3, 6));
    three.merge(read_lines(table, 6, table.size()));
    memes(three, all);
}

TEST_F(Findings, Warnings) {
    // Returns the text of the warnings, not a count. The kept messages are renewed at each call,
    // so earlier warnings do not add to the result.
    const auto warning_count = [&](const TableFindings& c) {
        said = KeptMessages();
        warn_findings(c, "t.txt", settings, layout, messages);
        return said.errors;
    };
    EXPECT_EQ(warning_count(read_lines(table, 0, table.size())),
              "\nShort rows in t.txt: 1, the first at line 6; their missing fields are read as "
              "missing values\n"
              "\nText in date fields of t.txt: 3, the first at line 2, column 3 (\"NA\", read as "
              "0); a date must be a whole number, and such a field is read as the number it "
              "starts with (0 when none). Write missing values as \"?\" or set #missing_data to "
              "the table's code\n"
              "\nText in allele fields of t.txt: 4, the first at line 2, column 7 (\"NA\", read "
              "as allele 0); such a field is read as the number it starts with (0 when none) and "
              "counts as a typed allele. Write missing values as \"?\" or set #missing_data to "
              "the table's code\n"
              "\nOther sex codes in the sex column of t.txt (column 2): \"f\" (2), \"x\" (1), "
              "\"N\" (1), the first at line 2; these codes give unknown sex (4 individuals), as "
              "only a code starting with F or M gives a sex. Write the sexes as F and M, and "
              "missing ones as \"?\"\n"
              "\nDuplicate identifiers in t.txt: 4 rows repeating an earlier row's identifier, the "
              "first \"b\" (lines 2 and 4); each row stays an individual of its own, and a parent "
              "declared by that identifier is the first of them in the population. Give every "
              "row its own identifier\n");

    // No F and no M: every code is listed, the missing ones too, five at most,
    // the most frequent first; text in most rows of a column.
    const std::vector<std::string> without = {
        "a\t1\tx\t?\t?\t1\t1\t1\t1", "b\t2\tx\t?\t?\t1\t1\t1\t1", "c\t?\t?\t?\t?\t1\t1\t1\t1",
        "d\t3\t1\t?\t?\t1\t1\t1\t1", "e\t4\t1\t?\t?\t1\t1\t1\t1", "f\t5\t1\t?\t?\t1\t1\t1\t1",
        "g\t1\t1\t?\t?\t1\t1\t1\t1", "h\t6\t1\t?\t?\t1\t1\t1\t1"};
    // Seven different codes, so 5 and 6 fall under "2 more codes". Text fills 2 of 8 birth fields,
    // too few for the remark on the layout.
    TableFindings c = read_lines(without, 0, without.size());
    EXPECT_EQ(warning_count(c),
              "\nText in date fields of t.txt: 2, the first at line 1, column 3 (\"x\", read as "
              "0); a date must be a whole number, and such a field is read as the number it "
              "starts with (0 when none). Write missing values as \"?\" or set #missing_data to "
              "the table's code\n"
              "\nNo F and no M in the sex column of t.txt (column 2): codes \"1\" (2), \"2\" (1), "
              "\"?\" (1), \"3\" (1), \"4\" (1), and 2 more codes; every individual is of unknown "
              "sex and is tried both as mother and as father. Write the sexes as F and M, or set "
              "#sexe_col=0 if the table has no sex column\n");
    // 7 text fields in 13 rows: most of the column.
    const std::string x = "\tM\tx\t?\t?\t1\t1\t1\t1";
    // New identifiers keep these rows from being duplicates. After this merge 5 of 11 birth fields
    // are text, still under half; the next one makes it 7 of 13.
    c.merge(read_lines({"i" + x, "j" + x, "k" + x}, 0, 3));
    c.merge(read_lines({"l" + x, "m" + x}, 0, 2));
    EXPECT_NE(warning_count(c).find(
                  "; text fills most of 1 of the 2 date columns (the first: column 3): check that "
                  "code and the layout (#separator, #birth_col, #death_col)\n"),
              std::string::npos);

    EXPECT_EQ(warning_count(TableFindings()), ""); // nothing read, nothing to say
}

} // namespace
