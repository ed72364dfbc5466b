/*
 * Lets a set of result files be replaced together even if the run is interrupted between renames.
 * write_journals records each file's temporary and final path with its device and inode, and must
 * be done before the first rename; remove_journals comes after the last. If a journal is found
 * later, read_journal loads it and finish_journal compares it with the disk, then either completes
 * the renames or discards the temporary files. Each folder involved gets a journal with the same
 * full text, so any one of them is enough to recover the set.
 */
#include "output/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <parentage/error.h>

#include "common/record_fields.h"

namespace parentage {

namespace fs = std::filesystem;

namespace {

constexpr char journal_end[] = ".parentage-journal";

// Expects absolute paths: /data/out.tsv gives /data.
std::string folder_of(const std::string& path) {
    const fs::path p = fs::path(path).parent_path();
    return p.empty() ? std::string("/") : p.string();
}

// The folder on disk as it is now (best effort: some file systems cannot
// sync a folder).
void sync_folder(const std::string& folder) {
    // Syncing a file does not make its name in the folder durable, so a rename or removal needs
    // the folder synced too. Failures are ignored.
    const int d = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        ::fsync(d);
        ::close(d);
    }
}

// A rename keeps the inode, so a match shows that the file at a path is the one the journal
// recorded and not a later one of the same name.
bool same_inode(const struct stat& st, const JournalEntry& e) {
    return static_cast<unsigned long long>(st.st_dev) == e.device &&
           static_cast<unsigned long long>(st.st_ino) == e.inode;
}

} // namespace

bool journal_name(const std::string& name) {
    // sizeof counts the closing zero, hence the 1 taken off. The suffix alone is not a journal
    // name; something has to stand before it.
    const std::size_t n = sizeof journal_end - 1;
    return name.size() > n && name.compare(name.size() - n, n, journal_end) == 0;
}

std::vector<std::string> write_journals(const std::vector<JournalEntry>& entries) {
    // One journal a folder, named after the set's first file there.
    std::vector<std::string> journals;
    std::set<std::string> folders;
    // insert reports true the first time a folder is seen. /a/x, /a/y and /b/z give two journals,
    // named after /a/x and /b/z.
    for (const JournalEntry& e : entries)
        if (folders.insert(folder_of(e.final_path)).second)
            journals.push_back(e.final_path + journal_end);
    std::ostringstream text;
    text << "parentage journal\n";
    for (const std::string& j : journals) text << "journal\t" << escaped_field(j) << "\n";
    for (const JournalEntry& e : entries)
        text << "file\t" << e.device << "\t" << e.inode << "\t" << escaped_field(e.temporary)
             << "\t" << escaped_field(e.final_path) << "\n";
    text << "end\n";
    const std::string t = text.str();
    std::vector<std::string> written;
    for (const std::string& j : journals) {
        // The journal is written under a temporary name, synced and then renamed, so its real name
        // never shows a half-written text. The process number keeps runs going at the same time on
        // one system apart.
        const std::string temporary = j + ".parentage-tmp-" + std::to_string(::getpid());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool good = fd >= 0;
        int e = good ? 0 : errno;
        if (good && ::write(fd, t.data(), t.size()) != static_cast<ssize_t>(t.size())) {
            e = errno != 0 ? errno : EIO;
            good = false;
        }
        if (good && ::fsync(fd) != 0) {
            e = errno;
            good = false;
        }
        // The descriptor is closed even after a failure, but an error from close is kept only when
        // nothing failed before it, so the first cause is reported.
        if (fd >= 0 && ::close(fd) != 0 && good) {
            e = errno;
            good = false;
        }
        if (good && ::rename(temporary.c_str(), j.c_str()) != 0) {
            e = errno;
            good = false;
        }
        if (!good) {
            ::unlink(temporary.c_str());
            // Journals already in place in other folders are withdrawn too, or a later run would
            // find them and act on a set that was given up.
            for (const std::string& w : written) ::unlink(w.c_str());
            throw Error(with_reason("\nCouldn't write the journal " + j +
                                        " that puts the result files in place together",
                                    e) +
                        "; the previous results are left as they were\n");
        }
        written.push_back(j);
        sync_folder(folder_of(j));
    }
    return journals;
}

void remove_journals(const std::vector<std::string>& journals) {
    for (const std::string& j : journals) {
        ::unlink(j.c_str());
        sync_folder(folder_of(j));
    }
}

