// The life-history table: its header in any order and case, TAB or comma
// separated, the input table's codes, and the tables that stop a run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common.h"
#include "input/life_table.h"
#include "settings/settings.h"

using namespace parentage;

namespace {

// Each test writes its table with table() and passes the returned path to read(), so the parser
// meets a real file; settings and messages come from the base fixture, and a test that changes a
// setting does so before it reads.
class LifeTableTest : public SettingsTable {
  protected:
    // A table written under the build folder; the messages name it by its
    // path.
    LifeTable read(const std::string& name) {
        InputCopies copies;
        return read_life_table(name, settings, copies, messages);
    }
    // The file is named after the running test, so tests sharing the folder do not overwrite each
    // other. A second call within one test replaces the first table, so read one before writing
    // the next.
    std::string table(const std::string& contents) {
        const std::string name =
            std::string(PARENTAGE_WORK) + "/vie_test_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".csv";
        // Binary mode keeps the "\n" and "\r\n" of the test strings as written on every platform.
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned.
        std::ofstream(name, std::ios::binary) << contents;
        return name;
    }
};

TEST_F(LifeTableTest, ColumnsInAnyOrderAndCase) {
    const LifeTable t = read(table("Mother,colour,ID,Birth,SEX,note\n"
                                   "?,red,A1,1990,F,x\n"
                                   ",very-long-colour,B2,12.7,male,\n"
                                   "A1,blue,C3,?,?,y\r\n"));
    EXPECT_TRUE(t.has_sex && t.has_birth && t.has_mother);
    EXPECT_FALSE(t.has_death || t.has_father);
    // The columns without a role of their own, in header order, although known columns stand
    // between them.
    EXPECT_EQ(t.others, (std::vector<std::string>{"colour", "note"}));
    ASSERT_EQ(t.lines.size(), 3u);
    const auto& a = t.lines[0];
    EXPECT_EQ(a.id, "A1");
    EXPECT_EQ(a.sex, 'F');
    EXPECT_EQ(a.birth, 1990.0);
    EXPECT_EQ(a.death, -1.0);
    EXPECT_EQ(a.mother, "NA");
    EXPECT_EQ(a.others, (std::vector<std::string>{"red", "x"}));
    const auto& b = t.lines[1];
    EXPECT_EQ(b.sex, 'm'); // the first character, as in the table: unknown sex
    // The fraction is dropped: 12.7 is read as 12.
    EXPECT_EQ(b.birth, 12.0);
    EXPECT_EQ(b.mother, "NA");
    // Extra fields are cut to 8 characters, so "very-long-colour" gives "very-lon"; the empty note
    // stays an empty string.
    EXPECT_EQ(b.others, (std::vector<std::string>{"very-lon", ""}));
    const auto& c = t.lines[2];
    EXPECT_EQ(c.sex, 'N');
    EXPECT_EQ(c.birth, -1.0);
    EXPECT_EQ(c.mother, "A1");
    // This row ends in "\r\n": the "y" shows that the carriage return does not stay in the last
    // field.
    EXPECT_EQ(c.others, (std::vector<std::string>{"blue", "y"}));
    EXPECT_EQ(c.line_number, 4);
}

TEST_F(LifeTableTest, TabSeparatedKeepsCommasAndTheMissingCode) {
    settings.missing_code = "NA";
    const LifeTable t = read(table("id\tdeath\tfather\tplace\nA\tNA\tNA\tLoch, north\n\n"
                                   "B\t2001\tA\n"));
    // The blank line between the two rows gives no individual.
    ASSERT_EQ(t.lines.size(), 2u);
    EXPECT_EQ(t.lines[0].death, -1.0);
    EXPECT_EQ(t.lines[0].father, "NA");
    // The header's TABs set the separator, so the comma is part of the field, which is then cut to
    // 8 characters.
    EXPECT_EQ(t.lines[0].others[0], "Loch, no");
    EXPECT_EQ(t.lines[1].death, 2001.0);
    EXPECT_EQ(t.lines[1].father, "A");
    EXPECT_EQ(t.lines[1].others[0], ""); // a short row: the field is missing
}

TEST_F(LifeTableTest, SemicolonSeparated) {
    const LifeTable t = read(table("id;sex;birth\nA;F;1990\n"));
    ASSERT_EQ(t.lines.size(), 1u);
    EXPECT_EQ(t.lines[0].sex, 'F');
    EXPECT_EQ(t.lines[0].birth, 1990.0);
}

TEST_F(LifeTableTest, TablesThatStopTheRun) {
    const struct {
        const char* contents;
        const char* message;
    } cases[] = {
        {"", "no header line"},
        {"name,sex\nA,F\n", "line 1: no id column in the header (2 columns, the first \"name\")"},
        {"id,sex,Sex\nA,F,F\n", "line 1: the header names the column \"Sex\" twice"},
        {"id,sex\nA,F\nB,M,x\n", "line 3: 3 fields, but the header names 2 columns"},
        {"id,sex\nA,F\n,M\n", "line 3: no identifier in the id column"},
        {"id,sex\nA,F\nB,M\nA,M\n", ": \"A\" at lines 2 and 4"}, // a duplicate identifier
    };
    for (const auto& c : cases) {
        const std::string name = table(c.contents);
        try {
            read(name);
            // Reached only if read() did not throw; the failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "no stop for " << c.contents;
        } catch (const Error& a) {
            EXPECT_NE(std::string(a.what()).find(name), std::string::npos) << a.what();
            EXPECT_NE(std::string(a.what()).find(c.message), std::string::npos) << a.what();
            EXPECT_EQ(a.status(), 1);
        }
    }
}

} // namespace
