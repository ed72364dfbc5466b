/*
 * Turns the command line into checked entries and choices, and later into settings. One table of
 * options drives both parsing and help: parse_command_line matches each argument to a row through
 * read_option, and checks values against the settings' own rules without changing any setting.
 * read_settings then reads the parameter file and applies the entries over it, so it has to be
 * called after parsing, and after any change of folder. A second table holds the subcommands,
 * which main looks up before it treats the arguments as a run.
 */
#include "cli/options.h"

#include <array>
#include <sstream>
#include <stdexcept>

#include <parentage/version.h>

#include "cli/commands.h"

namespace parentage {

namespace {

// What parse_command_line does with a matched row. Only keyword_value and fixed use the row's
// `key`; any_entry takes its keyword from the argument, and the others set a field of CommandLine
// directly.
enum class action {
    help,
    version,
    folder,
    param,
    any_entry,     // KEY=VALUE, any keyword
    keyword_value, // the value given, for the keyword of the option
    fixed,         // a fixed value for the keyword of the option
    progress_yes,
    progress_no,
    summary_yes,
    summary_no,
};

// One option. An option bound to a keyword is one row: `key` is the
// keyword, with the value given (action::keyword_value, `value` names it) or
// the value `fixed` (action::fixe).
struct option {
    // The 0 also tells form() to begin the help with the long name.
    char short_text;       // 0: no short form
    const char* long_name; // without "--"; nullptr: none
    // Decides the parsing as well as the help: non-null means a value is required, null means a
    // joined one is refused.
    const char* value;     // name of the value in the help; nullptr: takes none
    action what;
    // Has to be a keyword find_setting knows; known_keyword throws otherwise, but only when the
    // option is used.
    const char* key;
    const char* fixed;
    const char* help;
};

// The order here is the order in the help. A new option that only sets a keyword needs just a row:
// parsing, checking and help follow from it. Two rows may share a keyword, as --bfile and --bed
// do, but names and letters must be unique, since read_option keeps the last row that matches.
constexpr option options[] = {
    {'h', "help", nullptr, action::help, nullptr, nullptr, "print this help and exit"},
    {'V', "version", nullptr, action::version, nullptr, nullptr, "print the version and exit"},
    {'C', nullptr, "DIR", action::folder, nullptr, nullptr,
     "run in DIR (the files named below are then relative to it)"},
    {'p', "param", "FILE", action::param, nullptr, nullptr,
     "parameter file (default param.txt, read when it exists; FILE must exist)"},
    {0, "set", "KEY=VALUE", action::any_entry, nullptr, nullptr,
     "a parameter-file entry #KEY=VALUE, applied after the file; repeatable"},
    {'o', "out", "PREFIX", action::keyword_value, "out", nullptr,
     "name every result file PREFIX.NAME (PREFIX.pair.txt, ...) and write the log PREFIX.log; "
     "a PREFIX ending with / is a folder"},
    {0, "table", "FILE", action::keyword_value, "input", nullptr,
     "the input table (default input.txt)"},
    {0, "log", "FILE", action::keyword_value, "log", nullptr,
     "write the log of the run (command line, version, settings, messages, summary) to FILE"},
    {'t', "threads", "N", action::keyword_value, "threads", nullptr, "threads of the search"},
    {'q', "quiet", nullptr, action::fixed, "silence", "1", "no console line per pair"},
    {0, "loci", "FILE", action::keyword_value, "loci", nullptr, "write the marker summary to FILE"},
    {0, "assignments", "FILE", action::keyword_value, "assignments", nullptr,
     "write the assignments (one row per offspring) to FILE"},
    {0, "report", "FILE", action::keyword_value, "report", nullptr,
     "write the HTML report to FILE"},
    {0, "pedigree", "FILE", action::keyword_value, "pedigree", nullptr,
     "write the pedigree (id, dam, sire) to FILE"},
    {0, "simulate", "N", action::keyword_value, "simulate", nullptr,
     "offspring simulated for the confidence levels (0: none)"},
    {0, "shard", "K/N", action::keyword_value, "shard", nullptr,
     "score only block K of N of the offspring, into files named X.K.ext (with the "
     "assignments, the report or the pedigree: after parentage simulate)"},
    {0, "vcf", "FILE", action::keyword_value, "vcf", nullptr,
     "read the genotypes from a VCF or BCF file instead of the input table"},
    {0, "bfile", "PREFIX", action::keyword_value, "bed", nullptr,
     "read the genotypes from PREFIX.bed, PREFIX.bim and PREFIX.fam instead of the input table"},
    {0, "bed", "PREFIX", action::keyword_value, "bed", nullptr, "the same as --bfile"},
    {0, "life", "FILE", action::keyword_value, "life", nullptr,
     "life-history table beside --vcf or --bed"},
    {0, "progress", nullptr, action::progress_yes, nullptr, nullptr,
     "show the progress line even when standard error is not a terminal"},
    {0, "no-progress", nullptr, action::progress_no, nullptr, nullptr,
     "never show the progress line"},
    {0, "summary", nullptr, action::summary_yes, nullptr, nullptr,
     "write the run summary even when standard error is not a terminal"},
    {0, "no-summary", nullptr, action::summary_no, nullptr, nullptr, "never write the run summary"},
};

// Each function receives the arguments after the command's name and returns the exit status. The
// help text is wrapped by block(), so it carries no line breaks of its own.
constexpr std::array<Subcommand, 3> commands{{
    {"simulate", run_simulate,
     "the simulation alone: offspring simulated from the table, the rates by threshold written "
     "to #thresholds and the two confidence levels told, without the search; the options are "
     "those of a run"},
    {"merge", &run_merge,
     "put the result files of the N shards of a run (--shard K/N) back together, after "
     "checking that every shard finished"},
    {"convert", run_convert,
     "write the genotype files a run would read (--vcf or --bed, --life) as the equivalent "
     "input table, and the parameter-file lines that read it"},
}};

// Every refusal during parsing ends here, with status 2. Since it never returns, the callers use
// pointers they have just tested for null without an else.
[[noreturn]] void refuse(const std::string& message) {
    throw Error("parentage: " + message + "\n", 2);
}

// A miss is a mistake in the options table, not in what the user typed, hence a logic_error and
// not refuse(): it reaches main as a plain exception and gives status 1.
const Setting& known_keyword(const char* key) {
    const Setting* r = find_setting(key);
    if (r == nullptr) throw std::logic_error(std::string("option bound to no keyword: ") + key);
    return *r;
}

// The entry KEY=VALUE of `r`, or the command-line error.
CommandLine::Entry Entry(const Setting& r, const std::string& value, const std::string& given) {
    // The value is checked while parsing, so a bad one is reported before the parameter file is
    // read. `given` is the option as the user is shown it, such as "--threads x". The entry keeps
    // the address of `r`, which must therefore outlive the CommandLine.
    const std::string reason = refused_value(r, value);
    if (!reason.empty()) refuse(given + ": bad value for " + r.key + ": " + reason);
    return {&r, value};
}

// An argument read as an option: "--name", "--name=value", "-x", "-xvalue".
struct ParsedOption {
    // Stays null when no row matches; the caller then reports the error.
    const option* o = nullptr;
    std::string name;    // "--name" or "-x"
    // Kept apart from `value` because a joined value can be empty: "--log=" is joined with
    // nothing, while "--log" has its value in the next argument.
    bool joined = false; // a value came with it (after '=' or after the letter)
    std::string value;
};

// Splits and matches only; whether a value is allowed or missing is left to parse_command_line. A
// lone "-" or "--" fits neither form and comes back unmatched.
ParsedOption read_option(const std::string& arg) {
    ParsedOption l;
    if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
        // The first '=' ends the name, so "--set=loci=a.txt" gives "--set" and "loci=a.txt".
        // Without one, find returns npos and substr keeps the whole argument.
        const std::size_t equal = arg.find('=');
        l.name = arg.substr(0, equal);
        if (equal != std::string::npos) {
            l.joined = true;
            l.value = arg.substr(equal + 1);
        }
        // The comparison skips the two dashes and needs the whole name: "--thread" does not match
        // "threads".
        for (const option& o : options)
            if (o.long_name != nullptr && l.name.compare(2, std::string::npos, o.long_name) == 0)
                l.o = &o;
    } else if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-') {
        // One letter is the option and the rest its value: "-t8" is "-t" with "8", and "-t=8"
        // would give "=8". Letters can't be grouped: "-qh" is read as -q with the value "h", which
        // is then refused.
        l.name = arg.substr(0, 2);
        if (arg.size() > 2) {
            l.joined = true;
            l.value = arg.substr(2);
        }
        for (const option& o : options)
            if (o.short_text == arg[1]) l.o = &o;
    }
    return l;
}