// Gives an empty Journal when the file cannot be opened, starts with another line, has a record of
// an unknown shape or lacks `end`. Reading stops at `end`.
Journal read_journal(const std::string& path) {
    Journal j;
    std::ifstream f(path, std::ios::binary);
    std::string line;
    if (!std::getline(f, line) || line != "parentage journal") return {};
    bool complete = false;
    while (std::getline(f, line)) {
        const std::vector<std::string> c = tab_fields(line);
        if (c[0] == "journal" && c.size() == 2)
            j.journals.push_back(unescaped_field(c[1]));
        else if (c[0] == "file" && c.size() == 5) {
            JournalEntry e;
            e.device = std::strtoull(c[1].c_str(), nullptr, 10);
            e.inode = std::strtoull(c[2].c_str(), nullptr, 10);
            e.temporary = unescaped_field(c[3]);
            e.final_path = unescaped_field(c[4]);
            j.entries.push_back(e);
        } else if (c[0] == "end" && c.size() == 1) {
            complete = true;
            break;
        } else
            return {};
    }
    if (!complete) return {};
    return j;
}

void finish_journal(const std::string& path, const Journal& j, Messages& messages) {
    // pending: the recorded temporary file is still there. done: it is gone and the final path
    // holds its inode. lost: neither holds, or another file has taken the temporary name.
    enum state { pending, done, lost };
    std::vector<state> states;
    bool any_done = false, any_lost = false;
    for (const JournalEntry& e : j.entries) {
        struct stat st;
        state s = lost;
        // lstat looks at the temporary name itself, so a symbolic link put there does not pass for
        // the file it points to.
        if (::lstat(e.temporary.c_str(), &st) == 0)
            s = same_inode(st, e) ? pending : lost;
        else if (::stat(e.final_path.c_str(), &st) == 0 && same_inode(st, e))
            s = done;
        states.push_back(s);
        any_done = any_done || s == done;
        any_lost = any_lost || s == lost;
    }
    std::string names;
    // A file under the current folder is named from it.
    const auto name_of = [](const JournalEntry& e) {
        // The full path is kept when the current folder is unknown, when no relative form exists,
        // or when that form would climb out through "..".
        std::error_code ec;
        const fs::path r = fs::path(e.final_path).lexically_relative(fs::current_path(ec));
        return ec || r.empty() || *r.begin() == ".." ? e.final_path : r.string();
    };
    // Going back is possible only while no file has been replaced. Pending, lost, pending removes
    // the two temporary files; done, pending, lost renames the second and warns about the third;
    // all pending renames them all.
    if (any_lost && !any_done) {
        // Not one file was put in place: the previous results stand.
        for (std::size_t i = 0; i < j.entries.size(); ++i)
            if (states[i] == pending) ::unlink(j.entries[i].temporary.c_str());
        messages.note("\nRemoved the unfinished result files of an interrupted run (journal " +
                      path + "); the previous results stay as they were\n");
    } else {
        std::string lost_names;
        for (std::size_t i = 0; i < j.entries.size(); ++i) {
            const JournalEntry& e = j.entries[i];
            if (states[i] == pending && ::rename(e.temporary.c_str(), e.final_path.c_str()) != 0) {
                const int err = errno;
                // The journals stay on disk, so a later attempt can start over: files renamed by
                // then are found as done.
                throw Error(with_reason("\nCouldn't finish putting in place the result files of "
                                        "an interrupted run (journal " +
                                            path + "): " + e.final_path,
                                        err) +
                            "; this run stops and leaves them as they are\n");
            }
            if (states[i] == lost)
                lost_names += (lost_names.empty() ? "" : ", ") + name_of(e);
            else
                names += (names.empty() ? "" : ", ") + name_of(e);
            // The new names must be on disk before the journals go, since without a journal
            // nothing could complete the set.
            sync_folder(folder_of(e.final_path));
        }
        if (lost_names.empty())
            messages.note("\nFinished putting in place the result files of a run interrupted "
                          "while it replaced them (journal " +
                          path + "): " + names + "\n");
        else
            messages.warn("\nFinished putting in place the result files of a run interrupted "
                          "while it replaced them (journal " +
                          path + "), but " + lost_names +
                          " had been removed or replaced since: those are not that run's\n");
    }
    std::vector<std::string> all = j.journals;
    // `path` may be in the list already; removing it twice is harmless because the result of
    // unlink is not looked at.
    all.push_back(path);
    remove_journals(all);
}

// Halts the process once the given count of renames equals the number in the environment variable,
// so that an interruption at that point can be staged. SIGSTOP cannot be caught, and the process
// waits until it is continued or killed. The variable is read once, at the first call.
void stop_point(int renamed) {
    static const char* const hook = std::getenv("PARENTAGE_TEST_STOP_AT_RENAME");
    if (hook != nullptr && std::atoi(hook) == renamed) ::raise(SIGSTOP);
}

} // namespace parentage
