// Runs the real program in a fresh directory for every case of tests/cases:
// the case's files (param.txt, input.txt, ..., subfolders too) are copied
// there, the program is run with the arguments of the case's file `args`
// (one a line; none without it), and the console, the exit status and every
// file the run leaves are compared byte for byte with the case's expected/
// folder (stdout, stderr, status, and each result file, at the same relative
// path). A file the run writes that expected/ does not hold (a temporary
// left behind), or a change to one of the case's own files (previous results
// among them), is a failure too. A case's file `stdin` reaches the run
// through a pipe; with a file `hold_lock` another process holds the lock on
// the run's folder. The timings of the run summary are masked as
// "* s wall, * s CPU".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "files.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> cases() {
    std::vector<std::string> id;
    for (const auto& e : fs::directory_iterator(PARENTAGE_CASES))
        if (e.is_directory()) id.push_back(e.path().filename().string());
    std::sort(id.begin(), id.end());
    return id;
}

// The regular files under `folder`, as paths relative to it.
std::set<std::string> files(const fs::path& folder) {
    std::set<std::string> f;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) f.insert(fs::relative(e.path(), folder).string());
    return f;
}

// `text` quoted for the shell.
std::string cite(const std::string& text) {
    std::string q = "'";
    for (const char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The wall and CPU times of the summary line, which change from run to run.
std::string mask_times(const std::string& text) {
    static const std::regex times("[0-9]+\\.[0-9]+ s wall, [0-9]+\\.[0-9]+ s CPU");
    return std::regex_replace(text, times, "* s wall, * s CPU");
}

class EndToEnd : public ::testing::TestWithParam<std::string> {};

TEST_P(EndToEnd, OutputsMatch) {
    const fs::path source = fs::path(PARENTAGE_CASES) / GetParam();
    const fs::path expected = source / "expected";
    ASSERT_TRUE(fs::is_directory(expected)) << "no expected/ in " << source;
    // A case that reads VCF files says so in a file `needs` holding "htslib".
    if (fs::exists(source / "needs") && !PARENTAGE_HTSLIB_FOUND)
        GTEST_SKIP() << "this build reads no VCF file";

    const fs::path base = fs::path(PARENTAGE_WORK) /
                          ("parentage-e2e-" + GetParam() + "-" + std::to_string(::getpid()));
    fs::remove_all(base);
    const fs::path run = base / "run";
    fs::create_directories(run);
    for (const auto& e : fs::directory_iterator(source)) {
        const fs::path name = e.path().filename();
        if (name == "expected" || name == "args" || name == "needs") continue;
        fs::copy(e.path(), run / name, fs::copy_options::recursive);
    }
    const std::set<std::string> entries = files(run);

    std::string arguments;
    std::ifstream args(source / "args");
    for (std::string a; std::getline(args, a);) {
        arguments += ' '; // (" " + cite(a) trips a false -Wrestrict in GCC 12)
        arguments += cite(a);
    }
    // A case's file `stdin` reaches the run through a pipe (a run may read
    // it as #input=/dev/stdin); else standard input is /dev/null.
    const bool tube = entries.count("stdin") != 0;
    const std::string command = "cd " + cite(run.string()) + " && " + (tube ? "cat stdin | " : "") +
                                cite(PARENTAGE_BIN) + arguments + " > " +
                                cite((base / "stdout").string()) + " 2> " +
                                cite((base / "stderr").string()) + (tube ? "" : " < /dev/null");
    // A case's file `hold_lock`: another run holds the lock on the folder.
    const int lock = entries.count("hold_lock") != 0
                         ? ::open(run.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                         : -1;
    if (lock >= 0) {
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    }
    const int raw = std::system(command.c_str());
    if (lock >= 0) ::close(lock);
    ASSERT_TRUE(WIFEXITED(raw));
    const int status = WEXITSTATUS(raw);

    EXPECT_EQ(std::to_string(status) + "\n", contents(expected / "status")) << "exit status";
    EXPECT_EQ(contents(expected / "stdout"), contents(base / "stdout")) << "standard output";
    EXPECT_EQ(contents(expected / "stderr"), mask_times(contents(base / "stderr")))
        << "standard error";

    std::set<std::string> planned;
    for (const std::string& name : files(expected)) {
        if (name == "stdout" || name == "stderr" || name == "status") continue;
        planned.insert(name);
        ASSERT_TRUE(fs::exists(run / name)) << name << " was not written";
        EXPECT_EQ(contents(expected / name), contents(run / name)) << name;
    }
    for (const std::string& name : files(run))
        EXPECT_TRUE(entries.count(name) == 1 || planned.count(name) == 1)
            << "unexpected file " << name;
    // What the user gave is left as it was, unless expected/ says otherwise.
    for (const std::string& name : entries) {
        if (planned.count(name) == 0) {
            ASSERT_TRUE(fs::exists(run / name)) << name << " was removed";
            EXPECT_EQ(contents(source / name), contents(run / name)) << name << " was changed";
        }
    }

    if (!HasFailure()) fs::remove_all(base);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

} // namespace
