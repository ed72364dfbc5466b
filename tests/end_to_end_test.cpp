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

#include "fichiers.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> cas() {
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(PARENTAGE_CASES))
        if (e.is_directory()) noms.push_back(e.path().filename().string());
    std::sort(noms.begin(), noms.end());
    return noms;
}

// The regular files under `dossier`, as paths relative to it.
std::set<std::string> fichiers(const fs::path& dossier) {
    std::set<std::string> f;
    for (const auto& e : fs::recursive_directory_iterator(dossier))
        if (e.is_regular_file()) f.insert(fs::relative(e.path(), dossier).string());
    return f;
}

// `texte` quoted for the shell.
std::string cite(const std::string& texte) {
    std::string q = "'";
    for (const char c : texte) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The wall and CPU times of the summary line, which change from run to run.
std::string masquer_temps(const std::string& texte) {
    static const std::regex temps("[0-9]+\\.[0-9]+ s wall, [0-9]+\\.[0-9]+ s CPU");
    return std::regex_replace(texte, temps, "* s wall, * s CPU");
}

class EndToEnd : public ::testing::TestWithParam<std::string> {};

TEST_P(EndToEnd, OutputsMatch) {
    const fs::path source = fs::path(PARENTAGE_CASES) / GetParam();
    const fs::path attendu = source / "expected";
    ASSERT_TRUE(fs::is_directory(attendu)) << "no expected/ in " << source;
    // A case that reads VCF files says so in a file `needs` holding "htslib".
    if (fs::exists(source / "needs") && !PARENTAGE_HTSLIB_FOUND)
        GTEST_SKIP() << "this build reads no VCF file";

    const fs::path base = fs::path(PARENTAGE_WORK) /
                          ("parentage-e2e-" + GetParam() + "-" + std::to_string(::getpid()));
    fs::remove_all(base);
    const fs::path run = base / "run";
    fs::create_directories(run);
    for (const auto& e : fs::directory_iterator(source)) {
        const fs::path nom = e.path().filename();
        if (nom == "expected" || nom == "args" || nom == "needs") continue;
        fs::copy(e.path(), run / nom, fs::copy_options::recursive);
    }
    const std::set<std::string> entrees = fichiers(run);

    std::string arguments;
    std::ifstream args(source / "args");
    for (std::string a; std::getline(args, a);) {
        arguments += ' '; // (" " + cite(a) trips a false -Wrestrict in GCC 12)
        arguments += cite(a);
    }
    // A case's file `stdin` reaches the run through a pipe (a run may read
    // it as #input=/dev/stdin); else standard input is /dev/null.
    const bool tube = entrees.count("stdin") != 0;
    const std::string commande = "cd " + cite(run.string()) + " && " +
                                 (tube ? "cat stdin | " : "") + cite(PARENTAGE_BIN) + arguments +
                                 " > " + cite((base / "stdout").string()) + " 2> " +
                                 cite((base / "stderr").string()) + (tube ? "" : " < /dev/null");
    // A case's file `hold_lock`: another run holds the lock on the folder.
    const int verrou = entrees.count("hold_lock") != 0
                           ? ::open(run.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                           : -1;
    if (verrou >= 0) {
        ASSERT_EQ(::flock(verrou, LOCK_EX | LOCK_NB), 0);
    }
    const int brut = std::system(commande.c_str());
    if (verrou >= 0) ::close(verrou);
    ASSERT_TRUE(WIFEXITED(brut));
    const int status = WEXITSTATUS(brut);

    EXPECT_EQ(std::to_string(status) + "\n", contents(attendu / "status")) << "exit status";
    EXPECT_EQ(contents(attendu / "stdout"), contents(base / "stdout")) << "standard output";
    EXPECT_EQ(contents(attendu / "stderr"), masquer_temps(contents(base / "stderr")))
        << "standard error";

    std::set<std::string> prevus;
    for (const std::string& nom : fichiers(attendu)) {
        if (nom == "stdout" || nom == "stderr" || nom == "status") continue;
        prevus.insert(nom);
        ASSERT_TRUE(fs::exists(run / nom)) << nom << " was not written";
        EXPECT_EQ(contents(attendu / nom), contents(run / nom)) << nom;
    }
    for (const std::string& nom : fichiers(run))
        EXPECT_TRUE(entrees.count(nom) == 1 || prevus.count(nom) == 1) << "unexpected file " << nom;
    // What the user gave is left as it was, unless expected/ says otherwise.
    for (const std::string& nom : entrees) {
        if (prevus.count(nom) == 0) {
            ASSERT_TRUE(fs::exists(run / nom)) << nom << " was removed";
            EXPECT_EQ(contents(source / nom), contents(run / nom)) << nom << " was changed";
        }
    }

    if (!HasFailure()) fs::remove_all(base);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(cas()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

} // namespace