// How the help names an option: "-t, --threads N".
std::string form(const option& o) {
    // With no short form the long name comes first, as in "--log FILE"; with no long name the
    // result is "-C DIR".
    std::string f;
    if (o.short_text != 0) f = std::string("-") + o.short_text;
    if (o.long_name != nullptr) f += (f.empty() ? "--" : ", --") + std::string(o.long_name);
    if (o.value != nullptr) f += std::string(" ") + o.value;
    return f;
}

// `text` in lines of at most 79 characters, the first after `head` padded
// to `indent` columns, the others indented by `indent`.
std::string block(const std::string& head, std::size_t indent, const std::string& text) {
    std::string output = "  " + head;
    std::size_t column = output.size();
    // At least one blank must separate the head from the text. With an indent of 24, a head of 21
    // characters ends at column 23 and fits; one of 22 gets a line of its own, and the text starts
    // on the next.
    if (column + 1 > indent) {
        output += "\n";
        column = 0;
    }
    std::size_t begin = 0;
    bool first = true;
    while (begin < text.size()) {
        std::size_t end = text.find(' ', begin);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(begin, end - begin);
        // The 1 is the blank before the word. From column 70 a word of 8 letters ends at 79 and
        // stays; one of 9 moves down. The first word of a line is not tested, so a word too long
        // for the width is still written whole, and the loop goes on.
        if (!first && column + 1 + word.size() > 79) {
            output += "\n";
            column = 0;
            first = true;
        }
        if (first) {
            // The subtraction is unsigned and can't wrap: at this point the column is either 0 or,
            // after the head, below the indent.
            output += std::string(indent - column, ' ');
            column = indent;
        } else {
            output += ' ';
            ++column;
        }
        output += word;
        column += word.size();
        first = false;
        // Steps over the blank; after the last word it passes the end of the text and stops the
        // loop.
        begin = end + 1;
    }
    return output + "\n";
}

} // namespace

