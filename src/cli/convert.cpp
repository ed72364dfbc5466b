// `parentage convert`: the genotype files a run would read, written as the
// equivalent input table and the parameter-file lines that read it, so that
// what a run reads can be looked at or shared.
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <parentage/error.h>

#include "cli/commands.h"
#include "cli/console.h"
#include "common/messages.h"
#include "output/table_writer.h"
#include "settings/settings.h"

namespace parentage {

namespace {

// Thrown, not printed: main catches the Error, writes its text to standard error and exits with
// the 2 given here, the status for a command line that could not be read.
[[noreturn]] void refuse(const std::string& message) {
    throw Error("parentage convert: " + message +
                    "\nTry 'parentage convert --help' for more information.\n",
                2);
}

// Written by hand, while the help of a run is built from a table, so an option added to
// run_convert has to be added here too.
std::string convert_help() {
    return "Usage: parentage convert (--vcf FILE | --bed PREFIX) [--life FILE] -o TABLE\n"
           "Writes the genotype files a run would read as the equivalent input table\n"
           "(TAB separated, a header line, \"?\" for a missing value, every individual\n"
           "and every locus), and prints on standard output the parameter-file lines\n"
           "that read it; for example:\n"
           "  parentage convert --vcf calls.vcf.gz --life life.tsv -o table.txt > layout.txt\n"
           "\nOptions:\n"
           "  --vcf FILE            a VCF or BCF file (plain or bgzipped)\n"
           "  --bed PREFIX          the PLINK set PREFIX.bed, PREFIX.bim, PREFIX.fam\n"
           "  --life FILE           the life-history table beside it\n"
           "  -o, --output TABLE    the table to write (replaced if it exists; never one\n"
           "                        of the files read)\n"
           "  --set KEY=VALUE       a parameter-file entry, such as missing_data=NA for\n"
           "                        the life table's code, or threads=N\n"
           "  -h, --help            print this help and exit\n";
}

} // namespace

// Works in two passes. The loop checks the arguments and collects entries without touching any
// setting; the settings are then filled and the table written. A bad argument anywhere thus stops
// the command before a file is opened, and no parameter file is read.
int run_convert(const std::vector<std::string>& args) {
    std::string output;
    std::vector<std::pair<const Setting*, std::string>> entries;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i], value;
        bool joined = false;
        // Splits at the first '=' only, so "--set=missing_data=NA" becomes "--set" with the value
        // "missing_data=NA". The short form is left whole: "-o=x" is an unknown option.
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            joined = true;
        }
        if (arg == "-h" || arg == "--help") {
            std::cout << convert_help() << std::flush;
            return 0;
        }
        const bool known = arg == "--vcf" || arg == "--bed" || arg == "--life" || arg == "-o" ||
                           arg == "--output" || arg == "--set";
        if (!known)
            refuse(
                (arg.size() > 1 && arg[0] == '-' ? "unknown option '" : "unexpected argument '") +
                arg + "'");
        // The next argument is the value whatever it looks like, even when it begins with a dash.
        if (!joined) {
            if (i + 1 == args.size()) refuse("option '" + arg + "' needs a value");
            value = args[++i];
        }
        // Catches "--vcf=" as well as an empty argument. For --set only the whole KEY=VALUE is
        // tested here; an empty VALUE is left to refused_value.
        if (value.empty()) refuse("option '" + arg + "' needs a value");
        if (arg == "-o" || arg == "--output") {
            output = value;
            continue;
        }
        // Without its dashes the option is the keyword itself: "--life" gives "life". Only --set
        // replaces it, with the text before the first '='.
        std::string key = arg.substr(2);
        if (arg == "--set") {
            const std::size_t equal = value.find('=');
            if (equal == std::string::npos) refuse("--set " + value + ": an entry is KEY=VALUE");
            key = value.substr(0, equal);
            value = value.substr(equal + 1);
        }
        const Setting* r = find_setting(key);
        if (r == nullptr) refuse("--set " + value + ": unknown keyword '" + key + "'");
        const std::string reason = refused_value(*r, value);
        if (!reason.empty()) refuse(arg + " " + value + ": bad value for " + key + ": " + reason);
        entries.emplace_back(r, value);
    }
    ConsoleSink sink;
    Settings settings;
    // Entries are read in the order given, through the same read_value that read_settings uses for
    // a run.
    for (const auto& [r, value] : entries) {
        std::istringstream s(value);
        if (read_value(settings, *r, s)) note_given(settings, *r);
    }
    // Tested on the settings once they are filled, not on which options were seen.
    if (settings.vcf_file.empty() && settings.bed_prefix.empty())
        refuse("give --vcf FILE or --bed PREFIX");
    if (output.empty()) refuse("give the table to write with -o TABLE");

    Messages messages(sink);
    const ConvertedTable t = convert_to_table(settings, output, messages);
    // The parameter lines alone go to standard output, so that redirecting it gives a clean layout
    // file; the count goes to standard error.
    std::cout << t.param_lines << std::flush;
    messages.note("Wrote " + std::to_string(t.individuals) + " individuals and " +
                  std::to_string(t.loci) + " loci to " + output + "\n");
    return 0;
}

} // namespace parentage
