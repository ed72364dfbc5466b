// The result-file writer in-process: what is on disk after a complete
// write, after a failure, and where links, devices and stale temporaries
// are concerned.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "common.h"
#include "files.h"
#include "output/result_files.h"

using namespace parentage;

namespace fs = std::filesystem;

namespace {

// The tests compare the folder as one string from folder(), taken before and after a write, so a
// leftover temporary or a changed byte shows up as a difference. The folder name carries the
// process id, which keeps test processes running at the same time apart.
class Outputs : public SettingsTable {
  protected:
    // Also called by hand for each case of a table, so it starts from scratch: a name that one
    // case cleared or redirected must not reach the next.
    void SetUp() override {
        settings = Settings();
        dir_ = fs::path(PARENTAGE_WORK) / ("outputs-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The four searched files in the folder; the opt-in ones not written.
        for (const ResultFile& f : registry())
            settings.*f.name = f.optional_file ? std::string() : (dir_ / f.default_text).string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Every entry of the folder, as "name=content|" (a folder: "name/|").
    std::string folder() const {
        std::string d;
        // Directory iteration has no fixed order, so the names are sorted before the string is
        // built. Contents are read through symlinks, while a folder shows as its name alone.
        std::vector<std::string> id;
        for (const auto& e : fs::directory_iterator(dir_)) id.push_back(e.path().filename());
        std::sort(id.begin(), id.end());
        for (const std::string& n : id)
            d += fs::is_directory(dir_ / n) ? n + "/|" : n + "=" + contents(dir_ / n) + "|";
        return d;
    }
    // Writes one line in each file; `close_all` or not.
    void write(bool close_all) {
        // The writer lives only as long as this call. With `close_all` false it is destroyed
        // unclosed at the return, as it would be when an exception unwinds.
        ResultFiles r(settings);
        r.pair() << "new pair\n";
        r.without() << "new without\n";
        r.mother() << "new mother\n";
        // The expected strings hold 0.1235 for this number, which also checks that the streams
        // write four significant digits.
        r.father() << "new father " << 0.123456 << "\n";
        if (close_all) r.close_all();
    }
    // Each file gets a text of its own, so two files swapped by mistake would be noticed.
    void previous() {
        for (const char* f : {"pair.txt", "without.txt", "mother.txt", "father.txt"})
            write_file(dir_ / f, std::string("old ") + f + "\n");
    }
    fs::path dir_;
};

TEST_F(Outputs, CompleteWriteReplacesEveryFile) {
    previous();
    ::chmod((dir_ / "pair.txt").c_str(), 0640);
    write(true);
    // The string covers the whole folder, so it also proves that no temporary stays after a
    // complete write.
    EXPECT_EQ(folder(), "father.txt=new father 0.1235\n|mother.txt=new mother\n|"
                        "pair.txt=new pair\n|without.txt=new without\n|");
    struct stat st;
    ASSERT_EQ(::stat((dir_ / "pair.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
}

TEST_F(Outputs, FailuresLeaveThePreviousFiles) {
    struct {
        const char* name;
        // Runs after previous() and before the snapshot, so a folder or file mode it sets up
        // belongs to the state that must survive.
        std::function<void(Settings&, const fs::path&)> rule;
        // An @ stands for the test folder, whose path is known only at run time.
        const char* message; // "" when the run does not stop
    } const table_cases[] = {
        {"not closed (an exception, a return)", [](Settings&, const fs::path&) {}, ""},
        {"last file uncreatable",
         [](Settings& settings, const fs::path& d) {
             // The folder no/ is never created, so this file cannot be opened although the other
             // names are valid.
             settings.father_file = (d / "no" / "f.txt").string();
         },
         "Couldn't open result file @/no/f.txt: No such file or directory\n"},
        {"a folder in the way",
         [](Settings& settings, const fs::path& d) {
             fs::create_directory(d / "m");
             settings.mother_file = (d / "m").string();
         },
         "Couldn't open result file @/m: Is a directory\n"},
        // By its mode: as root too, whom every access check lets write.
        {"a read-only previous result",
         [](Settings&, const fs::path& d) { ::chmod((d / "mother.txt").c_str(), 0444); },
         "Couldn't open result file @/mother.txt: it is read-only (mode 0444), and a read-only "
         "result is kept; make it writable (chmod u+w) to let a run replace it\n"},
        {"no name", [](Settings& settings, const fs::path&) { settings.mother_file.clear(); },
         "Couldn't open result file : No such file or directory\n"},
        {"write error",
         [](Settings& settings, const fs::path&) { settings.without_file = "/dev/full"; },
         "Error while writing result file /dev/full: No space left on device\n"},
    };
    for (const auto& c : table_cases) {
        SCOPED_TRACE(c.name);
        // The framework calls SetUp and TearDown once per test, not per case. Its own TearDown
        // after the loop finds the folder already gone, which remove_all accepts.
        SetUp();
        previous();
        c.rule(settings, dir_);
        const std::string before = folder();
        std::string message;
        try {
            // An empty message marks the case that returns without closing. The others go on to
            // close_all unless an Error comes earlier.
            write(*c.message != '\0');
        } catch (const Error& a) {
            message = a.what();
        }
        std::string expected = c.message;
        if (const auto at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, dir_.string());
        // Error texts begin with a newline, added here so that the table can leave it out.
        EXPECT_EQ(message, expected.empty() ? "" : "\n" + expected);
        EXPECT_EQ(folder(), before);
        TearDown();
    }
}

TEST_F(Outputs, LinksAndDevices) {
    // A symlinked result keeps its link, whether its target exists or not;
    // a device is written in place.
    fs::create_directory(dir_ / "cible");
    // A relative target is resolved from the link's own folder, and p.txt does not exist yet. The
    // next link has an absolute target that does exist, so both kinds are covered.
    fs::create_symlink("cible/p.txt", dir_ / "pair.txt");
    fs::create_symlink(dir_ / "cible" / "w.txt", dir_ / "without.txt");
    write_file(dir_ / "cible" / "w.txt", "old\n");
    settings.mother_file = "/dev/null";
    write(true);
    EXPECT_TRUE(fs::is_symlink(dir_ / "pair.txt"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "without.txt"));
    EXPECT_EQ(contents(dir_ / "cible" / "p.txt"), "new pair\n");
    EXPECT_EQ(contents(dir_ / "cible" / "w.txt"), "new without\n");
    // Renaming a temporary over the device would have left a regular file in its place.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(folder(), "cible/|father.txt=new father 0.1235\n|pair.txt=new pair\n|"
                        "without.txt=new without\n|");
}

TEST_F(Outputs, LockAndStaleTemporaries) {
    previous();
    // Only a suffix made of digits marks a temporary: 123 is removed below, while the empty suffix
    // and 12a are kept.
    write_file(dir_ / "pair.txt.parentage-tmp-123", "cut short");
    write_file(dir_ / "notes.parentage-tmp-", "not ours");
    write_file(dir_ / "notes.parentage-tmp-12a", "not ours");
    {
        // Another holder of the folder's lock: nothing is touched.
        const int other = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        // An flock lock belongs to the open file description, so a second open of the folder
        // conflicts even within one process and no child is needed.
        ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        const std::string before = folder();
        try {
            const FolderLock v(settings, messages);
            ADD_FAILURE() << "the lock was taken twice";
        } catch (const Error& a) {
            EXPECT_EQ(std::string(a.what()), "\nAnother run is writing its result files in the "
                                             "folder " +
                                                 dir_.string() +
                                                 "; this run stops and leaves it as it is\n");
        }
        EXPECT_EQ(folder(), before);
        ::close(other);
    }
    // Drops what was reported so far, so that the exact comparison below sees only the messages of
    // the second attempt.
    said = KeptMessages();
    {
        const FolderLock v(settings, messages);
        write(true);
    }
    EXPECT_EQ(said.errors, "\nRemoved " + (dir_ / "pair.txt.parentage-tmp-123").string() +
                               ", a temporary result file left by an interrupted run\n");
    EXPECT_EQ(folder(), "father.txt=new father 0.1235\n|mother.txt=new mother\n|"
                        "notes.parentage-tmp-=not ours|notes.parentage-tmp-12a=not ours|"
                        "pair.txt=new pair\n|without.txt=new without\n|");
}

// SIGTERM delivered to a worker thread (the main thread blocks it) while
// the files are being written: the temporaries go, the previous files stay.
TEST_F(Outputs, SignalOnAnyThread) {
    previous();
    const std::string before = folder();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The signal has to end a process, so a child takes it and the test process lives to inspect
    // the folder.
    const pid_t pid = ::fork();
    if (pid == 0) {
        remove_temporaries_on_signals();
        // Never closed, and its destructor does not run when a signal ends the process: the
        // removal has to come from the signal handling.
        ResultFiles r(settings);
        r.pair() << "cut short\n";
        std::atomic<bool> end{false};
        std::vector<std::thread> work;
        // The workers start before SIGTERM is blocked because a new thread inherits its creator's
        // mask. Blocked first, the signal would find no thread to take it.
        for (int t = 0; t < 3; ++t)
            work.emplace_back([&] {
                while (!end.load()) std::this_thread::yield();
            });
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &s, nullptr);
        // Sent once the files are open, the workers started and the mask set, so the parent cannot
        // kill too early.
        const char c = 1;
        if (::write(ready[1], &c, 1) != 1) ::_exit(2);
        // Bounds the test: if the signal does not end the child, it exits with 0 and the
        // WIFSIGNALED check fails.
        std::this_thread::sleep_for(std::chrono::seconds(20));
        ::_exit(0); // not reached: the signal ends the process
    }
    ::close(ready[1]);
    char c = 0;
    // With the parent's write end closed, a child that dies early gives end of file here, and the
    // test fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    int temporaries = 0;
    for (const auto& e : fs::directory_iterator(dir_))
        temporaries += e.path().filename().string().find(".parentage-tmp-") != std::string::npos;
    // One temporary per searched file, which proves that there was something for the signal to
    // remove.
    EXPECT_EQ(temporaries, 4);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child must be reported as killed by SIGTERM, not as having exited with a status of its
    // own.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(folder(), before);
}

} // namespace
