// `parentage merge N [OPTION]...`: the shards' files put back together.
#include <filesystem>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <parentage/error.h>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/options.h"
#include "common/messages.h"
#include "output/merge.h"
#include "output/run_log.h"

namespace parentage {

namespace {

// A whole number of digits alone.
bool number(const std::string& s, int& v) {
    // The digit test comes first because the stream would read "3x" as 3 and accept "-3" or " 3".
    // Leading zeros pass: "03" is 3.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
    std::istringstream in(s);
    // Digits too many for an int make the extraction fail, so an overflowing number is refused
    // like a word.
    return static_cast<bool>(in >> v);
}

// Status 2 has a second use here: the handler in run_merge recognises it and adds the usage lines
// after the message.
[[noreturn]] void refuse(const std::string& message) {
    throw Error("parentage merge: " + message + "\n", 2);
}

std::string merge_usage() {
    return "Usage: parentage merge N [OPTION]...\n"
           "Try 'parentage merge --help' for more information.\n";
}

// The options named here are parsed by parse_command_line, whose table is in options.cpp; this
// text has to be kept in step with it.
std::string merge_help() {
    return "Usage: parentage merge N [OPTION]...\n"
           "Puts together the result files of the N shards of a run (parentage --shard K/N,\n"
           "K = 1..N): checks that every shard finished, with the same settings, the same\n"
           "inputs and the same confidence levels, then writes each result file of the\n"
           "whole run: the files of the searches and the assignments as the shards' files\n"
           "end to end, in block order; the marker summary once; the pedigree and the\n"
           "report from the shards' decisions. They are the files a run without shards\n"
           "writes, byte for byte (the report but for its date and command line). The\n"
           "thresholds stay as parentage simulate wrote them.\n"
           "\n"
           "The options are those of the shards (the same OPTIONS for parentage simulate,\n"
           "each shard and the merge): they name the merged files; shard K's files are\n"
           "looked for under the names shard K gets from them (pair.txt: pair.K.txt), its\n"
           "completion mark beside its pair file (pair.K.txt.done). The shards' files are\n"
           "left as they are. The merge writes a log of its own (--log, or PREFIX.log with\n"
           "--out).\n"
           "\n"
           "Options:\n"
           "  -C DIR                run in DIR\n"
           "  -p, --param FILE      parameter file (default param.txt, read when it exists)\n"
           "  --set KEY=VALUE       a parameter-file entry, applied after the file\n"
           "  -o, --out PREFIX      the merged files are PREFIX.NAME, as the shards' were\n"
           "  --loci FILE           merge the marker summary too (--set loci=FILE)\n"
           "  --assignments FILE    merge the assignments (--set assignments=FILE)\n"
           "  --pedigree FILE       write the pedigree of the whole run (--set pedigree=FILE)\n"
           "  --report FILE         write the report of the whole run (--set report=FILE)\n"
           "  --log FILE            write the merge's log (--set log=FILE)\n"
           "  -h, --help            print this help and exit\n"
           "Every other option of a run (parentage --help) is read as a run reads it.\n"
           "\n"
           "Exit status:\n"
           "  0  every file was merged\n"
           "  1  a shard is missing, failed or disagrees with the others (each is named on\n"
           "     standard error); no merged file was written\n"
           "  2  the command line could not be read\n";
}

} // namespace

// Takes N, then the options of a run, and hands the resulting settings to merge_shards. Errors are
// caught here and not left to main, so that a command line error can be followed by the usage of
// merge instead of that of a run.
int run_merge(const std::vector<std::string>& args) {
    try {
        // Help is looked for before N is required, so "parentage merge --help" works without a
        // number.
        if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
            std::cout << merge_help() << std::flush;
            return 0;
        }
        int n = 0;
        if (args.empty()) refuse("the number of shards is missing");
        // Zero passes number() and is stopped by the second test.
        if (!number(args[0], n) || n < 1)
            refuse("'" + args[0] + "' is not a number of shards (a whole number, 1 or more)");
        // N is left out because the parser takes options only and would refuse it as an unexpected
        // argument. A refusal from the parser also has status 2, so it gets the merge usage too.
        const CommandLine c =
            parse_command_line(std::vector<std::string>(args.begin() + 1, args.end()));
        // Reached by help given after a valid N, as in "merge 3 --help", and only if all the other
        // options could be read.
        if (c.help) {
            std::cout << merge_help() << std::flush;
            return 0;
        }
        // Must come before read_settings: the parameter file and the relative names in it are
        // looked for in the current folder. The error_code form lets the message name the folder.
        if (!c.folder.empty()) {
            std::error_code ec;
            std::filesystem::current_path(c.folder, ec);
            if (ec)
                throw Error("\nCouldn't run in folder " + c.folder + ": " + ec.message() + "\n");
        }
        ConsoleSink sink;
        Messages messages(sink);
        Settings settings;
        // The shards' file names are worked out from these settings, which is why the merge needs
        // the options the shards had.
        read_settings(c, settings, messages);
        // The arguments arrive without the program and command names, so both are put back to give
        // the full command line as text.
        std::vector<std::string> words{"parentage", "merge"};
        words.insert(words.end(), args.begin(), args.end());
        return merge_shards(settings, n, messages, command_text(words));
    } catch (const Error& e) {
        // Standard output is buffered; flushing it first keeps its lines ahead of the error
        // message on a shared terminal.
        std::cout.flush();
        ConsoleSink sink;
        sink.note(e.what());
        // Other statuses concern files or shards, where the usage would not help.
        if (e.status() == 2) sink.note(merge_usage());
        return e.status();
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        ConsoleSink().note("\nNot enough memory\n");
        return 1;
    }
}

} // namespace parentage
