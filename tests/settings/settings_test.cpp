// The parameter reader, the field readers and the survey of the input table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "common.h"
#include "common/text_fields.h"
#include "input/table_survey.h"
#include "output/result_files.h"
#include "settings/settings.h"

using namespace parentage;

namespace {

// Adds nothing to its base; the name groups the tests. The bodies share three inherited members:
// settings is filled or checked, messages is handed to the code under test, and said is where its
// text turns up afterwards. Tests clear said by assigning to it in place, so messages must go on
// writing into that same object.
class Config : public SettingsTable {};

// ---- parameter file ----

struct param_cases {
    const char* name;
    const char* text;
    // Called after the text has been read without any error, so it only has to look at the values
    // that the entries left behind.
    std::function<void(const Settings&)> checked;
};

TEST_F(Config, ParameterFileEntries) {
    // Each text is a whole parameter file. An entry starts at a "#" and may sit on the same line
    // as others; anything outside an entry is passed over. The cases expect values that differ
    // from the defaults wherever an entry should take effect, so a reader that skipped the entry
    // would fail.
    const param_cases table[] = {
        {"plain", "#nb_loci=12\n",
         [](const Settings& settings) { EXPECT_EQ(settings.locus_count, 12); }},
        {"blanks around =", "#nb_loci = 12\n#pop_size= 30",
         [](const Settings& settings) {
             EXPECT_EQ(settings.locus_count, 12);
             EXPECT_EQ(settings.population_size, 30);
         }},
        {"CRLF line ends", "#nb_loci=12\r\n#input=data.txt\r\n#missing_data=-9\r\n",
         [](const Settings& settings) {
             // A carriage return must not stay at the end of a value: "data.txt" followed by one
             // would name another file, and "-9" with one would match no field of the table.
             EXPECT_EQ(settings.locus_count, 12);
             EXPECT_EQ(settings.input, "data.txt");
             EXPECT_EQ(settings.missing_code, "-9");
         }},
        {"a blank ends a text", "#input = my file.txt\n",
         [](const Settings& settings) { EXPECT_EQ(settings.input, "my"); }},
        {"file names are kept whole",
         "#input=a_table_name_longer_than_sixteen.txt\n#father=results/fathers_of_2023.txt",
         [](const Settings& settings) {
             // Both names are longer than sixteen characters, and the second holds a directory, so
             // neither a length limit nor the "/" may cut them. The missing code in the next case
             // does have a limit, of 8 characters.
             EXPECT_EQ(settings.input, "a_table_name_longer_than_sixteen.txt");
             EXPECT_EQ(settings.father_file, "results/fathers_of_2023.txt");
         }},
        {"missing code cut to 8", "#missing_data=unknown_value",
         [](const Settings& settings) { EXPECT_EQ(settings.missing_code, "unknown_"); }},
        {"missing code NA", "#missing_data=NA",
         [](const Settings& settings) { EXPECT_EQ(settings.missing_code, "NA"); }},
        {"separator esp", "#separator=esp",
         [](const Settings& settings) { EXPECT_EQ(settings.separator, ' '); }},
        {"separator tab", "#separator=esp\n#separator=tab",
         [](const Settings& settings) { EXPECT_EQ(settings.separator, '\t'); }},
        {"separator ;", "#separator=;",
         [](const Settings& settings) { EXPECT_EQ(settings.separator, ';'); }},
        {"separator comma is its first letter", "#separator=comma",
         [](const Settings& settings) { EXPECT_EQ(settings.separator, 'c'); }},
        {"empty separator", "#separator=\n#nb_loci=3",
         [](const Settings& settings) {
             // An empty value gives the null character and must end at its own line: if the reader
             // looked further for a separator it would take the "#" of the next entry, and nb_loci
             // would not become 3.
             EXPECT_EQ(settings.separator, '\0');
             EXPECT_EQ(settings.locus_count, 3);
         }},
        {"no # changes nothing", "nb_loci=12\npop_size=3\n",
         [](const Settings& settings) {
             // 50 and 1000 are the defaults. They show that nothing was read only because settings
             // is reset before each case; the case before this one leaves nb_loci at 3.
             EXPECT_EQ(settings.locus_count, 50);
             EXPECT_EQ(settings.population_size, 1000);
         }},
        {"later entry wins, comments ignored",
         "first try\n#nb_loci=5 five loci\n#nb_loci=7 then seven\n",
         [](const Settings& settings) { EXPECT_EQ(settings.locus_count, 7); }},
        {"last entry without line end", "#error_rate=0.05",
         [](const Settings& settings) { EXPECT_DOUBLE_EQ(settings.error_rate, 0.05); }},
        {"reals and ints", "#age_dif_F=2.5\n#age_dif2_M=-1\n#max_incomp=-1\n#sampling_rate=0.8",
         [](const Settings& settings) {
             // The F keywords fill the mother fields and the M keywords the father fields.
             // Negative values pass through the reader unchanged, since ranges are the business of
             // check_values.
             EXPECT_DOUBLE_EQ(settings.mother_min_age, 2.5);
             EXPECT_DOUBLE_EQ(settings.father_min_survival, -1.0);
             EXPECT_EQ(settings.max_incompatible, -1);
             EXPECT_DOUBLE_EQ(settings.sampling_rate, 0.8);
         }},
        {"every keyword",
         "#input=i #pair=p #without=w #mother=m #father=f #missing_data=x "
         "#nb_loci=1 #pop_size=2 #header=0 #separator=; #sexe_col=3 "
         "#birth_col=2 #death_col=0 #mother_col=4 #father_col=5 #nb_other_col=6 "
         "#age_dif_M=1 #age_dif_F=2 #age_dif2_M=3 #age_dif2_F=4 #max_incomp=7 "
         "#max_missing=8 #silence=9 #cal_prob=0 #error_rate=0.5 "
         "#sampling_rate=0.25",
         [](const Settings& settings) {
             // Joining the texts checks six fields at once: each has its own letter, so two
             // keywords filling each other's field would change the order of "ipwmfx".
             EXPECT_EQ(settings.input + settings.pair_file + settings.without_file +
                           settings.mother_file + settings.father_file + settings.missing_code,
                       "ipwmfx");
             EXPECT_EQ(settings.locus_count, 1);
             EXPECT_EQ(settings.population_size, 2);
             EXPECT_EQ(settings.header, 0);
             EXPECT_EQ(settings.separator, ';');
             // Each column number gets its own decimal digit: 3 for sex, 2 for birth, 0 for death,
             // 4 for mother and 5 for father make 32045. Swapped columns would give another
             // number.
             EXPECT_EQ(settings.sex_column * 10000 + settings.birth_column * 1000 +
                           settings.death_column * 100 + settings.mother_column * 10 +
                           settings.father_column,
                       32045);
             EXPECT_EQ(settings.other_columns, 6);
             // The same packing with the lowest digit first: 1 + 10*2 + 100*3 + 1000*4 = 4321. The
             // values are small whole numbers, so comparing the doubles exactly is sound.
             EXPECT_EQ(settings.father_min_age + 10 * settings.mother_min_age +
                           100 * settings.father_min_survival + 1000 * settings.mother_min_survival,
                       4321);
             EXPECT_EQ(settings.max_incompatible, 7);
             EXPECT_EQ(settings.max_missing, 8);
             // Some keywords do not resemble their field: silence fills quiet, and cal_prob fills
             // likelihoods.
             EXPECT_EQ(settings.quiet, 9);
             EXPECT_EQ(settings.likelihoods, 0);
             EXPECT_DOUBLE_EQ(settings.error_rate, 0.5);
             EXPECT_DOUBLE_EQ(settings.sampling_rate, 0.25);
         }},
    };
    for (const param_cases& c : table) {
        SCOPED_TRACE(c.name);
        // Entries change only the fields they name, so without a fresh object the values of one
        // case would show up in the next. The messages are cleared for the same reason.
        settings = Settings();
        said = KeptMessages();
        std::istringstream file(c.text);
        read_param(settings, file, "param.txt", messages);
        EXPECT_EQ(said.errors, "");
        c.checked(settings);
    }
}

// A near miss gets a suggestion, and a tie names every candidate: age_dif_X is one letter away
// from both age_dif_F and age_dif_M. A word close to no keyword, such as "pop", is sent to the
// README instead. A difference in case alone counts as a near miss, not as a match.
TEST_F(Config, UnknownKeywordsAreNamed) {
    const struct {
        const char* text;
        // The text between the "param.txt: " prefix and the final line end, which the loop adds. A
        // case with two unknown keywords therefore has to spell out the prefix of its second
        // message itself.
        const char* error;
    } table[] = {
        {"#NB_LOCI=12", "unknown keyword \"NB_LOCI\", entry ignored; did you mean nb_loci?"},
        {"#max_incompat=2", "unknown keyword \"max_incompat\", entry ignored; did you mean "
                            "max_incomp?"},
        {"#sampling_rtae=0.5", "unknown keyword \"sampling_rtae\", entry ignored; did you mean "
                               "sampling_rate?"},
        {"#age_dif_X=1", "unknown keyword \"age_dif_X\", entry ignored; did you mean age_dif_F "
                         "or age_dif_M?"},
        {"#nb_loc=1 #pop=3", "unknown keyword \"nb_loc\", entry ignored; did you mean nb_loci?\n"
                             "\nparam.txt: unknown keyword \"pop\", entry ignored (the keywords "
                             "are listed in the README)"},
        {"#nb_loci_and_more_words=1", "unknown keyword \"nb_loci_and_more\", entry ignored (the "
                                      "keywords are listed in the README)"},
        {"a comment # in it\n", "unknown keyword \"in\", entry ignored (the keywords are listed in "
                                "the README)"},
        {"a comment #\n", "a \"#\" without a keyword, ignored; every \"#\" starts an entry, so "
                          "comments must not hold one"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.text);
        settings = Settings();
        said = KeptMessages();
        std::istringstream file(c.text);
        read_param(settings, file, "param.txt", messages);
        EXPECT_EQ(said.errors, std::string("\nparam.txt: ") + c.error + "\n");
        // 50 and 10 are the defaults of nb_loci and max_incomp: a suggested keyword is only named
        // in the message, and its value is never applied.
        EXPECT_EQ(settings.locus_count, 50); // the entry is ignored
        EXPECT_EQ(settings.max_incompatible, 10);
    }
    // Keywords outside the tables of numbers and names are known too.
    std::istringstream file("#threads=2 #missing_data=? #separator=tab");
    // The loop left its last error in said; without clearing it, the check for no error would fail
    // whatever this file gives.
    said = KeptMessages();
    read_param(settings, file, "param.txt", messages);
    EXPECT_EQ(said.errors, "");
}

// Bad and good entries alternate, so the reader has to recover twice: "abc" leaves 50, 30 is
// taken, "x" leaves 0.01, and 2 is taken. These messages have a blank before the colon, unlike
// those for unknown keywords.
TEST_F(Config, UnreadableNumberWarnsAndKeepsReading) {
    std::istringstream file("#nb_loci=abc\n#pop_size=30\n#error_rate=x\n#max_incomp=2\n");
    read_param(settings, file, "param.txt", messages);
    EXPECT_EQ(said.errors, "\nparam.txt : unreadable value for nb_loci, previous value kept\n"
                           "\nparam.txt : unreadable value for error_rate, previous value kept\n");
    EXPECT_EQ(settings.locus_count, 50);
    EXPECT_EQ(settings.population_size, 30);
    EXPECT_DOUBLE_EQ(settings.error_rate, 0.01);
    EXPECT_EQ(settings.max_incompatible, 2);
}

// 99999999999 does not fit a 32-bit int, whose largest value is 2147483647. The default of 1000
// must stay, not a value clamped to that limit, and the header entry behind it must still be read.
TEST_F(Config, OutOfRangeIntegerKeepsValue) {
    std::istringstream file("#pop_size=99999999999\n#header=0");
    read_param(settings, file, "param.txt", messages);
    EXPECT_NE(said.errors, "");
    EXPECT_EQ(settings.population_size, 1000);
    EXPECT_EQ(settings.header, 0);
}

// ---- field readers ----

TEST_F(Config, FieldReaders) {
    std::istringstream a("ab cd\tnext");
    // read_word stops at the first blank but still consumes the field up to its separator. If "
    // cd" were left in the stream, the second call would return "cd" instead of "next".
    EXPECT_EQ(read_word(a, '\t', 16), "ab");
    EXPECT_EQ(read_word(a, '\t', 16), "next");
    std::istringstream b("  ab cd \tnext");
    // read_table_field drops the blanks before the text and keeps those inside and after it, so "
    // ab cd " becomes "ab cd " with its last blank.
    EXPECT_EQ(read_table_field(b, '\t', 16), "ab cd ");
    EXPECT_EQ(read_table_field(b, '\t', 16), "next");
    // cut to the limit, the rest of the field discarded
    std::istringstream c("abcdefghijk\tz");
    EXPECT_EQ(read_table_field(c, '\t', 8), "abcdefgh");
    EXPECT_EQ(read_table_field(c, '\t', 8), "z");
    // two TABs give an empty field; a line end ends the field and is consumed
    std::istringstream d("x\t\ty\nz\r\nw");
    EXPECT_EQ(read_table_field(d, '\t', 8), "x");
    EXPECT_EQ(read_table_field(d, '\t', 8), "");
    EXPECT_EQ(read_table_field(d, '\t', 8), "y");
    EXPECT_EQ(read_table_field(d, '\t', 8), "z");
    EXPECT_EQ(read_table_field(d, '\t', 8), "w");
    // Reading past the end gives an empty field rather than the last one again, so a caller cannot
    // tell an empty field from the end of the file by the text alone.
    EXPECT_EQ(read_table_field(d, '\t', 8), "");
    // blank separator: runs of blanks separate once
    std::istringstream e("a   b\tc  d");
    EXPECT_EQ(read_table_field(e, ' ', 8), "a");
    // With a blank as separator a TAB is an ordinary character, which is why "b" and "c" stay in
    // one field here.
    EXPECT_EQ(read_table_field(e, ' ', 8), "b\tc");
    EXPECT_EQ(read_table_field(e, ' ', 8), "d");
}

// read_field also reports what ended the field, which the text cannot show. It must replace the
// contents of field, not append: after "a", the second call leaves "b" and not "ab". The CRLF
// counts as one line end, and the last field ends with the file.
TEST_F(Config, FieldEnds) {
    std::string field;
    std::istringstream s("a\tb\r\nc");
    EXPECT_EQ(read_field(*s.rdbuf(), '\t', 8, false, field), FieldEnd::separator);
    EXPECT_EQ(read_field(*s.rdbuf(), '\t', 8, false, field), FieldEnd::line);
    EXPECT_EQ(field, "b");
    EXPECT_EQ(read_field(*s.rdbuf(), '\t', 8, false, field), FieldEnd::end_of_file);
    EXPECT_EQ(field, "c");
}

// ---- survey ----

class Survey : public Config {
  protected:
    // Also called from inside test bodies: assigning Settings() wipes the five file names, and
    // this puts them back. It can run again while the directory exists, since create_directories
    // accepts one that is already there.
    void SetUp() override {
        Config::SetUp();
        // The process number keeps test programs running at the same time out of each other's
        // files; TearDown deletes the whole directory.
        dir_ = std::filesystem::path(PARENTAGE_WORK) /
               ("parentage-survey-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        settings.input = (dir_ / "input.txt").string();
        settings.pair_file = (dir_ / "pair.txt").string();
        settings.without_file = (dir_ / "without.txt").string();
        settings.mother_file = (dir_ / "mother.txt").string();
        settings.father_file = (dir_ / "father.txt").string();
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        Config::TearDown();
    }
    // Binary mode keeps the line ends exactly as the test wrote them, which the CRLF cases depend
    // on. The temporary stream closes at the end of the statement, so the file is complete before
    // the survey opens it. The text goes to whatever settings.input names at that moment.
    void table(const std::string& text) { std::ofstream(settings.input, std::ios::binary) << text; }
    // Runs the survey; returns standard output + "|" + standard error.
    std::string survey() {
        // Cleared first so that the returned text comes from this call alone. If the survey
        // throws, nothing is returned, but said still holds what was written before the stop.
        said = KeptMessages();
        InputCopies copies;
        layout = survey_table(settings, copies, messages);
        return said.output + "|" + said.errors;
    }
    // The checks a run makes on its settings, then the survey.
    void checked_survey() {
        // The order decides which message a test sees when settings have several faults: the first
        // check that throws hides the later ones, and the table is opened only once all three have
        // passed.
        check_values(settings);
        check_names(settings, {{settings.input, "input table"}});
        check_combinations(settings);
        survey();
    }
    // A header, then 20-character CRLF rows and a last line placed so that
    // its CR is the last character of the first mebibyte after the header
    // and its LF the first of the next; the last line holds `end` before its
    // CR, and a row follows.
    static std::string at_block_end(const std::string& end) {
        const std::string rank = "id\t1\t2\t3\t4\t5\t6\t7\t8\r\n"; // 20 characters
        // Offset of the last character of a block of 1048576, counted from the end of the header
        // line, which is why "h\n" is put in front only at the end. The loop below stops with 40
        // to 59 characters still free, so the unsigned length of the filler cannot wrap below
        // zero.
        const std::size_t cr = (std::size_t{1} << 20) - 1;
        std::string t;
        while (t.size() + rank.size() + 40 <= cr) t += rank;
        // Filler rows of the length left, then the last line.
        std::string rest(cr - t.size() - end.size() - 2, 'y');
        // With "x": 52426 full rows take 1048520 characters, the filler 52 and its CRLF 2, so "x"
        // is at 1048574 and its CR at 1048575. Filler, "x" and the closing row bring the count to
        // 52429. With an empty end the line is empty and not counted, which gives 52428.
        t += rest + "\r\n" + end + "\r\n" + rank;
        EXPECT_EQ(t.find('\r', cr - end.size()), cr);
        return "h\n" + t;
    }
    // A row of `n` columns: id, then the numbers 1.. n-1.
    static std::string line(int n, char sep = '\t', const char* end = "\n") {
        std::string l = "id";
        // Adding a char to a std::string gives text; with two plain numbers the same sign would
        // add character codes.
        for (int c = 1; c < n; ++c) l += sep + std::to_string(c);
        return l + end;
    }
    std::filesystem::path dir_;
    // Result of the last survey that returned. A survey that throws leaves the earlier layout
    // here.
    TableLayout layout;
};

// 24 TABs make 25 columns. The first 5 are leading columns, and the 20 left hold two per locus, so
// the 50 loci asked for come down to 10, and the 1000 individuals to the 30 rows present.
TEST_F(Survey, TwentyFourTabsDefaultParameters) {
    std::string t = "header\n";
    for (int r = 0; r < 30; ++r) t += line(25);
    table(t);
    EXPECT_EQ(survey(), "Using 10 loci\n|\nDetected number of columns=25\n"
                        "\nDetected population size=30\nUsing 30 individuals\n");
    EXPECT_EQ(layout.first_row_columns, 25);
    EXPECT_EQ(layout.leading_columns, 5);
    EXPECT_EQ(settings.population_size, 30);
    EXPECT_EQ(settings.locus_count, 10);
    // The values are column numbers counted from 1, with the id in column 1; 0 marks a role the
    // table has no column for.
    const int roles[5] = {2, 3, 4, 5, 0};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(layout.column_roles[c], roles[c]);
}

// 9 columns are 5 leading ones and 2 loci of two columns, and the last row counts although it has
// no line end. Settings that agree with the table must leave both streams empty.
TEST_F(Survey, MatchingTableGivesNoMessage) {
    settings.locus_count = 2;
    settings.population_size = 3;
    table("h\n" + line(9) + line(9) + line(9, '\t', ""));
    EXPECT_EQ(survey(), "|");
    EXPECT_EQ(settings.population_size, 3);
    EXPECT_EQ(settings.locus_count, 2);
}

TEST_F(Survey, RowCounts) {
    struct {
        const char* name;
        int header;
        std::string text;
        int lines;
        // Set only where the first data row is missing; the other cases start with a row of 9
        // columns.
        int columns = 9;
    } const table_cases[] = {
        {"header 0 counts every line", 0, line(9) + line(9), 2},
        {"any non-zero header is one line", 2, "h\n" + line(9) + line(9), 2},
        {"last row without line end", 1, "h\n" + line(9) + line(9, '\t', ""), 2},
        {"only row without line end", 1, "h\n" + line(9, '\t', ""), 1},
        {"trailing empty lines", 1, "h\n" + line(9) + "\n\n\n", 1},
        {"empty lines inside", 1, "h\n" + line(9) + "\n\n" + line(9) + "\nx\n" + line(9), 4},
        {"CRLF", 1, "h\r\n" + line(9, '\t', "\r\n") + "\r\n" + line(9, '\t', "\r\n"), 2},
        {"header only", 1, "h\n", 0, 1},
        {"empty file", 1, "", 0, 1},
        {"CR at the very end ends the row", 1, "h\n" + line(9) + line(9, '\t', "\r"), 2},
        {"a lone CR at the very end is an empty line", 1, "h\n" + line(9) + "\r", 1},
        {"CR CR LF: a line of one character", 1, "h\n" + line(9) + "\r\r\n", 2},
        {"a CR inside a line is a character", 1, "h\n" + line(9) + "\rx\n\r\n", 2},
        // The lines are counted a mebibyte at a time: a CRLF split by the
        // end of a block, after a row and alone on its line.
        {"CRLF across blocks after a row", 1, at_block_end("x"), 52429},
        {"CRLF across blocks alone", 1, at_block_end(""), 52428},
    };
    for (const auto& c : table_cases) {
        SCOPED_TRACE(c.name);
        settings = Settings();
        // Each round needs the file names restored after the reset, and the directory created
        // again after the TearDown of the round before.
        SetUp();
        settings.header = c.header;
        settings.locus_count = 2;
        // More than the 52429 rows of the largest case. The survey lowers this setting to the rows
        // it finds but does not raise it, so a smaller value would hide the count.
        settings.population_size = 100000;
        table(c.text);
        survey();
        EXPECT_EQ(settings.population_size, c.lines);
        EXPECT_EQ(layout.first_row_columns, c.columns);
        TearDown();
    }
}

// A trailing TAB opens one more, empty column, and so does a doubled semicolon. Blanks differ: a
// run counts once, and those at either end of the line add no column, so "  a   b  c " has 3.
TEST_F(Survey, ColumnCounts) {
    struct {
        const char* name;
        char sep;
        std::string line;
        int columns;
    } const table_cases[] = {
        {"CRLF same as LF", '\t', line(9, '\t', "\r\n"), 9},
        {"trailing TAB is a column", '\t', "a\tb\t\n", 3},
        {"blank runs separate once", ' ', "  a   b  c \r\n", 3},
        {"semicolon", ';', "a;b;;d\n", 4},
    };
    for (const auto& c : table_cases) {
        SCOPED_TRACE(c.name);
        settings = Settings();
        SetUp();
        settings.locus_count = 0; // dates only: rows this narrow hold no genotype
        settings.separator = c.sep;
        table("h\n" + c.line);
        survey();
        EXPECT_EQ(layout.first_row_columns, c.columns);
        TearDown();
    }
}

// Column 6 for the father fills the fifth role and widens the leading block to 6. Setting the
// mother column to 0 empties the fourth role, and the block shrinks to 4, the highest column still
// in use.
TEST_F(Survey, RoleTables) {
    table("h\n" + line(12));
    settings.father_column = 6;
    survey();
    EXPECT_EQ(layout.leading_columns, 6);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(layout.column_roles[c], c + 2);

    settings = Settings();
    SetUp();
    table("h\n" + line(12));
    settings.mother_column = 0;
    survey();
    EXPECT_EQ(layout.leading_columns, 4);
    EXPECT_EQ(layout.column_roles[3], 0);
}

// One column against 5 leading and 20 other ones would make the differences negative; loci,
// individuals and other columns all have to stop at 0.
TEST_F(Survey, LowersNeverBelowZero) {
    settings.other_columns = 20;
    table("h\n");
    EXPECT_EQ(survey(), "Using 0 loci\n|\nDetected number of columns=1\n"
                        "\nDetected population size=0\nUsing 0 individuals\n"
                        "Using 0 other columns\n");
    EXPECT_EQ(settings.population_size, 0);
    EXPECT_EQ(settings.locus_count, 0);
    EXPECT_EQ(settings.other_columns, 0);
}

TEST_F(Survey, SettingsThatCutTheTableAreNamed) {
    settings.locus_count = 2;
    settings.population_size = 2;
    // 11 columns less 5 leave 6, so 3 loci against the 2 asked for. The columns are counted on the
    // first row, so the 12 of the last row do not matter. Settings below what the table holds are
    // kept, and the message names the value that would use it all.
    table("h\n" + line(11) + line(11) + line(12)); // 3 loci, 3 rows
    const std::string t = settings.input;
    EXPECT_EQ(survey(), "|\nDetected number of columns=11\n"
                        "Only 2 of the 3 loci of " +
                            t +
                            " are used; set #nb_loci=3 to use them all\n"
                            "\nDetected population size=3\n"
                            "Only the first 2 of the 3 rows of " +
                            t + " are read; set #pop_size=3 to read them all\n");
    EXPECT_EQ(settings.locus_count, 2);
    EXPECT_EQ(settings.population_size, 2);
    // One column more than the loci asked for is no locus more.
    settings = Settings();
    SetUp();
    settings.locus_count = 2;
    settings.population_size = 1;
    // 10 columns less 5 leave 5: two loci and one odd column, so the column count is reported but
    // no unused locus.
    table("h\n" + line(10));
    EXPECT_EQ(survey(), "|\nDetected number of columns=10\n");
}

// A locus takes two columns, so 6 columns, with the genotype starting at column 6, hold none,
// while 7 hold one and the run goes on. The stop needs both a data row and loci asked for: a table
// without rows, or nb_loci at 0, passes.
TEST_F(Survey, NoGenotypeColumnsStops) {
    struct {
        const char* name;
        char sep;
        int loci;
        std::string text;
        const char* error; // nullptr: the run goes on
    } const table_cases[] = {
        {"wrong separator", ';', 50, "h\n" + line(9), "1 column with the separator \";\""},
        {"blanks on a TAB table", ' ', 2, "h\n" + line(9),
         "1 column with the separator esp (blanks)"},
        {"one genotype column", '\t', 1, "h\n" + line(6), "6 columns with the separator tab"},
        {"dates only", ';', 0, "h\n" + line(9), nullptr},
        {"no data row", ';', 50, "h\n", nullptr},
        {"two genotype columns", '\t', 50, "h\n" + line(7), nullptr},
    };
    for (const auto& c : table_cases) {
        SCOPED_TRACE(c.name);
        settings = Settings();
        SetUp();
        settings.separator = c.sep;
        settings.locus_count = c.loci;
        table(c.text);
        std::string stopped = "no stop";
        try {
            survey();
        } catch (const Error& a) {
            EXPECT_EQ(a.status(), 1);
            stopped = a.what();
        }
        // Read from said because a survey that throws returns no text.
        const std::string out = said.output;
        if (c.error == nullptr) {
            EXPECT_EQ(stopped, "no stop");
            continue;
        }
        EXPECT_EQ(out, ""); // no "Using 0 loci"
        // Searching backwards from position 0 can only match at the start, so this tests the
        // beginning of the message and leaves its ending free.
        EXPECT_EQ(stopped.rfind("\nNo genotype columns in " + settings.input +
                                    ": its first data row has " + c.error +
                                    ", and the genotype would start at column 6. The run "
                                    "stops: set #separator to the table's separator",
                                0),
                  0u)
            << stopped;
    }
}

TEST_F(Survey, FailuresStopTheRun) {
    // Builds a valid table and settings, lets the rule spoil them, and returns the error text. The
    // rule has to come last: the reset would undo its changes, and table() writes to
    // settings.input, which some rules point at a directory or a missing path.
    const auto message = [&](const std::function<void()>& rule) {
        settings = Settings();
        SetUp();
        table("h\n" + line(9));
        rule();
        std::string result = "no stop";
        try {
            checked_survey();
        } catch (const Error& a) {
            EXPECT_EQ(a.status(), 1);
            result = a.what();
        }
        return result;
    };
    EXPECT_EQ(message([&] { settings.input = "/nonexistent/input.txt"; }),
              "\nCouln't open input file\n/nonexistent/input.txt: No such file or directory\n");
    EXPECT_EQ(message([&] { settings.input = dir_.string(); }),
              "\nCouln't open input file\n" + dir_.string() + ": Is a directory\n");
    EXPECT_EQ(message([&] { settings.sex_column = 7; }), "\nBad list of columns\n");
    EXPECT_EQ(message([&] { settings.birth_column = 1; }), "\nBad list of columns\n");
    // Both faults arrive in one error, so check_values goes through its settings before it stops
    // instead of giving up at the first. The sampling rate excludes 0, while the error rate
    // accepts it.
    EXPECT_EQ(message([&] {
                  settings.locus_count = -1;
                  settings.sampling_rate = 0;
              }),
              "\nBad value for nb_loci: -1 (it must be 0 or more)\n"
              "\nBad value for sampling_rate: 0 (it must be above 0 and at most 1)\n");
    EXPECT_EQ(message([&] { settings.population_size = -5; }),
              "\nBad value for pop_size: -5 (it must be 1 or more)\n");
    EXPECT_EQ(message([&] { settings.other_columns = -1; }),
              "\nBad value for nb_other_col: -1 (it must be 0 or more)\n");
    EXPECT_EQ(message([&] { settings.error_rate = 1.5; }),
              "\nBad value for error_rate: 1.5 (it must be from 0 to 1)\n");
    EXPECT_EQ(message([&] { settings.sampling_rate = 1.01; }),
              "\nBad value for sampling_rate: 1.01 (it must be above 0 and at most 1)\n");
    // a result file naming the input table or another result file
    const std::string table_name = (dir_ / "input.txt").string();
    EXPECT_EQ(message([&] { settings.pair_file = settings.input; }),
              "\nResult file " + table_name + " is the same file as the input table " + table_name +
                  "\n");
    // param.txt is not in the list given to check_names, yet the clash is found, and in spite of
    // the leading "./".
    EXPECT_EQ(message([&] { settings.without_file = "./param.txt"; }),
              "\nResult file ./param.txt is the same file as the parameter file param.txt\n");
    // The same path with an extra "." in it: plain comparison of the texts would take the two for
    // different files.
    const std::string other = (dir_ / "." / "pair.txt").string();
    EXPECT_EQ(message([&] { settings.father_file = other; }),
              "\nResult file " + other + " is the same file as result file " +
                  (dir_ / "pair.txt").string() + "\n");
    // The control: with nothing spoiled the run passes every check, so the stops above come from
    // their rules and not from the shared set-up.
    EXPECT_EQ(message([&] {}), "no stop");
}

} // namespace