// The span views a constant array with static storage, so it stays valid for the whole program.
std::span<const Subcommand> subcommands() {
    return commands;
}

// Null is an ordinary answer: main then takes the arguments as those of a run. Only the first
// argument is looked up, so in "parentage -q simulate" the word is refused as unexpected.
const Subcommand* find_command(const std::string& name) {
    for (const Subcommand& c : commands)
        if (name == c.name) return &c;
    return nullptr;
}

// The file is read first and the entries after it, in command line order, so that the options
// override the file and a later option an earlier one. Relative names are taken from the current
// folder, so a -C must have been carried out already.
void read_settings(const CommandLine& c, Settings& settings, Messages& messages) {
    // Empty can only mean that -p was not given, as the parser refuses an empty name. The default
    // file may be absent.
    if (c.param.empty())
        read_default_param_file(settings, messages);
    else
        read_param_file(settings, c.param, messages);
    // Each value read by its setting's own rule, as if it ended the
    // parameter file.
    for (const CommandLine::Entry& e : c.entries) {
        std::istringstream value(e.value);
        // Only a value that read_value accepts is noted as given.
        if (read_value(settings, *e.r, value)) note_given(settings, *e.r);
    }
}

// Reads every argument before returning and acts on none of them. Help and version only set flags,
// so an error after --help is still refused, and the caller decides what to do with the flags.
CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine c;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        ParsedOption l = read_option(arg);
        const option* o = l.o;
        if (o == nullptr) {
            if (arg.size() > 1 && arg[0] == '-') refuse("unknown option '" + arg + "'");
            refuse("unexpected argument '" + arg + "'");
        }
        // Covers "--quiet=1" and "-q1" alike.
        if (o->value == nullptr && l.joined) refuse("option '" + l.name + "' takes no value");
        if (o->value != nullptr && !l.joined) {
            // The next argument is consumed without looking at it: in "--log -q" the log is named
            // "-q". The increment makes the loop skip it.
            if (i + 1 == args.size()) refuse("option '" + l.name + "' needs a value " + o->value);
            l.value = args[++i];
        }
        const std::string& value = l.value;
        // A single form for messages however the value was attached: "--threads=8" and "--threads
        // 8" both give "--threads 8".
        const std::string given = o->value == nullptr ? l.name : l.name + " " + value;
        // These two are stored as plain strings in which empty means not given, so an empty value
        // would be silently ignored. The values of keywords are judged by refused_value instead.
        if ((o->what == action::folder || o->what == action::param) && value.empty())
            refuse("option '" + l.name + "' needs a value " + o->value);
        switch (o->what) {
        case action::help:
            c.help = true;
            break;
        case action::version:
            c.version = true;
            break;
        case action::folder:
            c.folder = value;
            break;
        case action::param:
            c.param = value;
            break;
        case action::any_entry: {
            // Only the first '=' separates, so the value may contain others.
            const std::size_t equal = value.find('=');
            if (equal == std::string::npos) refuse("--set " + value + ": an entry is KEY=VALUE");
            const std::string key = value.substr(0, equal);
            const Setting* r = find_setting(key);
            // An unknown keyword here is the user's error, so it is refused with status 2, unlike
            // the one in known_keyword.
            if (r == nullptr) refuse("--set " + value + ": unknown keyword '" + key + "'");
            c.entries.push_back(Entry(*r, value.substr(equal + 1), "--set " + value));
            break;
        }
        case action::keyword_value:
            c.entries.push_back(Entry(known_keyword(o->key), value, given));
            break;
        case action::fixed:
            // The value comes from the row: --quiet makes the entry silence=1, checked and applied
            // like any other.
            c.entries.push_back(Entry(known_keyword(o->key), o->fixed, given));
            break;
        // The pairs of opposite options write the same field, so the last one given wins.
        case action::progress_yes:
            c.progress = Choice::yes;
            break;
        case action::progress_no:
            c.progress = Choice::no;
            break;
        case action::summary_yes:
            c.summary = Choice::yes;
            break;
        case action::summary_no:
            c.summary = Choice::no;
            break;
        }
    }
    return c;
}

