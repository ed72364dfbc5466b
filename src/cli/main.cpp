// parentage: parentage analysis of a sampled population genotyped at
// codominant loci. Run without arguments in the directory that holds
// param.txt and the input table; `parentage --help` tells the options.
//
// The command line is a thin layer over the library: options, then
// settings, then the run, then the exit status.
#include <cerrno>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <parentage/error.h>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/options.h"
#include "common/messages.h"
#include "output/result_files.h"

using namespace parentage;

namespace {
int stop_with(const std::string& message) {
    std::cout.flush();
    ConsoleSink().note(message);
    return 1;
}

// A command's status, unless its console lines could not all be written
// (standard output on a full disk, say): then the command failed.
int with_console(int status) {
    errno = 0;
    std::cout.flush();
    if (!std::cout.fail()) return status;
    // The reason is known only when this last write met it.
    const int e = errno;
    const std::string what = "\nCouldn't write the console lines to standard output";
    ConsoleSink().note((e != 0 ? with_reason(what, e) : what + " (a full disk, or a closed file)") +
                       "; they are incomplete\n");
    return status == 0 ? 1 : status;
}
} // namespace

int main(int argc, char** argv) {
    // The console gets one line per pair found: let it buffer freely.
    std::ios::sync_with_stdio(false);
    // A run killed by a signal leaves its previous results as they were.
    remove_temporaries_on_signals();
    try {
        const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        if (!args.empty())
            if (const Subcommand* s = find_command(args.front()))
                return with_console(s->run(std::vector<std::string>(args.begin() + 1, args.end())));
        return with_console(run_analysis(args, false));
    } catch (const Error& e) {
        std::cout.flush();
        ConsoleSink().note(e.what());
        return e.status();
    } catch (const std::bad_alloc&) {
        return stop_with("\nNot enough memory\n");
    } catch (const std::system_error& e) {
        // Files are named where they are read or written; what is left is
        // the system refusing the run something (a thread, a lock).
        return stop_with("\nThe run stopped: " + e.code().message() + " (" + e.what() + ")\n");
    } catch (const std::exception& e) {
        return stop_with(std::string("\nThe run stopped: ") + e.what() + "\n");
    }
}
