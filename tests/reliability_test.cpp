// The real program interrupted, raced and fed through a FIFO, in folders
// under the build folder. Every run has its file size capped, and the long
// run is held part-way by a console pipe that nobody reads, so it stops
// where the test wants it without writing much or taking long.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "fichiers.h"

namespace fs = std::filesystem;

namespace {

// n individuals of one genotype at two loci, of unknown dates: every pair
// is a candidate, so a run prints a console line for each of about n^3/4
// pairs.
std::string table(int n) {
    std::string t = "id\tsex\tbirth\tdeath\tmother\ta1\ta2\tb1\tb2\n";
    for (int i = 0; i < n; ++i)
        t.append(1, 'i')
            .append(std::to_string(i))
            .append(i % 2 ? "\tM" : "\tF")
            .append("\t?\t?\t?\t1\t2\t3\t4\n");
    return t;
}

// The files of a folder (temporaries of killed runs among them): by name,
// their size and a hash of their bytes, short enough to show on a failure.
std::map<std::string, std::string> fichiers(const fs::path& dir) {
    std::map<std::string, std::string> f;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) {
            const std::string c = contents(e.path());
            f[e.path().filename()] =
                std::to_string(c.size()) + " bytes, " + std::to_string(std::hash<std::string>{}(c));
        }
    return f;
}

int temporaires(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        n += e.path().filename().string().find(".parentage-tmp-") != std::string::npos;
    return n;
}

