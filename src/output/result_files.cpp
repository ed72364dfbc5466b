#include "output/result_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <streambuf>

#include "common/messages.h"
#include "common/sha256.h"
#include <parentage/error.h>

#include "input/genotype_files.h"
#include "input/plink.h"
#include "output/journal.h"

#include "settings/settings.h"
#include "settings/shard.h"

namespace parentage {

namespace fs = std::filesystem;

namespace {
// Every file but the thresholds, the levels and the log belongs to a run
// with a search (not to `parentage simulate`).
bool with_search(const Settings& settings) {
    return !settings.simulation_only;
}
// The files of a whole run, which a shard does not write: the report and
// the pedigree (the merge makes them from the shards' decisions).
bool whole_search(const Settings& settings) {
    return !settings.simulation_only && settings.shard.empty();
}
// The thresholds come from the run that simulates: not from a shard, which
// reads the levels `parentage simulate` wrote.
bool simulating(const Settings& settings) {
    return simulation_asked(settings) && settings.shard.empty();
}
bool simulation_alone(const Settings& settings) {
    return settings.simulation_only;
}
} // namespace

bool reads_levels(const Settings& settings) {
    return simulation_asked(settings) && !settings.shard.empty();
}

std::span<const ResultFile> registry() {
    // In the order of `ResultSlot`.
    static const ResultFile files[] = {
        {"pair", "pair.txt", &Settings::pair_file, false, false, false, true, with_search},
        {"without", "without.txt", &Settings::without_file, false, false, false, true, with_search},
        {"mother", "mother.txt", &Settings::mother_file, false, false, false, true, with_search},
        {"father", "father.txt", &Settings::father_file, false, false, false, true, with_search},
        {"loci", "", &Settings::loci_file, true, true, true, true, with_search},
        {"assignments", "", &Settings::assignments_file, true, true, false, true, with_search},
        {"report", "", &Settings::report_file, true, false, false, true, whole_search},
        {"thresholds", "rates.tsv", &Settings::thresholds_file, true, true, true, false,
         simulating},
        {"pedigree", "", &Settings::pedigree_file, true, true, false, true, whole_search},
        {"log", "", &Settings::log_file, true, false, false, false, nullptr},
        {"levels", "", &Settings::levels_file, true, false, false, false, simulation_alone},
        {"decisions", "", &Settings::decisions_file, true, false, false, true, with_search},
    };
    return files;
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    const fs::path pa = fs::absolute(a, ec).lexically_normal();
    const fs::path pb = fs::absolute(b, ec).lexically_normal();
    if (pa == pb) return true;
    return fs::equivalent(pa, pb, ec) && !ec;
}

std::vector<InputFile> input_files(const Settings& settings) {
    std::vector<InputFile> inputs;
    if (!genotype_files_given(settings)) {
        inputs.push_back({settings.input, "input table"});
        return inputs;
    }
    if (!settings.vcf_file.empty()) inputs.push_back({settings.vcf_file, "genotype file"});
    if (!settings.bed_prefix.empty())
        for (const char* end : {".bed", ".bim", ".fam"})
            inputs.push_back({plink_prefix(settings.bed_prefix) + end, "genotype file"});
    if (!settings.life_file.empty()) inputs.push_back({settings.life_file, "life-history table"});
    return inputs;
}

void check_names(const Settings& settings, const std::vector<InputFile>& inputs) {
    // The folder --out names must be there, as PLINK's --out wants it: said
    // before the table is read, not once the results are ready.
    if (const std::string& out = settings.out_prefix; !out.empty()) {
        const fs::path folder = fs::path(out.back() == '/' ? out + "." : out).parent_path();
        std::error_code ec;
        if (!folder.empty() && !fs::is_directory(folder, ec))
            throw Error("\nThe folder of #out=" + out + ", " + folder.string() +
                        ", does not exist: make it first (mkdir -p " + folder.string() + ")\n");
    }
    const auto files = registry();
    for (std::size_t r = 0; r < files.size(); ++r) {
        if (!files[r].written(settings)) continue;
        const std::string& name = files[r].name_in(settings);
        if (same_file(name, settings.param_file))
            throw Error("\nResult file " + name + " is the same file as the parameter file " +
                        settings.param_file + "\n");
        for (const InputFile& l : inputs)
            if (same_file(name, l.name))
                throw Error("\nResult file " + name + " is the same file as the " + l.what + " " +
                            l.name + "\n");
        // Results thrown away together mix nothing.
        if (same_file(name, "/dev/null")) continue;
        for (std::size_t q = 0; q < r; ++q)
            if (files[q].written(settings) && same_file(name, files[q].name_in(settings)))
                throw Error("\nResult file " + name + " is the same file as result file " +
                            files[q].name_in(settings) + "\n");
    }
    if (settings.shard.empty()) return;
    if (written_directly(settings.pair_file))
        throw Error("\nIn a shard the pair file must be a file: its completion mark is written "
                    "beside it, and " +
                    settings.pair_file + " is a device or a pipe\n");
    const std::string m = mark_name(settings.pair_file);
    std::vector<std::string> others{settings.param_file};
    for (const InputFile& l : inputs) others.push_back(l.name);
    for (const std::string& other : others)
        if (same_file(m, other))
            throw Error("\nThe completion mark " + m + " of this shard would be the file " + other +
                        "\n");
    for (const ResultFile& f : files)
        if (f.written(settings) && same_file(m, f.name_in(settings)))
            throw Error("\nThe completion mark " + m + " of this shard is result file " +
                        f.name_in(settings) + "\n");
}

namespace {

// The end of a temporary's name, before the process number: what a later
// run recognises as left by a killed run.
constexpr char temporary_mark[] = ".parentage-tmp-";

// Where a result file goes.
struct Target {
    std::string path;    // the path renamed onto, or written when `direct`
    bool direct = false; // an existing device, pipe or socket: written in place
    bool folder = false; // an existing folder: cannot be a result file
    bool exists = false; // a regular file is there
    mode_t mode = 0;     // its permissions

