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
#include <vector>

#include "files.h"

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
std::map<std::string, std::string> files(const fs::path& dir) {
    std::map<std::string, std::string> f;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) {
            const std::string c = contents(e.path());
            f[e.path().filename()] =
                std::to_string(c.size()) + " bytes, " + std::to_string(std::hash<std::string>{}(c));
        }
    return f;
}

int temporaries(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        n += e.path().filename().string().find(".parentage-tmp-") != std::string::npos;
    return n;
}

// Starts the program in `dir` with `args` and the environment entries
// `environment` (NAME=VALUE), standard output to `output` (a file
// descriptor) and standard error to dir/../NAME.err.
pid_t run(const fs::path& dir, int output, const std::string& name,
          const std::vector<std::string>& args = {},
          const std::vector<std::string>& environment = {}) {
    const std::string err = (dir.parent_path() / (name + ".err")).string();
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
        for (const std::string& v : environment) ::putenv(const_cast<char*>(v.c_str()));
        std::vector<char*> argv{const_cast<char*>(PARENTAGE_BIN)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(PARENTAGE_BIN, argv.data());
        ::_exit(127);
    }
    return pid;
}

// Runs the program to its end; its exit status, or 128 + the signal.
int execute(const fs::path& dir, const std::string& name,
            const std::vector<std::string>& args = {}) {
    const int out =
        ::open((dir.parent_path() / (name + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = run(dir, out, name, args);
    ::close(out);
    int s = 0;
    ::waitpid(pid, &s, 0);
    return WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
}

// Whether every thread of process `pid` is asleep (none running or
// waiting for a processor).
bool asleep(pid_t pid) {
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    std::error_code ec;
    bool one_result = false;
    for (const auto& t : fs::directory_iterator(tasks, ec)) {
        const std::string stat = contents(t.path() / "stat");
        const std::size_t end = stat.rfind(')');
        if (end == std::string::npos || end + 2 >= stat.size()) return false;
        const char draw_status = stat[end + 2];
        if (draw_status != 'S' && draw_status != 'D') return false;
        one_result = true;
    }
    return one_result && !ec;
}

class Reliability : public ::testing::Test {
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
    std::string error(const std::string& name) const { return contents(base_ / (name + ".err")); }
    fs::path base_, dir_;
};

// A run killed part-way leaves the previous results as they were, and the
// next run completes; with SIGKILL the temporaries stay until that next run
// removes them, with SIGTERM the killed run removes them itself. A second
// run started while the first holds the folder stops and touches nothing.
TEST_F(Reliability, InterruptedRun) {
    for (const int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(sig == SIGKILL ? "SIGKILL" : "SIGTERM");
        SetUp();
        write_file(dir_ / "input.txt", table(400));
        const std::string short_text = "#nb_loci=2\n#pop_size=12\n";
        write_file(dir_ / "param.txt", short_text);
        ASSERT_EQ(execute(dir_, "premier"), 0) << error("premier");
        const auto before = files(dir_);
        ASSERT_EQ(before.size(), 6u); // the two inputs, the four results

        write_file(dir_ / "param.txt", "#nb_loci=2\n#pop_size=400\n");
        int tube[2];
        ASSERT_EQ(::pipe(tube), 0);
        const pid_t long_run = run(dir_, tube[1], "long");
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
                n > 0 && n == typed && temporaries(dir_) == 4 && asleep(long_run) ? stable + 1 : 0;
            typed = n;
        }
        ASSERT_EQ(stable, 20) << "the long run did not get going";
        write_file(dir_ / "param.txt", short_text);
        const auto during = files(dir_);
        EXPECT_EQ(execute(dir_, "second"), 1);
        EXPECT_EQ(error("second"), "\nAnother run is writing its result files in this folder; "
                                   "this run stops and leaves it as it is\n");
        EXPECT_EQ(files(dir_), during);

        ::kill(long_run, sig);
        int s = 0;
        ::waitpid(long_run, &s, 0);
        ::close(tube[0]);
        EXPECT_TRUE(WIFSIGNALED(s) && WTERMSIG(s) == sig);
        EXPECT_EQ(temporaries(dir_), sig == SIGKILL ? 4 : 0);
        auto after = files(dir_);
        for (auto it = after.begin(); it != after.end();)
            it = it->first.find(".parentage-tmp-") != std::string::npos ? after.erase(it)
                                                                        : std::next(it);
        EXPECT_EQ(after, before);

        EXPECT_EQ(execute(dir_, "suivant"), 0) << error("suivant");
        EXPECT_EQ(files(dir_), before);
        const std::string note = error("suivant");
        int removed = 0;
        for (std::size_t at = 0; (at = note.find("\nRemoved ", at)) != std::string::npos; ++at)
            ++removed;
        EXPECT_EQ(removed, sig == SIGKILL ? 4 : 0) << note;
        EXPECT_EQ(contents(base_ / "suivant.out"), contents(base_ / "premier.out"));
        TearDown();
    }
}

// The result files of a run in `dir` and its folder sub/ (the inputs
// aside), and what else is there of the rename step: temporaries, journals.
std::map<std::string, std::string> results(const fs::path& dir) {
    std::map<std::string, std::string> r;
    for (const auto& [name, what] : files(dir))
        if (name != "input.txt" && name != "param.txt") r[name] = what;
    for (const auto& [name, what] : files(dir / "sub")) r["sub/" + name] = what;
    return r;
}

// A run killed at any instant of the step that puts its files in place
// leaves the folders in one of two states: before the journals are
// written, the previous results and temporaries (covered above); after,
// journals that the next run in either folder finishes, so that every file
// is the new run's. Never a mix. The test hook stops the run after 0, 1,
// ..., 4 of its files are in place (the mother file in a folder of its own)
// and the run is killed there. A journal whose temporary was lost before
// any file was put in place is rolled back: the previous results stand.
TEST_F(Reliability, KilledWhileRenaming) {
    write_file(dir_ / "input.txt", table(30));
    write_file(dir_ / "param.txt", "#nb_loci=2\n#silence=1\n#mother=sub/mother.txt\n");
    fs::create_directories(dir_ / "sub");
    const std::vector<std::string> old_run{"--set", "pop_size=12"}, new_run{"--set", "pop_size=30"};
    // The run after the kill stops once it holds the folders and has
    // finished what the killed run left: its table is missing.
    const std::vector<std::string> next{"--set", "input=missing.txt"};
    ASSERT_EQ(execute(dir_, "new", new_run), 0) << error("new");
    const auto new_files = results(dir_);
    ASSERT_EQ(execute(dir_, "old", old_run), 0) << error("old");
    const auto old_files = results(dir_);
    ASSERT_EQ(old_files.size(), 4u);
    ASSERT_NE(old_files, new_files);

    for (int renamed = 0; renamed <= 5; ++renamed) {
        const bool lose_one = renamed == 5; // stopped at 0, a temporary then removed
        SCOPED_TRACE("stopped after " + std::to_string(lose_one ? 0 : renamed) + " renames" +
                     (lose_one ? ", a temporary lost" : ""));
        ASSERT_EQ(execute(dir_, "old", old_run), 0) << error("old");
        ASSERT_EQ(results(dir_), old_files);
        const int out = ::open("/dev/null", O_WRONLY);
        const pid_t killed =
            run(dir_, out, "killed", new_run,
                {"PARENTAGE_TEST_STOP_AT_RENAME=" + std::to_string(lose_one ? 0 : renamed)});
        ::close(out);
        int s = 0;
        ASSERT_EQ(::waitpid(killed, &s, WUNTRACED), killed);
        ASSERT_TRUE(WIFSTOPPED(s)) << error("killed");
        ::kill(killed, SIGKILL);
        ::waitpid(killed, &s, 0);
        ASSERT_TRUE(fs::exists(dir_ / "pair.txt.parentage-journal"));
        ASSERT_TRUE(fs::exists(dir_ / "sub" / "mother.txt.parentage-journal"));
        if (lose_one)
            fs::remove(dir_ / "sub" / ("mother.txt.parentage-tmp-" + std::to_string(killed)));

        EXPECT_EQ(execute(dir_, "next", next), 1);
        EXPECT_EQ(results(dir_), lose_one ? old_files : new_files);
        EXPECT_NE(error("next").find(lose_one ? "\nRemoved the unfinished result files of an "
                                                "interrupted run (journal "
                                              : "\nFinished putting in place the result files "
                                                "of a run interrupted while it replaced them"),
                  std::string::npos)
            << error("next");
    }
}

// A table from a FIFO (as from a shell's <(zcat table.gz)) gives what the
// same table gives from a regular file.
TEST_F(Reliability, FifoInput) {
    const std::string t = table(30);
    write_file(dir_ / "input.txt", t);
    write_file(dir_ / "param.txt", "#nb_loci=2\n#pop_size=30\n#silence=1\n");
    ASSERT_EQ(execute(dir_, "fichier"), 0);
    const auto expected = files(dir_);

    fs::remove(dir_ / "input.txt");
    ASSERT_EQ(::mkfifo((dir_ / "table").c_str(), 0600), 0);
    write_file(dir_ / "param.txt", "#nb_loci=2\n#pop_size=30\n#silence=1\n#input=table\n");
    std::thread writer([&] {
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
    const int status = execute(dir_, "fifo");
    writer.join();
    EXPECT_EQ(status, 0) << error("fifo");
    EXPECT_EQ(contents(base_ / "fifo.out"), contents(base_ / "fichier.out"));
    EXPECT_EQ(error("fifo"), error("fichier"));
    auto obtained = files(dir_);
    auto planned = expected;
    planned.erase("input.txt");
    planned["param.txt"] = obtained["param.txt"];
    EXPECT_EQ(obtained, planned);
}

} // namespace