// Starts the program in `dir` with standard output to `sortie` (a file
// descriptor) and standard error to dir/../NAME.err.
pid_t lancer(const fs::path& dir, int output, const std::string& nom) {
    const std::string err = (dir.parent_path() / (nom + ".err")).string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Any runaway write stops at 16 MB.
        const rlimit size{16 << 20, 16 << 20};
        ::setrlimit(RLIMIT_FSIZE, &size);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int n = ::open("/dev/null", O_RDONLY);
        if (::chdir(dir.c_str()) != 0 || e < 0 || n < 0) ::_exit(127);
        ::dup2(n, 0);
        ::dup2(output, 1);
        ::dup2(e, 2);
        ::execl(PARENTAGE_BIN, PARENTAGE_BIN, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Runs the program to its end; its exit status, or 128 + the signal.
int executer(const fs::path& dir, const std::string& nom) {
    const int out =
        ::open((dir.parent_path() / (nom + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = lancer(dir, out, nom);
    ::close(out);
    int s = 0;
    ::waitpid(pid, &s, 0);
    return WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
}

// Whether every thread of process `pid` is asleep (none running or
// waiting for a processor).
bool endormi(pid_t pid) {
    const fs::path taches = fs::path("/proc") / std::to_string(pid) / "task";
    std::error_code ec;
    bool une = false;
    for (const auto& t : fs::directory_iterator(taches, ec)) {
        const std::string stat = contents(t.path() / "stat");
        const std::size_t end = stat.rfind(')');
        if (end == std::string::npos || end + 2 >= stat.size()) return false;
        const char etat = stat[end + 2];
        if (etat != 'S' && etat != 'D') return false;
        une = true;
    }
    return une && !ec;
}

class Fiabilite : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::path(PARENTAGE_WORK) /
                ("reliability-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 "-" + std::to_string(::getpid()));
        fs::remove_all(base_);
        dir_ = base_ / "run";
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(base_);
    }
    std::string erreur(const std::string& nom) const { return contents(base_ / (nom + ".err")); }
    fs::path base_, dir_;
};

// A run killed part-way leaves the previous results as they were, and the
// next run completes; with SIGKILL the temporaries stay until that next run
// removes them, with SIGTERM the killed run removes them itself. A second
// run started while the first holds the folder stops and touches nothing.
TEST_F(Fiabilite, InterruptedRun) {
    for (const int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(sig == SIGKILL ? "SIGKILL" : "SIGTERM");
        SetUp();
        ecrire_fichier(dir_ / "input.txt", table(400));
        const std::string court = "#nb_loci=2\n#pop_size=12\n";
        ecrire_fichier(dir_ / "param.txt", court);
        ASSERT_EQ(executer(dir_, "premier"), 0) << erreur("premier");
        const auto avant = fichiers(dir_);
        ASSERT_EQ(avant.size(), 6u); // the two inputs, the four results

        ecrire_fichier(dir_ / "param.txt", "#nb_loci=2\n#pop_size=400\n");
        int tube[2];
        ASSERT_EQ(::pipe(tube), 0);
        const pid_t long_run = lancer(dir_, tube[1], "long");
        ::close(tube[1]);
        // Part-way: the four temporaries are open and the run is blocked on
        // the full console pipe: what the pipe holds no longer grows and no
        // thread of the run is running or runnable (on a loaded machine a
        // pipe that merely holds still may belong to a run still computing).
        int typed = -1, stable = 0;
        for (int t = 0; t < 6000 && stable < 20; ++t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            int n = 0;
            ::ioctl(tube[0], FIONREAD, &n);
            stable =
                n > 0 && n == typed && temporaires(dir_) == 4 && endormi(long_run) ? stable + 1 : 0;
            typed = n;
        }
        ASSERT_EQ(stable, 20) << "the long run did not get going";
        ecrire_fichier(dir_ / "param.txt", court);
        const auto pendant = fichiers(dir_);
        EXPECT_EQ(executer(dir_, "second"), 1);
        EXPECT_EQ(erreur("second"), "\nAnother run is writing its result files in this folder; "
                                    "this run stops and leaves it as it is\n");
        EXPECT_EQ(fichiers(dir_), pendant);

        ::kill(long_run, sig);
        int s = 0;
        ::waitpid(long_run, &s, 0);
        ::close(tube[0]);
        EXPECT_TRUE(WIFSIGNALED(s) && WTERMSIG(s) == sig);
        EXPECT_EQ(temporaires(dir_), sig == SIGKILL ? 4 : 0);
        auto apres = fichiers(dir_);
        for (auto it = apres.begin(); it != apres.end();)
            it = it->first.find(".parentage-tmp-") != std::string::npos ? apres.erase(it)
                                                                        : std::next(it);
        EXPECT_EQ(apres, avant);

        EXPECT_EQ(executer(dir_, "suivant"), 0) << erreur("suivant");
        EXPECT_EQ(fichiers(dir_), avant);
        const std::string note = erreur("suivant");
        int retires = 0;
        for (std::size_t at = 0; (at = note.find("\nRemoved ", at)) != std::string::npos; ++at)
            ++retires;
        EXPECT_EQ(retires, sig == SIGKILL ? 4 : 0) << note;
        EXPECT_EQ(contents(base_ / "suivant.out"), contents(base_ / "premier.out"));
        TearDown();
    }
}

// A table from a FIFO (as from a shell's <(zcat table.gz)) gives what the
// same table gives from a regular file.
TEST_F(Fiabilite, FifoInput) {
    const std::string t = table(30);
    ecrire_fichier(dir_ / "input.txt", t);
    ecrire_fichier(dir_ / "param.txt", "#nb_loci=2\n#pop_size=30\n#silence=1\n");
    ASSERT_EQ(executer(dir_, "fichier"), 0);
    const auto attendu = fichiers(dir_);

    fs::remove(dir_ / "input.txt");
    ASSERT_EQ(::mkfifo((dir_ / "table").c_str(), 0600), 0);
    ecrire_fichier(dir_ / "param.txt", "#nb_loci=2\n#pop_size=30\n#silence=1\n#input=table\n");
    std::thread ecrivain([&] {
        // Waits for the run to open the FIFO (a failed run never does).
        int fd = -1;
        for (int t = 0; t < 2000 && fd < 0; ++t) {
            fd = ::open((dir_ / "table").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, 0);
        for (std::size_t done = 0; done < t.size();) {
            // Small pieces: the run must read until the writer closes.
            const ssize_t n =
                ::write(fd, t.data() + done, std::min<std::size_t>(100, t.size() - done));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    const int status = executer(dir_, "fifo");
    ecrivain.join();
    EXPECT_EQ(status, 0) << erreur("fifo");
    EXPECT_EQ(contents(base_ / "fifo.out"), contents(base_ / "fichier.out"));
    EXPECT_EQ(erreur("fifo"), erreur("fichier"));
    auto obtenu = fichiers(dir_);
    auto prevu = attendu;
    prevu.erase("input.txt");
    prevu["param.txt"] = obtenu["param.txt"];
    EXPECT_EQ(obtenu, prevu);
}

} // namespace
