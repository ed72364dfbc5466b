// Runs the real program in a fresh directory for every case of tests/cases:
// the case's files (param.txt, input.txt, ...) are copied there, the program
// is run without arguments, and the console, the exit status and every file
// the run leaves are compared byte for byte with the case's expected/ folder
// (stdout, stderr, status, and each result file). A file the run writes that
// expected/ does not hold (a temporary left behind), or a change to one of
// the case's own files (previous results among them), is a failure too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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

class EndToEnd : public ::testing::TestWithParam<std::string> {};

TEST_P(EndToEnd, OutputsMatch) {
    const fs::path source = fs::path(PARENTAGE_CASES) / GetParam();
    const fs::path attendu = source / "expected";
    ASSERT_TRUE(fs::is_directory(attendu)) << "no expected/ in " << source;

    const fs::path base = fs::temp_directory_path() /
                          ("parentage-e2e-" + GetParam() + "-" + std::to_string(::getpid()));
    fs::remove_all(base);
    const fs::path run = base / "run";
    fs::create_directories(run);
    std::set<std::string> entrees;
    for (const auto& e : fs::directory_iterator(source)) {
        if (e.path().filename() == "expected") continue;
        fs::copy(e.path(), run / e.path().filename(), fs::copy_options::recursive);
        entrees.insert(e.path().filename().string());
    }

    // A case's file `stdin` reaches the run through a pipe (a run may read
    // it as #input=/dev/stdin); else standard input is /dev/null.
    const std::string entree = entrees.count("stdin") != 0 ? "cat stdin | " : "";
    const std::string commande = "cd '" + run.string() + "' && " + entree +
                                 "'" PARENTAGE_BIN "' > '" + (base / "stdout").string() + "' 2> '" +
                                 (base / "stderr").string() + "'" +
                                 (entree.empty() ? " < /dev/null" : "");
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

    EXPECT_EQ(std::to_string(status) + "\n", contenu(attendu / "status")) << "exit status";
    EXPECT_EQ(contenu(attendu / "stdout"), contenu(base / "stdout")) << "standard output";
    EXPECT_EQ(contenu(attendu / "stderr"), contenu(base / "stderr")) << "standard error";

    std::set<std::string> produits;
    for (const auto& e : fs::directory_iterator(run)) {
        const std::string nom = e.path().filename().string();
        if (entrees.count(nom) == 0) produits.insert(nom);
    }
    std::set<std::string> prevus;
    for (const auto& e : fs::directory_iterator(attendu)) {
        const std::string nom = e.path().filename().string();
        if (nom == "stdout" || nom == "stderr" || nom == "status") continue;
        prevus.insert(nom);
        ASSERT_TRUE(fs::exists(run / nom)) << nom << " was not written";
        EXPECT_EQ(contenu(e.path()), contenu(run / nom)) << nom;
    }
    for (const std::string& nom : produits)
        EXPECT_TRUE(prevus.count(nom) == 1) << "unexpected file " << nom;
    // What the user gave is left as it was, unless expected/ says otherwise.
    for (const std::string& nom : entrees) {
        if (prevus.count(nom) == 0 && fs::is_regular_file(source / nom)) {
            EXPECT_EQ(contenu(source / nom), contenu(run / nom)) << nom << " was changed";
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
