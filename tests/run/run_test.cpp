// The library's run: two runs of different settings going on at once in one
// process (two threads, two calls) write exactly the files of two separate
// runs of the command line; a run kept in memory writes them too.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <parentage/background.h>
#include <parentage/error.h>
#include <parentage/run.h>
#include <parentage/settings.h>
#include <parentage/writers.h>

#include "common.h"
#include "files.h"

namespace fs = std::filesystem;

namespace {

class Run : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::path(PARENTAGE_WORK) / ("parentage-run-" + std::to_string(::getpid()));
        fs::remove_all(base_);
        fs::create_directories(base_);
    }
    void TearDown() override { fs::remove_all(base_); }

    // A folder holding the example's table and parameter file, with `extra`
    // appended to the parameter file.
    fs::path folder(const std::string& name, const std::string& extra) const {
        const fs::path d = base_ / name;
        fs::create_directories(d);
        fs::copy_file(fs::path(PARENTAGE_EXAMPLES) / "input.txt", d / "input.txt");
        write_file(d / "param.txt",
                   contents(fs::path(PARENTAGE_EXAMPLES) / "param.txt") + "\n" + extra + "\n");
        return d;
    }
    // The settings of folder `d` as the command line reads them there, with
    // every file named by its path.
    static Settings settings_of(const fs::path& d) {
        NullSink sink;
        Settings s;
        read_parameter_file(s, (d / "param.txt").string(), sink);
        for (const char* key : {"input", "pair", "without", "mother", "father", "assignments",
                                "report", "thresholds", "loci"}) {
            const std::string name = value_text(s, key);
            if (!name.empty()) set_value(s, key, (d / name).string());
        }
        return s;
    }
    // The command line run in `d`; its result files.
    static void command_line(const fs::path& d) {
        const std::string command = "cd '" + d.string() +
                                    "' && '" PARENTAGE_BIN
                                    "' --no-progress --no-summary >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Every result file of `a` is in `b`, byte for byte; but the report's
    // table of settings names the files of `b` by their paths, and the
    // report's date and command line are each run's own.
    static void same_files(const fs::path& a, const fs::path& b) {
        static const std::regex own("<tr><th>(date|command line)</th>[^\n]*\n");
        for (const auto& e : fs::directory_iterator(a)) {
            const std::string name = e.path().filename().string();
            if (name == "param.txt" || name == "input.txt") continue;
            EXPECT_TRUE(fs::exists(b / name)) << name;
            std::string mine = contents(e.path()), other = contents(b / name);
            if (name == "report.html") {
                for (std::size_t at; (at = other.find(b.string() + "/")) != std::string::npos;)
                    other.erase(at, b.string().size() + 1);
                // A default name given as a path is not the default name.
                static const std::regex named(
                    "<tr class=\"changed\"><th>(input|pair|without|mother|father|thresholds)</th>");
                other = std::regex_replace(other, named, "<tr><th>$1</th>");
                mine = std::regex_replace(mine, own, "");
                other = std::regex_replace(other, own, "");
            }
            EXPECT_EQ(mine, other) << name;
        }
    }
    fs::path base_;
};

const char* const first_settings = "#assignments=assignments.tsv\n#loci=loci.tsv\n#threads=2";
const char* const second_settings =
    "#max_incomp=1\n#error_rate=0.05\n#sampling_rate=0.5\n#report=report.html\n#threads=3\n"
    "#simulate=2000\n#seed=7\n#silence=1";

TEST_F(Run, TwoSettingsAtOnceInOneProcess) {
    const fs::path a = folder("a", first_settings), b = folder("b", second_settings);
    const fs::path ca = folder("cli-a", first_settings), cb = folder("cli-b", second_settings);
    const Settings sa = settings_of(a), sb = settings_of(b);
    std::string error_a, error_b;
    std::thread ta([&] {
        try {
            NullSink sink;
            run_to_files(sa, sink);
        } catch (const Error& e) {
            error_a = e.what();
        }
    });
    std::thread tb([&] {
        try {
            NullSink sink;
            run_to_files(sb, sink);
        } catch (const Error& e) {
            error_b = e.what();
        }
    });
    ta.join();
    tb.join();
    EXPECT_EQ(error_a, "");
    EXPECT_EQ(error_b, "");
    command_line(ca);
    command_line(cb);
    same_files(ca, a);
    same_files(cb, b);
    EXPECT_NE(contents(a / "pair.txt"), contents(b / "pair.txt"));
}

TEST_F(Run, ResultsInMemoryWriteTheSameFiles) {
    const fs::path cli = folder("cli", first_settings);
    command_line(cli);
    const fs::path d = folder("memory", first_settings);
    NullSink sink;
    Settings relative;
    read_parameter_file(relative, (d / "param.txt").string(), sink);
    set_value(relative, "input", (d / "input.txt").string());
    const Results r = run(relative, sink);
    EXPECT_FALSE(fs::exists(d / "pair.txt")); // nothing written yet
    write_result_files(r, d.string(), sink);
    same_files(cli, d);
    EXPECT_EQ(r.offspring.size(), r.population.size());
    EXPECT_EQ(r.assignments.size(), r.offspring.size());
    const std::string pairs = contents(d / "pair.txt");
    EXPECT_EQ(r.summary.pairs, std::count(pairs.begin(), pairs.end(), '\n'));
}

TEST_F(Run, Cancelled) {
    const fs::path d = folder("cancelled", first_settings);
    const std::string before = contents(d / "param.txt");
    std::atomic<bool> cancel{true};
    RunOptions o;
    o.cancel = &cancel;
    NullSink sink;
    try {
        run_to_files(settings_of(d), sink, o);
        ADD_FAILURE() << "the run went on";
    } catch (const Error& e) {
        EXPECT_EQ(e.status(), 130);
    }
    for (const auto& e : fs::directory_iterator(d)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "param.txt" || name == "input.txt") << name << " was left";
    }
}

// A job on a thread of its own: the caller's check, made while it waits,
// sets the job's cancel flag and ends the wait once the job has stopped;
// the job's own error is thrown on the caller's thread, and one thrown by
// the check too, once the job has stopped.
TEST(InBackground, StoppedOrFailed) {
    using namespace std::chrono_literals;
    int checks = 0;
    bool saw_cancel = false;
    EXPECT_FALSE(run_in_background(
        [&](const std::atomic<bool>& cancel) {
            while (!cancel.load()) std::this_thread::sleep_for(1ms);
            saw_cancel = true;
        },
        [&] { return ++checks == 3; }, 1ms));
    EXPECT_TRUE(saw_cancel);
    EXPECT_EQ(checks, 3);

    EXPECT_TRUE(run_in_background([](const std::atomic<bool>&) {}, [] { return false; }));
    try {
        run_in_background([](const std::atomic<bool>&) { throw Error("no input", 1); },
                          [] { return false; });
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "no input");
    }
    bool stopped = false;
    EXPECT_THROW(run_in_background(
                     [&](const std::atomic<bool>& cancel) {
                         while (!cancel.load()) std::this_thread::sleep_for(1ms);
                         stopped = true;
                     },
                     []() -> bool { throw std::runtime_error("check failed"); }, 1ms),
                 std::runtime_error);
    EXPECT_TRUE(stopped);
}

} // namespace
