// The command line, the help built from the settings table, and the README's
// table of keywords, which must be that same table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cli/options.h"
#include "common.h"
#include "settings/settings.h"

using namespace parentage;

namespace {

// Runs parse_command_line, help() and the settings table against each other and against fixed
// expected texts. The parser turns arguments into flags, a folder, a parameter file or entries. An
// entry pairs a row of the settings table with a value text, so the fixture's settings stay
// untouched until read_value is called on it. Two tests walk through tables of command lines,
// accepted and refused; the others compare the rows' rules and default texts with a fresh
// Settings, the help and the README.
class Cli : public SettingsTable {};

// The entries of a command line as "key=value ...".
std::string entries(const CommandLine& c) {
    std::string t;
    for (const CommandLine::Entry& e : c.entries) {
        if (!t.empty()) t += ' ';
        // The key comes from the table row the entry points to, so options with a short form show
        // up under their keyword: -t 4 gives threads=4 and -q gives silence=1.
        t += e.r->key;
        t += '=' + e.value;
    }
    return t;
}

TEST_F(Cli, ReadsOptions) {
    struct cases {
        std::vector<std::string> args;
        std::string parsed; // help, version, folder, param, entries, progress, summary
    };
    const auto read = [](const CommandLine& c) {
        // Indexed by the numeric value of the progress and summary choices, so the order must
        // follow the enumerators: 0 auto, 1 on, 2 off.
        const char* choice_[] = {"auto", "on", "off"};
        // Flattening the result into one string lets a single comparison cover all seven parts,
        // including those an option should have left alone.
        return std::string(c.help ? "help " : "") + (c.version ? "version " : "") +
               "C=" + c.folder + " p=" + c.param + " [" + entries(c) + "] " +
               choice_[static_cast<int>(c.progress)] + " " + choice_[static_cast<int>(c.summary)];
    };
    // A value may be joined or separate: -Cdata equals -C data. An entry is cut at its first
    // equals sign only, so input=a=b.txt gives the key input and the value a=b.txt. With --set the
    // value may be empty, as in loci=, or start with a minus sign.
    const cases table[] = {
        {{}, "C= p= [] auto auto"},
        {{"-h"}, "help C= p= [] auto auto"},
        {{"--help", "--version"}, "help version C= p= [] auto auto"},
        {{"-V"}, "version C= p= [] auto auto"},
        {{"-C", "data", "-p", "p.txt"}, "C=data p=p.txt [] auto auto"},
        {{"-Cdata", "--param=p.txt"}, "C=data p=p.txt [] auto auto"},
        {{"--param", "a", "--param", "b"}, "C= p=b [] auto auto"},
        // entries keep their order, later ones win when applied
        {{"-t", "4", "--set", "nb_loci=12", "-q", "--threads=2", "-t8"},
         "C= p= [threads=4 nb_loci=12 silence=1 threads=2 threads=8] auto auto"},
        {{"--loci", "m.tsv", "--set", "separator=;", "--set", "input=a=b.txt"},
         "C= p= [loci=m.tsv separator=; input=a=b.txt] auto auto"},
        {{"--set", "error_rate=0.05", "--set", "missing_data=-9", "--set", "loci="},
         "C= p= [error_rate=0.05 missing_data=-9 loci=] auto auto"},
        {{"--progress", "--no-summary"}, "C= p= [] on off"},
        {{"--no-progress", "--summary", "--progress"}, "C= p= [] on on"},
    };
    for (const cases& c : table) {
        std::string name;
        for (const std::string& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        EXPECT_EQ(read(parse_command_line(c.args)), c.parsed);
    }
}

// A refusal is an Error thrown by the parser itself: values are checked against their keyword's
// rule while parsing, before anything is applied.
TEST_F(Cli, RefusesWhatItCannotUse) {
    struct cases {
        std::vector<std::string> args;
        const char* message;
    };
    // Bounds differ by keyword: error_rate may be 0, sampling_rate may not. A text value must
    // survive being read back whole: my results.txt would stop at the space, and unknown_value
    // would keep only its first 8 characters. Short flags do not combine, so in -qV the V counts
    // as a value given to -q.
    const cases table[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--"}, "unknown option '--'"},
        {{"--hel"}, "unknown option '--hel'"}, // no abbreviations
        {{"run"}, "unexpected argument 'run'"},
        {{"-"}, "unexpected argument '-'"},
        {{"-qV"}, "option '-q' takes no value"},
        {{"--quiet=1"}, "option '--quiet' takes no value"},
        {{"-t"}, "option '-t' needs a value N"},
        {{"--set"}, "option '--set' needs a value KEY=VALUE"},
        {{"-C", ""}, "option '-C' needs a value DIR"},
        {{"--param="}, "option '--param' needs a value FILE"},
        {{"-t", "abc"}, "-t abc: bad value for threads: not a number"},
        {{"-t", "4x"}, "-t 4x: bad value for threads: not a number"},
        {{"--threads=-1"}, "--threads -1: bad value for threads: it must be 0 or more"},
        {{"--set", "nb_loci"}, "--set nb_loci: an entry is KEY=VALUE"},
        {{"--set", "max_incompat=2"}, "--set max_incompat=2: unknown keyword 'max_incompat'"},
        {{"--set", "NB_LOCI=2"}, "--set NB_LOCI=2: unknown keyword 'NB_LOCI'"},
        {{"--set", "error_rate=2"},
         "--set error_rate=2: bad value for error_rate: it must be from 0 to 1"},
        {{"--set", "sampling_rate=0"},
         "--set sampling_rate=0: bad value for sampling_rate: it must be above 0 and at most 1"},
        {{"--set", "pair=my results.txt"},
         "--set pair=my results.txt: bad value for pair: it would be read as 'my'"},
        {{"--set", "missing_data=unknown_value"},
         "--set missing_data=unknown_value: bad value for missing_data: it would be read as "
         "'unknown_'"},
        {{"--set", "separator=comma"},
         "--set separator=comma: bad value for separator: it must be tab, esp or a single "
         "character"},
        // the first bad argument is the one reported
        {{"-h", "--bad", "-t", "x"}, "unknown option '--bad'"},
    };
    for (const cases& c : table) {
        std::string name;
        for (const std::string& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        try {
            parse_command_line(c.args);
            // Reached only when nothing was thrown. It records the failure without leaving the
            // test, so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const Error& a) {
            EXPECT_EQ(a.status(), 2);
            EXPECT_EQ(a.what(), "parentage: " + std::string(c.message) + "\n");
        }
    }
}

// A command-line entry is read by its keyword's own rule: what the help
// promises for the parameter file holds for --set.
TEST_F(Cli, EntriesReadLikeTheFile) {
    const CommandLine c = parse_command_line(
        {"--set", "separator=esp", "--set", "age_dif2_M=-1.5", "-q", "--set", "input=t.txt"});
    for (const CommandLine::Entry& e : c.entries) {
        // A stream for each entry keeps the leftovers of one value from running into the next.
        std::istringstream s(e.value);
        EXPECT_TRUE(read_value(settings, *e.r, s));
    }
    // esp is the written form of a space. The quiet check below shows that -q takes the same route
    // as --set, as the entry silence=1.
    EXPECT_EQ(settings.separator, ' ');
    EXPECT_DOUBLE_EQ(settings.father_min_survival, -1.5);
    EXPECT_EQ(settings.quiet, 1);
    EXPECT_EQ(settings.input, "t.txt");
}

TEST_F(Cli, DefaultsAreTheTablesText) {
    // The defaults a run starts with are the table's texts, read by their
    // rules.
    for (const Setting& r : settings_table()) {
        Settings read;
        std::istringstream text(r.default_text);
        read_value(read, r, text);
        // Comparing the written forms lets one loop handle settings of different types.
        EXPECT_EQ(written_value(read, r), written_value(settings, r)) << r.key;
    }
    EXPECT_EQ(settings.input + settings.pair_file + settings.without_file + settings.mother_file +
                  settings.father_file,
              "input.txtpair.txtwithout.txtmother.txt"
              "father.txt");
    EXPECT_EQ(settings.loci_file, "");
    EXPECT_EQ(settings.missing_code, "?");
    EXPECT_EQ(settings.separator, '\t');
    EXPECT_EQ(settings.locus_count, 50);
    EXPECT_EQ(settings.population_size, 1000);
    EXPECT_EQ(settings.header, 1);
    // Packs five columns into one number, a decimal place each: 23450 stands for sex 2, birth 3,
    // death 4, mother 5 and father 0.
    EXPECT_EQ(settings.sex_column * 10000 + settings.birth_column * 1000 +
                  settings.death_column * 100 + settings.mother_column * 10 +
                  settings.father_column,
              23450);
    // Packed in the same way: 1010 stands for 1 thread and max_missing 1, with the others at 0.
    EXPECT_EQ(settings.other_columns + settings.max_incompatible * 100 + settings.max_missing * 10 +
                  settings.quiet + settings.threads * 1000,
              1010);
    EXPECT_EQ(settings.mother_min_age + settings.father_min_age + settings.mother_min_survival +
                  settings.father_min_survival,
              0.0);
    EXPECT_EQ(settings.likelihoods, 1);
    EXPECT_EQ(settings.error_rate, 0.01);
    EXPECT_EQ(settings.sampling_rate, 1.0);
    EXPECT_EQ(settings.param_file, "param.txt");
    // Compares addresses, so find_setting must return the row inside the table and not a copy. A
    // key present in two rows would fail here too, as one lookup cannot match both addresses.
    for (const Setting& r : settings_table()) EXPECT_EQ(find_setting(r.key), &r);
    // Keywords are case-sensitive.
    EXPECT_EQ(find_setting("Nb_loci"), nullptr);
}

TEST_F(Cli, HelpListsEveryKeyword) {
    const std::string a = help();
    // The newline and indent tie the match to the start of a row, and the final space ends the
    // default: a row showing 500 cannot pass for a default of 50.
    for (const Setting& r : settings_table())
        EXPECT_NE(a.find("\n  " + std::string(r.key) + "=" + r.default_text + " "),
                  std::string::npos)
            << r.key;
    for (const char* s : {"\n  0  ", "\n  1  ", "\n  2  ", "--set KEY=VALUE", "-t, --threads N"})
        EXPECT_NE(a.find(s), std::string::npos) << s;
    std::istringstream lines(a);
    // Holds each help line to 79 characters, so a long help text in the table has to be wrapped by
    // help().
    for (std::string l; std::getline(lines, l);) EXPECT_LE(l.size(), 79u) << l;
}

// The README's table of keywords is the settings table; when a row changes,
// paste the table this test prints.
TEST_F(Cli, ReadmeTableIsTheSettingsTable) {
    std::string expected = "| keyword | default | meaning |\n|---|---|---|\n";
    for (const Setting& r : settings_table()) {
        // A setting stored neither as int nor as double counts as text. Its default goes in
        // backquotes unless it is empty, since a pair of backquotes around nothing would not show
        // as code.
        const bool text = !std::holds_alternative<int Settings::*>(r.variable) &&
                          !std::holds_alternative<double Settings::*>(r.variable);
        const std::string d = r.default_text;
        expected += "| `" + std::string(r.key) + "` | " + (text && !d.empty() ? "`" + d + "`" : d) +
                    " | " + r.help + " |\n";
    }
    std::ifstream readme(PARENTAGE_README);
    ASSERT_TRUE(readme.is_open());
    std::string parsed, l;
    bool inside = false;
    while (std::getline(readme, l)) {
        // The header line switches copying on before the copy below, so it is kept as well. The
        // first empty line ends the table, and without the header parsed stays empty and the
        // comparison fails.
        if (l == "| keyword | default | meaning |") inside = true;
        if (inside && l.empty()) break;
        if (inside) parsed += l + "\n";
    }
    EXPECT_EQ(parsed, expected);
}

} // namespace