std::string usage() {
    return "Usage: parentage [OPTION]...\nTry 'parentage --help' for more information.\n";
}

// Shared by the help of a run and that of simulate. For a bound option it adds the keyword it
// sets, such as "(keyword threads)" or "(#silence=1)", so that the reader can find the matching
// parameter-file entry.
std::string options_help() {
    std::string a;
    for (const option& o : options) {
        std::string text = o.help;
        if (o.what == action::keyword_value)
            text += std::string(" (keyword ") + o.key + ")";
        else if (o.what == action::fixed)
            text += std::string(" (#") + o.key + "=" + o.fixed + ")";
        // The same column, 24, is used for commands and keywords in help(), which keeps the lists
        // aligned.
        a += block(form(o), 24, text);
    }
    return a;
}

std::string version_text() {
    // The htslib version is in the log (it follows the system's package).
    return std::string("parentage ") + version() + "\n" +
           (reads_vcf() ? "built with htslib: reads VCF and BCF files\n"
                        : "built without htslib: reads no VCF or BCF file\n");
}

std::string simulate_help() {
    return "Usage: parentage simulate [OPTION]...\n"
           "The simulation alone: offspring simulated from the table (#simulate of them),\n"
           "scored by the search and decided as the real ones are, the rates of decision\n"
           "and false decision by threshold written to #thresholds (rates.tsv), and the\n"
           "confidence levels of the mother, father and pair decisions told on standard\n"
           "error. No search of the table: every other result file is left as it was.\n"
           "\n"
           "Beside the thresholds it writes the levels in full (rates.tsv.levels), which\n"
           "the shards of a run with the assignments, the report or the pedigree read, so\n"
           "that every shard decides at the levels of the whole run:\n"
           "  parentage simulate OPTIONS\n"
           "  parentage --shard K/N OPTIONS      (K = 1..N)\n"
           "  parentage merge N OPTIONS\n"
           "with the same OPTIONS each time.\n"
           "\n"
           "Options (those of a run; parentage --help lists the keywords):\n" +
           options_help() +
           "\nExit status:\n"
           "  0  the simulation completed, or the help was printed\n"
           "  1  it could not go on; the reason is on standard error\n"
           "  2  the command line could not be read; nothing was read or written\n";
}

// Only the prose is written here. The commands, the options and the keywords with their defaults
// come from their tables, so a new row appears without a change to this function.
std::string help() {
    std::string a = "Usage: parentage [OPTION]...\n"
                    "Parentage analysis of a sampled population genotyped at codominant loci: for\n"
                    "every individual, the candidate mothers, fathers and parent pairs that birth\n"
                    "and death dates and genotypes allow, scored with genotype likelihoods.\n"
                    "It reads the parameter file and the input table of the folder it runs in\n"
                    "and writes its result files there (pair.txt, mother.txt, father.txt and\n"
                    "without.txt unless the parameter file names others).\n";
    if (!commands.empty()) {
        a += "\nCommands (parentage COMMAND --help for each):\n";
        for (const Subcommand& c : commands) a += block(c.name, 24, c.help);
    }
    a += "\nOptions:\n" + options_help();
    a += "\nParameter file:\n"
         "  Entries #keyword=value (blanks may stand around '='), read in order, a\n"
         "  later entry overriding an earlier one; text values end at the first blank;\n"
         "  everything outside entries is ignored. The keywords and their defaults:\n\n";
    // The head is "key=default". A long default pushes its description to the next line, as
    // block() does for any wide head.
    for (const Setting& r : settings_table())
        a += block(std::string(r.key) + "=" + r.default_text, 24, r.help);
    a += "\nProgress and summary:\n"
         "  While the search runs, a progress line on standard error when it is a\n"
         "  terminal (and the console lines are off or go elsewhere); after\n"
         "  'completed', one summary line on standard error when it is a terminal.\n"
         "  The options above force or suppress each.\n"
         "\nExit status:\n"
         "  0  the run completed, or the help or the version was printed\n"
         "  1  the run could not go on; the reason is on standard error\n"
         "  2  the command line could not be read; nothing was read or written\n";
    return a;
}

} // namespace parentage