    std::string folder_name() const {
        const fs::path p = fs::path(path).parent_path();
        return p.empty() ? std::string(".") : p.string();
    }
};

std::string octal(mode_t m) {
    char t[8];
    std::snprintf(t, sizeof t, "%04o", static_cast<unsigned>(m & 07777));
    return t;
}

// A symlinked result keeps its link: the file written is the one the link
// names, even when that does not exist yet.
Target resolve(const std::string& name) {
    Target c;
    c.path = name;
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            c.folder = true;
        else if (!S_ISREG(st.st_mode))
            c.direct = true;
        else {
            c.exists = true;
            c.mode = st.st_mode & 07777;
        }
    }
    fs::path p = name;
    std::error_code ec;
    for (int skip = 0; skip < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++skip) {
        const fs::path t = fs::read_symlink(p, ec);
        if (ec) break;
        p = t.is_absolute() ? t : p.parent_path() / t;
    }
    if (!c.direct) c.path = p.string();
    return c;
}

// ---- what the signal handler removes ----
// The handler may run on any thread, at any moment: it reads only these
// fixed slots (lock-free atomics, and names written before their slot is
// marked taken) and calls only unlink, pause, signal and raise. This is the
// one state shared by every run of the process, as a signal is.
struct Slot {
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 taken
    char path[PATH_MAX];
};
constexpr int slot_count = 256;
Slot slots[slot_count];
// How many runs are putting their files in place (a signal waits until
// none is), or -1 once a signal is removing the temporaries and ending the
// process; and the signal that came meanwhile.
std::atomic<int> renaming{0};
std::atomic<int> pending{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Removes every temporary and ends the process with `sig`; a second
// signal meanwhile waits for the first to do it.
void end_with(int sig) {
    int expected = 0;
    if (!renaming.compare_exchange_strong(expected, -1)) {
        if (expected > 0) {
            pending.store(sig);
            return;
        }
        for (;;) ::pause(); // -1: another thread is already ending the process
    }
    for (Slot& p : slots)
        if (p.state.load(std::memory_order_acquire) == 2) ::unlink(p.path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

extern "C" void on_signal(int sig) {
    end_with(sig);
}

// A slot holding `path` for the handler, or -1 with errno set.
int reserve_slot(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int i = 0; i < slot_count; ++i) {
        Slot& p = slots[i];
        int expected = 0;
        if (!p.state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) continue;
        std::memcpy(p.path, path.c_str(), path.size() + 1);
        p.state.store(2, std::memory_order_release);
        return i;
    }
    errno = EMFILE;
    return -1;
}

void release(int& i) {
    if (i >= 0) slots[i].state.store(0, std::memory_order_release);
    i = -1;
}

// While a run renames its files into place, a signal waits.
void begin_renaming() {
    for (int r = renaming.load();;) {
        if (r < 0) {
            for (;;) ::pause(); // a signal handler on another thread is ending the run
        }
        if (renaming.compare_exchange_weak(r, r + 1)) return;
    }
}

void end_renaming() {
    if (renaming.fetch_sub(1) == 1)
        if (const int sig = pending.exchange(0); sig != 0) end_with(sig);
}

// The buffered writer of one open file. The first write error is kept, and
// everything after it is dropped: the run will fail at `close_all` anyway.
class FdBuffer : public std::streambuf {
  public:
    FdBuffer() : area_(std::size_t{1} << 16) { setp(area_.data(), area_.data() + area_.size()); }
    void attach(int fd) { fd_ = fd; }
    int error() const { return error_; }
    // From now on every byte written goes through the digest too.
    void keep_digest() { digest_.emplace(); }
    bool has_digest() const { return digest_.has_value(); }
    std::string digest() { return digest_ ? digest_->hex() : std::string(); }
    std::uintmax_t bytes() const { return bytes_; }

    bool flush_buffer() {
        const char* p = pbase();
        std::size_t rest = static_cast<std::size_t>(pptr() - pbase());
        if (digest_ && error_ == 0) digest_->add(p, rest);
        bytes_ += rest;
        while (rest > 0 && error_ == 0) {
            const ssize_t n = ::write(fd_, p, rest);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : EIO;
                break;
            }
            p += n;
            rest -= static_cast<std::size_t>(n);
        }
        setp(area_.data(), area_.data() + area_.size());
        return error_ == 0;
    }

  protected:
    int_type overflow(int_type c) override {
        if (!flush_buffer()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return flush_buffer() ? 0 : -1; }

  private:
    std::vector<char> area_;
    int fd_ = -1;
    int error_ = 0;
    std::optional<Sha256> digest_;
    std::uintmax_t bytes_ = 0;
};

} // namespace

struct ResultFiles::OpenFile {
    std::string name;       // as the settings give it, for messages
    std::string final_path; // the path renamed onto
    std::string temporary;  // empty when written directly
    int fd = -1;
    int slot = -1;
    FdBuffer buffer;
    std::ostream os{&buffer};
    int error = 0;
    std::string digest;                       // once finished, with digests kept
    unsigned long long device = 0, inode = 0; // of the temporary

    explicit OpenFile(const std::string& n) : name(n) {
        if (name.empty()) fail(ENOENT);
        const Target c = resolve(name);
        if (c.folder) fail(EISDIR);
        if (c.direct) {
            fd = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) fail(errno);
        } else {
            // A previous result the user made read-only is not replaced: by
            // its mode (root may write anything), and by what this process
            // may write.
            if (c.exists && (c.mode & S_IWUSR) == 0)
                throw Error("\nCouldn't open result file " + name + ": it is read-only (mode " +
                            octal(c.mode) +
                            "), and a read-only result is kept; make it writable (chmod u+w) "
                            "to let a run replace it\n");
            if (c.exists && ::faccessat(AT_FDCWD, c.path.c_str(), W_OK, AT_EACCESS) != 0)
                fail(errno);
            final_path = c.path;
            temporary = final_path + temporary_mark + std::to_string(::getpid());
            slot = reserve_slot(temporary);
            if (slot < 0) fail(errno);
            const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
            fd = ::open(temporary.c_str(), flags, 0666);
            if (fd < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0)
                fd = ::open(temporary.c_str(), flags, 0666);
            if (fd < 0) {
                const int e = errno;
                release(slot);
                temporary.clear();
                fail(e);
            }
            if (c.exists) ::fchmod(fd, c.mode);
            struct stat st;
            if (::fstat(fd, &st) == 0) {
                device = static_cast<unsigned long long>(st.st_dev);
                inode = static_cast<unsigned long long>(st.st_ino);
            }
        }
        buffer.attach(fd);
        // Probabilities have 4 significant digits; nothing else written to
        // these streams is a real (dates are whole numbers).
        os.precision(4);
    }

    [[noreturn]] void fail(int e) const {
        throw Error(with_reason("\nCouldn't open result file " + name, e) + "\n");
    }

    // Writes what is buffered and closes; false when anything failed.
    bool finish() {
        if (fd < 0) return error == 0;
        if (!buffer.flush_buffer()) error = buffer.error();
        if (buffer.has_digest()) digest = buffer.digest();
        // On disk before it replaces anything, so that a machine crash
        // leaves either the previous file or the whole new one.
        if (error == 0 && !temporary.empty() && ::fsync(fd) != 0) error = errno;
        if (::close(fd) != 0 && error == 0) error = errno;
        fd = -1;
        return error == 0;
    }

    void remove() noexcept {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (!temporary.empty()) ::unlink(temporary.c_str());
        release(slot);
    }
};

ResultFiles::ResultFiles(const Settings& settings, bool digests) {
    const auto files = registry();
    files_.resize(files.size());
    try {
        for (std::size_t f = 0; f < files.size(); ++f)
            if (files[f].written(settings)) {
                files_[f] = std::make_unique<OpenFile>(files[f].name_in(settings));
                if (digests && !files_[f]->temporary.empty()) files_[f]->buffer.keep_digest();
            }
    } catch (...) {
        abandon();
        throw;
    }
}

ResultFiles::ResultFiles(const std::vector<std::string>& names) {
    try {
        for (const std::string& n : names) files_.push_back(std::make_unique<OpenFile>(n));
    } catch (...) {
        abandon();
        throw;
    }
}

ResultFiles::~ResultFiles() {
    if (!finished_) abandon();
}

std::vector<ResultFiles::Written> ResultFiles::written() const {
    std::vector<Written> w(files_.size());
    for (std::size_t f = 0; f < files_.size(); ++f)
        if (files_[f]) w[f] = {files_[f]->buffer.bytes(), files_[f]->digest};
    return w;
}

std::ostream& ResultFiles::stream(ResultSlot s) {
    return files_[static_cast<std::size_t>(s)]->os;
}

void ResultFiles::abandon() noexcept {
    for (auto& f : files_)
        if (f) f->remove();
    finished_ = true;
}

void ResultFiles::close_all() {
    const OpenFile* rate = nullptr;
    for (auto& f : files_)
        if (f && !f->finish() && rate == nullptr) rate = f.get();
    if (rate != nullptr) {
        const std::string msg =
            with_reason("\nError while writing result file " + rate->name, rate->error) + "\n";
        abandon();
        throw Error(msg);
    }

    // Every file is complete: put them in place together. A signal that
    // comes now waits until they all are; a kill leaves the journals, which
    // the next run finishes (journal.h).
    begin_renaming();
    std::vector<JournalEntry> entries;
    for (auto& f : files_)
        if (f && !f->temporary.empty())
            entries.push_back({fs::absolute(f->temporary).lexically_normal().string(),
                               fs::absolute(f->final_path).lexically_normal().string(), f->device,
                               f->inode});
    std::vector<std::string> journals;
    try {
        // One rename alone is all-or-nothing already.
        if (entries.size() > 1) journals = write_journals(entries);
    } catch (...) {
        abandon();
        end_renaming();
        throw;
    }
    const OpenFile* blocked = nullptr;
    int err = 0;
    int renamed = 0;
    stop_point(renamed);
    for (auto& f : files_) {
        if (!f || f->temporary.empty()) continue;
        if (::rename(f->temporary.c_str(), f->final_path.c_str()) != 0) {
            err = errno;
            blocked = f.get();
            break;
        }
        f->temporary.clear();
        release(f->slot);
        // The rename itself on disk (best effort: some file systems
        // cannot sync a folder).
        const int d =
            ::open(Target{f->final_path}.folder_name().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d >= 0) {
            ::fsync(d);
            ::close(d);
        }
        stop_point(++renamed);
    }
    if (blocked != nullptr) {
        // Past the journals the set is committed: what is not in place
        // stays for the next run to finish, rather than being lost.
        std::string msg = with_reason("\nCouldn't replace result file " + blocked->name, err);
        if (!journals.empty())
            msg += "; " + std::to_string(renamed) + " of the " + std::to_string(entries.size()) +
                   " result files are in place, and the next run in this folder puts the others "
                   "in place (journal " +
                   journals.front() + ")";
        for (auto& f : files_)
            if (f && !journals.empty()) {
                release(f->slot);
                f->temporary.clear();
            }
        abandon();
        end_renaming();
        throw Error(msg + "\n");
    }
    remove_journals(journals);
    abandon();
    end_renaming();
}

// ---- the folder locks ----

namespace {

// A temporary of a result file: NAME.parentage-tmp-DIGITS.
bool lost_temporary(const char* name) {
    const char* m = std::strstr(name, temporary_mark);
    if (m == nullptr || m == name) return false;
    const char* digits = m + sizeof temporary_mark - 1;
    if (*digits == '\0') return false;
    for (const char* c = digits; *c != '\0'; ++c)
        if (*c < '0' || *c > '9') return lost_temporary(m + 1);
    return true;
}

// Removes the temporaries that killed runs left in the folder `fd` (held
// under this run's lock, so no live run is writing them).
void clean_folder(int fd, const std::string& folder, Messages& messages) {
    const int copy_of = ::dup(fd);
    if (copy_of < 0) return;
    DIR* d = ::fdopendir(copy_of);
    if (d == nullptr) {
        ::close(copy_of);
        return;
    }
    ::rewinddir(d); // the copy shares its place in the folder with `fd`
    std::vector<std::string> lost;
    while (const dirent* e = ::readdir(d)) {
        struct stat st;
        if (lost_temporary(e->d_name) && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            lost.emplace_back(e->d_name);
    }
    ::closedir(d);
    for (const std::string& name : lost)
        if (::unlinkat(fd, name.c_str(), 0) == 0)
            messages.note("\nRemoved " +
                          (folder == "." ? name : (fs::path(folder) / name).string()) +
                          ", a temporary result file left by an interrupted run\n");
}

} // namespace

bool written_directly(const std::string& name) {
    return resolve(name).direct;
}

std::string temporary_name(const std::string& name) {
    return name + temporary_mark + std::to_string(::getpid());
}

namespace {

// The journals left in the folder `fd` by runs killed while they put their
// results in place (journal.h).
std::vector<std::string> journals_in(int fd, const std::string& folder) {
    std::vector<std::string> found;
    const int copy_of = ::dup(fd);
    if (copy_of < 0) return found;
    DIR* d = ::fdopendir(copy_of);
    if (d == nullptr) {
        ::close(copy_of);
        return found;
    }
    ::rewinddir(d); // the copy shares its place in the folder with `fd`
    while (const dirent* e = ::readdir(d))
        if (journal_name(e->d_name))
            found.push_back(fs::absolute(fs::path(folder) / e->d_name).lexically_normal().string());
    ::closedir(d);
    return found;
}

} // namespace

FolderLock::FolderLock(const Settings& settings, Messages& messages, bool shared) {
    struct FileKey {
        dev_t dev;
        ino_t ino;
    };
    std::vector<FileKey> seen_values;
    std::vector<std::string> folders; // of fds_, in order
    std::vector<std::string> own;     // this run's result files, absolute
    try {
        for (const ResultFile& f : registry()) {
            if (!f.written(settings)) continue;
            const Target c = resolve(f.name_in(settings));
            if (c.direct || c.folder) continue;
            own.push_back(fs::absolute(c.path).lexically_normal().string());
            const std::string folder = c.folder_name();
            // A folder that cannot be read is not locked; if no file can be
            // made there either, opening the result file says why.
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat st;
            bool already = ::fstat(fd, &st) != 0;
            for (const FileKey& v : seen_values)
                already = already || (v.dev == st.st_dev && v.ino == st.st_ino);
            if (already) {
                ::close(fd);
                continue;
            }
            if (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
                const int e = errno;
                ::close(fd);
                if (e == EWOULDBLOCK)
                    throw Error(
                        "\nAnother run is writing its result files in " +
                        (folder == "." ? std::string("this folder") : "the folder " + folder) +
                        "; this run stops and leaves it as it is\n");
                messages.warn(with_reason("\nCouldn't lock the folder " + folder, e) +
                              "; another run writing its results there would not be noticed\n");
                continue;
            }
            seen_values.push_back({st.st_dev, st.st_ino});
            fds_.push_back(fd);
            folders.push_back(folder);
        }
        // A set of results a killed run left half in place is finished
        // before anything else, under the locks of all its folders. A shard
        // finishes only its own sets: the others are a whole run's, or
        // another shard's that is writing.
        for (std::size_t i = 0; i < fds_.size(); ++i)
            for (const std::string& path : journals_in(fds_[i], folders[i])) {
                const Journal j = read_journal(path);
                if (j.entries.empty()) continue; // not one of ours, or not whole
                bool mine = true;
                for (const JournalEntry& e : j.entries)
                    mine = mine && std::find(own.begin(), own.end(), e.final_path) != own.end();
                if (shared && !mine) continue;
                std::vector<int> extra; // the locks of folders this run does not write in
                const auto release_extra = [&] {
                    for (const int fd : extra) ::close(fd);
                };
                for (const JournalEntry& e : j.entries) {
                    const std::string folder = Target{e.final_path}.folder_name();
                    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    if (fd < 0) continue;
                    struct stat st;
                    bool held = ::fstat(fd, &st) != 0;
                    for (const FileKey& v : seen_values)
                        held = held || (v.dev == st.st_dev && v.ino == st.st_ino);
                    if (held) {
                        ::close(fd);
                        continue;
                    }
                    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                        ::close(fd);
                        release_extra();
                        throw Error("\nA run interrupted while it put its result files in place "
                                    "left them half replaced (journal " +
                                    path + "), and another run is writing in " + folder +
                                    ": this run stops and leaves both as they are; run it again "
                                    "once that run has ended\n");
                    }
                    extra.push_back(fd);
                }
                try {
                    finish_journal(path, j, messages);
                } catch (...) {
                    release_extra();
                    throw;
                }
                release_extra();
            }
        if (!shared)
            for (std::size_t i = 0; i < fds_.size(); ++i)
                clean_folder(fds_[i], folders[i], messages);
    } catch (...) {
        for (const int fd : fds_) ::close(fd);
        throw;
    }
}

FolderLock::~FolderLock() {
    for (const int fd : fds_) ::close(fd);
}

std::string with_prefix(const std::string& out, const std::string& name) {
    if (out.empty() || name.empty() || name.find('/') != std::string::npos) return name;
    return out.back() == '/' ? out + name : out + "." + name;
}

void name_result_files(Settings& settings, const std::vector<std::string>& fixed_names) {
    settings.levels_file.clear();
    settings.decisions_file.clear();
    if (!settings.out_prefix.empty()) {
        if (settings.log_file.empty())
            // parentage simulate's log is its own: the merge of the shards
            // that follow it writes PREFIX.log.
            settings.log_file = std::string(settings.out_prefix.back() == '/' ? "parentage." : "") +
                                (settings.simulation_only ? "simulate.log" : "log");
        // Every name, written by this run or not: a shard reads the
        // thresholds under the prefixed name `parentage simulate` wrote.
        for (const ResultFile& f : registry())
            settings.*f.name = with_prefix(settings.out_prefix, f.name_in(settings));
    }
    if (simulation_asked(settings) && !settings.thresholds_file.empty())
        settings.levels_file = settings.thresholds_file + ".levels";
    if (settings.shard.empty()) return;
    const std::optional<Shard> t = parse_shard(settings.shard);
    if (!t)
        throw Error("\nBad value for shard: " + settings.shard + " (it must be " +
                    find_setting("shard")->check->condition + ")\n");
    for (const ResultFile& f : registry()) {
        // A device or a pipe (/dev/null) is no file of the shard's own.
        const bool fixed = !f.optional_file && std::find(fixed_names.begin(), fixed_names.end(),
                                                         f.key) != fixed_names.end();
        if (!f.written(settings) || fixed || written_directly(f.name_in(settings))) continue;
        settings.*f.name = shard_name(f.name_in(settings), t->k);
    }
    if (settings.likelihoods != 0 &&
        (!settings.report_file.empty() || !settings.pedigree_file.empty()))
        settings.decisions_file = settings.pair_file + ".decisions";
}

void remove_temporaries_on_signals() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXCPU, SIGXFSZ}) {
            struct sigaction previous {};
            // A signal the run was started with ignored (nohup, a background
            // job) stays ignored.
            if (::sigaction(s, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
            struct sigaction sa {};
            sa.sa_handler = on_signal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            ::sigaction(s, &sa, nullptr);
        }
    });
}

} // namespace parentage
