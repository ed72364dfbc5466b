/*
 * Puts the results of a run split into shards together as one set, after checking that they belong
 * together. A ShardMark describes a finished shard: mark_of_run fills it, write_mark stores it as
 * text and read_mark parses it back. merge_shards obtains the marks through read_marks, which
 * holds each to the files on disk and to the first mark that passed, and it goes on only when no
 * problem was found. It then copies the shard files in shard order, checking their digests again,
 * and makes the pedigree and the report from the shards' decisions. The merged files share one
 * ResultFiles object, closed last.
 */
#include "output/merge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <system_error>
#include <type_traits>

#include <parentage/error.h>
#include <parentage/version.h>

#include "common/messages.h"
#include "common/record_fields.h"
#include "common/sha256.h"
#include "input/input_text.h"
#include "output/assignments_file.h"
#include "output/decisions_file.h"
#include "output/levels_file.h"
#include "output/report_html.h"
#include "output/result_files.h"
#include "output/run_log.h"
#include "settings/settings.h"

namespace parentage {

namespace fs = std::filesystem;

namespace {

// Settings that change no result line: the input table's and the result
// files' names, the console, threads, the block itself, and the level of
// the pedigree (which a shard does not write).
bool without_effect(const std::string& key) {
    // A setting not excluded here is recorded in the marks and must agree between shards. A new
    // setting that leaves the results alone therefore has to be added, or shards that differ only
    // in it cannot be merged.
    for (const ResultFile& f : registry())
        if (key == f.key) return true;
    for (const char* c : {"input", "silence", "threads", "shard", "pedigree_level", "out"})
        if (key == c) return true;
    return false;
}

// A size that cannot be read comes back as 0 instead of an exception. In read_marks this does not
// let a file through by itself, since the digest is compared after the size.
std::uintmax_t size(const std::string& name) {
    std::error_code ec;
    const std::uintmax_t t = fs::file_size(name, ec);
    return ec ? 0 : t;
}

} // namespace

// The order is that of settings_table, which matters because read_marks compares two such lists
// position by position. The values are kept as text, which settings_of_run later reads back into a
// Settings.
std::vector<std::pair<std::string, std::string>> settings_with_effect(const Settings& settings) {
    std::vector<std::pair<std::string, std::string>> s;
    for (const Setting& r : settings_table())
        if (!without_effect(r.key)) s.emplace_back(r.key, written_value(settings, r));
    return s;
}

// `files` must be in the order of the registry, because the same position r picks the result there
// and its size and digest here.
ShardMark mark_of_run(const Settings& settings, Shard t, int total, long long pairs,
                      long long with_candidate, long long with_pair,
                      std::vector<ShardMark::InputEntry> inputs,
                      const std::vector<WrittenFile>& files) {
    ShardMark m;
    m.version = version();
    m.t = t;
    m.b = block(t, total);
    m.total = total;
    m.inputs = std::move(inputs);
    m.settings = settings_with_effect(settings);
    m.pairs = pairs;
    m.with_candidate = with_candidate;
    m.with_pair = with_pair;
    // A result sent to a device (/dev/null) is no file of the shard's.
    const auto entries = registry();
    for (std::size_t r = 0; r < entries.size(); ++r) {
        const ResultFile& f = entries[r];
        if (f.written(settings) && !written_directly(f.name_in(settings)))
            m.files.push_back({f.key, f.name_in(settings), files[r].size, files[r].digest});
    }
    return m;
}

// Writes to a temporary and renames it at the end, so that a run killed midway leaves no
// half-written mark under `name`. The line "completed" comes last and gives read_mark a second way
// to tell a whole mark.
void write_mark(const std::string& name, const ShardMark& m) {
    const std::string temp = temporary_name(name);
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f.is_open()) throw Error("\nCouldn't open completion mark " + name + "\n");
        f << "parentage\t" << m.version << "\n"
          << "format\t" << mark_format << "\n"
          << "shard\t" << m.t.k << "\t" << m.t.n << "\n"
          << "offspring\t" << m.b.begin << "\t" << m.b.end << "\t" << m.total << "\n";
        for (const ShardMark::InputEntry& i : m.inputs)
            f << "input\t" << i.what << "\t" << i.name << "\t"
              << (i.exists ? std::to_string(i.size) + "\t" + i.digest : std::string("absent"))
              << "\n";
        for (const auto& [key, value] : m.settings)
            f << "setting\t" << key << "\t" << value << "\n";
        f << "pairs\t" << m.pairs << "\n"
          << "with_candidate\t" << m.with_candidate << "\n"
          << "with_pair\t" << m.with_pair << "\n";
        for (const ShardMark::FileEntry& x : m.files)
            f << "file\t" << x.kind << "\t" << x.name << "\t" << x.size << "\t" << x.digest << "\n";
        f << "completed\n";
        f.close();
        // Closing flushes what is still buffered, so a full disk may show only now; a test before
        // close() would miss it. An error in removing the temporary is ignored in favour of
        // reporting the failed write.
        if (f.fail()) {
            std::error_code ec;
            fs::remove(temp, ec);
            throw Error("\nError while writing completion mark " + name + "\n");
        }
    }
    std::error_code ec;
    fs::rename(temp, name, ec);
    if (ec) throw Error("\nCouldn't write completion mark " + name + ": " + ec.message() + "\n");
}

// A missing mark is no error. symlink_status looks at the name itself, so a link whose target is
// gone still counts as present and is removed. Failure throws, because a mark left behind would go
// on describing the files of the earlier run.
void remove_mark(const std::string& name) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(name, ec))) return;
    fs::remove(name, ec);
    if (ec)
        throw Error("\nCouldn't remove the completion mark " + name +
                    " of an earlier run of this shard: " + ec.message() + "\n");
}

namespace {
// A SHA-256 digest is 32 bytes, hence 64 hexadecimal digits. Upper case is refused, as digests are
// compared here as plain text.
bool digest_text(const std::string& s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}
} // namespace

// Returns the reason the mark cannot be used, or an empty string. `m` is reset once the file is
// open and then filled line by line, so after a refusal it may hold the part read so far;
// merge_shards still uses the file names in it.
std::string read_mark(const std::string& name, ShardMark& m) {
    std::error_code ec;
    if (!fs::exists(name, ec))
        return "no completion mark " + name +
               ": the shard has not finished (it failed, is still running, or never ran)";
    std::ifstream f(name, std::ios::binary);
    if (!f.is_open()) return "completion mark " + name + " cannot be read";
    m = ShardMark{};
    bool complete = false, format = false, earlier = false;
    long long line_number = 0;
    for (std::string line; std::getline(f, line);) {
        ++line_number;
        const std::vector<std::string> c = tab_fields(line);
        const std::string& key = c[0];
        bool parsed = false;
        if (complete)
            parsed = false;
        else if (key == "parentage" && c.size() == 2) {
            m.version = c[1];
            parsed = true;
        } else if (key == "format" && c.size() == 2) {
            int v = 0;
            parsed = format = read_whole(c[1], v) && v == mark_format;
            earlier = earlier || (parsed ? false : read_whole(c[1], v) && v < mark_format);
            // A mark of a higher format may be intact but cannot be interpreted here, so it gets
            // its own answer before the general message about an unreadable line.
            if (!parsed && read_whole(c[1], v) && v > mark_format)
                return "completion mark " + name + " is of a later version of parentage (format " +
                       c[1] + "): merge with that version";
        } else if (key == "shard" && c.size() == 3)
            parsed = read_whole(c[1], m.t.k) && read_whole(c[2], m.t.n);
        else if (key == "offspring" && c.size() == 4)
            parsed = read_whole(c[1], m.b.begin) && read_whole(c[2], m.b.end) &&
                     read_whole(c[3], m.total);
        else if (key == "input_bytes" && c.size() == 2)
            parsed = earlier = true; // the earlier form: the table's size alone
        else if (key == "input" && (c.size() == 5 || (c.size() == 4 && c[3] == "absent"))) {
            ShardMark::InputEntry i{c[1], c[2], c.size() == 5, 0, ""};
            // An absent input has no size or digest to parse. For a present one the digest must
            // have the right form, so that a damaged line is reported as such and not later as a
            // changed input.
            parsed = c.size() == 4 || (read_whole(c[3], i.size) && digest_text(c[4]));
            if (c.size() == 5) i.digest = c[4];
            m.inputs.push_back(i);
        } else if (key == "setting" && c.size() == 3) {
            m.settings.emplace_back(c[1], c[2]);
            parsed = true;
        } else if (key == "pairs" && c.size() == 2)
            parsed = read_whole(c[1], m.pairs);
        else if (key == "with_candidate" && c.size() == 2)
            parsed = read_whole(c[1], m.with_candidate);
        else if (key == "with_pair" && c.size() == 2)
            parsed = read_whole(c[1], m.with_pair);
        else if (key == "file" && c.size() == 4) {
            parsed = earlier = true; // the earlier form: a size, no digest
        } else if (key == "file" && c.size() == 5) {
            ShardMark::FileEntry x{c[1], c[2], 0, c[4]};
            parsed = read_whole(c[3], x.size) && digest_text(c[4]);
            m.files.push_back(x);
        } else if (key == "completed" && c.size() == 1)
            parsed = complete = true;
        if (!parsed)
            return "completion mark " + name + " cannot be read (line " +
                   std::to_string(line_number) + ")";
    }
    if (!complete) return "completion mark " + name + " is not complete";
    // `format` becomes true only on a line with the present number, so a mark without a format
    // line is refused here even though it was read to its end.
    if (earlier || !format)
        return "completion mark " + name + " was written by an earlier version of parentage, " +
               "which recorded no digest of the files the shard read and wrote: run the shard " +
               "again with this version";
    return "";
}

namespace {

// An input as the mark names it, for a message.
std::string described(const ShardMark::InputEntry& i) {
    return i.exists ? std::to_string(i.size) + " bytes, SHA-256 " + i.digest.substr(0, 16) + "..."
                    : "absent";
}

// The shard files' digests now.
std::string file_digest(const std::string& name, std::uintmax_t& bytes) {
    InputCopies none;
    const InputDigest d = digest_input(name, none);
    bytes = d.bytes;
    return d.sha256;
}

// Every shard's mark read and checked against the files it names and the
// inputs as they are now (those of the first mark that could be read, which
// every other mark must name alike); the problems, one line per shard, when
// there are any: the first `shown` shards, then how many more.
std::vector<ShardMark> read_marks(const Settings& settings, int n, std::string& problems) {
    constexpr int shown = 20;
    std::vector<ShardMark> marks(static_cast<std::size_t>(n));
    // Points into `marks`, which got its full size above; growing the vector inside the loop would
    // leave this pointer dangling.
    const ShardMark* first = nullptr;
    std::vector<InputDigest> now; // the first mark's inputs, as they are now
    int refused = 0;
    for (int k = 1; k <= n; ++k) {
        ShardMark& m = marks[static_cast<std::size_t>(k - 1)];
        const std::string name = mark_name(shard_name(settings.pair_file, k));
        std::string reason = read_mark(name, m);
        const std::string other = first == nullptr ? "" : "shard " + std::to_string(first->t.k);
        // The empty branch keeps the reason read_mark gave. The tests that follow compare the
        // mark's own contents first and read files last, and the first one to fail supplies the
        // single reason reported for the shard.
        if (!reason.empty()) {
        } else if (m.t.k != k || m.t.n != n) {
            reason = name + " is the mark of shard " + std::to_string(m.t.k) + " of " +
                     std::to_string(m.t.n);
        } else if (m.b.begin != block(m.t, m.total).begin || m.b.end != block(m.t, m.total).end) {
            // The block is computed again from the shard number and total in the mark, so its
            // three offspring numbers must agree with one another before they are compared with
            // another shard's.
            reason = name + " names offspring that are not those of its block";
        } else if (first != nullptr && m.version != first->version) {
            reason = "written by parentage " + m.version + ", " + other + " by parentage " +
                     first->version;
        } else if (first != nullptr && m.total != first->total) {
            reason = "its population (" + std::to_string(m.total) + " offspring) is not " + other +
                     "'s (" + std::to_string(first->total) + " offspring)";
        } else if (first != nullptr && m.settings != first->settings) {
            reason = "its settings are not " + other + "'s";
            // Names the first setting that differs as an example. When one list is merely longer
            // and the common part is equal, the reason stays without an example.
            for (std::size_t i = 0; i < m.settings.size() && i < first->settings.size(); ++i)
                if (m.settings[i] != first->settings[i]) {
                    reason += " (" + m.settings[i].first + "=" + m.settings[i].second + ", " +
                              other + ": " + first->settings[i].first + "=" +
                              first->settings[i].second + ")";
                    break;
                }
        } else {
            if (first == nullptr) {
                // The inputs as they are now, once: every shard is held to them.
                InputCopies none;
                for (const ShardMark::InputEntry& i : m.inputs)
                    now.push_back(digest_input(i.name, none));
            }
            // Until some shard has passed, a mark is compared with its own list, so the tests on
            // count and names cannot fail for it.
            const std::vector<ShardMark::InputEntry>& names = first ? first->inputs : m.inputs;
            if (m.inputs.size() != names.size())
                reason = "it read other files than " + other + " (" +
                         std::to_string(m.inputs.size()) + " inputs, " + other + ": " +
                         std::to_string(names.size()) + ")";
            for (std::size_t i = 0; i < m.inputs.size() && reason.empty(); ++i) {
                const ShardMark::InputEntry& x = m.inputs[i];
                const ShardMark::InputEntry& y = names[i];
                if (x.what != y.what || x.name != y.name) {
                    reason = "it read the " + x.what + " " + x.name + ", " + other + " the " +
                             y.what + " " + y.name;
                    break;
                }
                const InputDigest& d = now[i];
                if (x.exists != d.exists || x.size != d.bytes || x.digest != d.sha256)
                    reason = "the " + x.what + " " + x.name + " is not the file it read (" +
                             described(x) + "; now " +
                             (d.exists ? std::to_string(d.bytes) + " bytes, SHA-256 " +
                                             d.sha256.substr(0, 16) + "..."
                                       : std::string("absent")) +
                             ")";
            }
            for (const ShardMark::FileEntry& x : m.files) {
                if (!reason.empty()) break;
                std::error_code ec;
                if (!fs::is_regular_file(x.name, ec)) {
                    reason = x.name + " is missing";
                    break;
                }
                // Comparing sizes costs no reading, so a truncated file is refused without being
                // hashed. A change that keeps the length is left to the digest below.
                const std::uintmax_t t = size(x.name);
                if (t != x.size) {
                    reason = x.name + " has " + std::to_string(t) + " bytes, its mark says " +
                             std::to_string(x.size) + ": it changed after the shard finished";
                    break;
                }
                std::uintmax_t bytes = 0;
                if (file_digest(x.name, bytes) != x.digest) {
                    reason = x.name + " is not the file the shard wrote (its SHA-256 digest is "
                                      "not the mark's): it changed after the shard finished";
                    break;
                }
            }
        }
        // Only a shard that passed all the tests becomes the reference. If shard 1 has no mark and
        // shard 2 is in order, shards 3 and up are compared with shard 2, and the messages name
        // it.
        if (reason.empty() && first == nullptr) first = &m;
        if (reason.empty()) continue;
        // Counts each refused shard but describes only the first 20: with 25 refused, 20 reasons
        // are listed and the closing line says 5 more.
        if (refused++ < shown)
            problems += "\nShard " + std::to_string(k) + " of " + std::to_string(n) +
                        " cannot be merged: " + reason + "\n";
    }
    if (refused > shown)
        problems += "\n... and " + std::to_string(refused - shown) + " more shards of " +
                    std::to_string(n) + " cannot be merged\n";
    return marks;
}

// The shard's file of keyword `key`, or nullptr.
const ShardMark::FileEntry* file_of(const ShardMark& m, const std::string& key) {
    // The pointer leads into `m.files`, so it holds only while the mark exists and its list is
    // unchanged.
    for (const ShardMark::FileEntry& x : m.files)
        if (x.kind == key) return &x;
    return nullptr;
}

// Copies the shard file `x` to `output`; with `without_header`, from its
// second line on. The first line is returned. The bytes copied must be
// those the mark's digest was checked on.
std::string copy_file(const ShardMark::FileEntry& x, std::ostream& output, bool without_header) {
    const std::string& name = x.name;
    std::ifstream f(name, std::ios::binary);
    if (!f.is_open()) throw Error("\nCouldn't open shard file " + name + "\n");
    Sha256 digest;
    std::string header_line;
    std::vector<char> piece(std::size_t{1} << 16);
    bool first_line = true;
    std::string line_so_far;
    // The last read usually comes up short and sets the stream's fail state although it delivered
    // bytes; gcount() keeps that final piece from being lost.
    while (f.read(piece.data(), static_cast<std::streamsize>(piece.size())) || f.gcount() > 0) {
        const std::size_t got = static_cast<std::size_t>(f.gcount());
        digest.add(piece.data(), got);
        std::size_t from = 0;
        if (first_line) {
            const char* nl = static_cast<const char*>(std::memchr(piece.data(), '\n', got));
            const std::size_t upto =
                nl == nullptr ? got : static_cast<std::size_t>(nl - piece.data());
            header_line.append(piece.data(), upto);
            if (nl != nullptr) first_line = false;
            // `from` is where copying starts in this piece. With "a", a TAB, "b" and a line end
            // before "12", the line end is at 3 and copying starts at 4. If the header goes on
            // past the piece, `from` equals `got` and nothing is written from it.
            if (without_header) from = nl == nullptr ? got : upto + 1;
        }
        output.write(piece.data() + from, static_cast<std::streamsize>(got - from));
    }
    if (f.bad()) throw Error("\nError while reading shard file " + name + "\n");
    // The digest covers the whole file, the skipped header included, because the mark's digest
    // does. The bytes are already in `output` by now, so a mismatch has to throw: that keeps
    // merge_shards from reaching close_all.
    if (digest.hex() != x.digest)
        throw Error("\nShard file " + name +
                    " changed while the merge read it; nothing merged: run the merge again\n");
    return header_line;
}

std::string first_line_of(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::string line;
    std::getline(f, line);
    return line;
}

// The files a merge does not put together from the shards' files of the
// same kind: the thresholds and the levels (the simulation's, which the
// shards read), its own log, and the pedigree and the report (made from
// the shards' decisions).
bool not_concatenated(const ResultFile& f) {
    const std::string key = f.key;
    return !f.merged || key == "report" || key == "pedigree";
}

// The decisions of every shard, in block order, checked to cover the
// population once; the reason they cannot be used, or empty.
std::string read_all_decisions(const std::vector<ShardMark>& marks,
                               std::vector<ShardDecisions>& all) {
    // `next` is the offspring number expected next and runs on across the shards. If shard 1 ends
    // its block at 5 it must hold 0 to 4, and shard 2 must begin with 5; a gap, a repeat or a
    // wrong order breaks the count. merge_shards has made sure that each mark names a decisions
    // file, so file_of is not tested for nullptr here.
    int next = 0;
    for (const ShardMark& m : marks) {
        const ShardMark::FileEntry* x = file_of(m, "decisions");
        ShardDecisions d;
        std::string reason = read_decisions(x->name, d);
        if (reason.empty() && d.version != m.version)
            reason = x->name + " was written by parentage " + d.version;
        for (std::size_t k = 0; k < d.offspring.size() && reason.empty(); ++k)
            if (d.offspring[k].links.offspring != next++)
                reason = x->name + " does not hold the decisions of its block";
        if (reason.empty() && next != m.b.end) reason = x->name + " does not hold its whole block";
        if (!reason.empty()) return "shard " + std::to_string(m.t.k) + ": " + reason;
        all.push_back(std::move(d));
    }
    if (!marks.empty() && next != marks[0].total)
        return "the decisions do not cover the population";
    return "";
}

// The settings of the whole run, as its report shows them: the shards'
// (fitted to the input) for every setting the results depend on, the
// merge's for the names of the files and the like.
Settings settings_of_run(const Settings& merge, const ShardMark& m) {
    // Starts from the merge's settings and overwrites those the mark records, so file names and
    // other settings left out of marks stay the merge's. A keyword this program does not know is
    // skipped.
    Settings s = merge;
    for (const auto& [key, value] : m.settings) {
        const Setting* r = find_setting(key);
        if (r == nullptr) continue;
        std::istringstream v(value);
        read_value(s, *r, v);
    }
    return s;
}

} // namespace

// Works in two phases. The first takes the lock, checks names, marks, needed files, levels and
// decisions, and collects problems; if there are any it reports them and returns 1. The second
// writes the merged files and returns 0. A name clash or an error while copying throws Error
// instead. `n` must be at least 1, since shard 1 serves as the model for headers, settings and
// totals.
int merge_shards(const Settings& given, int n, Messages& messages,
                 const std::string& command_line) {
    const std::string started = local_time();
    Settings settings = given;
    name_result_files(settings, {});
    // Held while the merged files are written: no run, and no shard, may be
    // writing in these folders meanwhile.
    const FolderLock lock(settings, messages);
    // The merged files are checked as a run's are: neither the parameter
    // file, nor a file the settings name as read, nor one another.
    check_names(settings, input_files(settings));
    std::string problems;
    const std::vector<ShardMark> marks = read_marks(settings, n, problems);

    // Nor a file any shard read or wrote, nor a mark; and every file this
    // merge writes must be in every mark.
    std::vector<InputFile> theirs;
    // Refused shards are included with whatever their marks yielded, so their files are guarded as
    // well. A clash found below throws before the collected problems are reported.
    for (int k = 1; k <= n; ++k) {
        const ShardMark& m = marks[static_cast<std::size_t>(k - 1)];
        const std::string shard = "shard " + std::to_string(k);
        const std::string mark = mark_name(shard_name(settings.pair_file, k));
        std::error_code ec;
        if (fs::exists(mark, ec)) theirs.push_back({mark, "completion mark of " + shard});
        for (const ShardMark::InputEntry& i : m.inputs)
            theirs.push_back({i.name, i.what + " of " + shard});
        for (const ShardMark::FileEntry& y : m.files)
            theirs.push_back({y.name, "file of " + shard});
    }
    for (const ResultFile& f : registry()) {
        if (!f.written(settings) || !f.merged || same_file(f.name_in(settings), "/dev/null"))
            continue;
        for (const InputFile& i : theirs)
            if (same_file(f.name_in(settings), i.name))
                throw Error("\nMerged file " + f.name_in(settings) + " would be the " + i.what +
                            " " + i.name + "; nothing merged\n");
    }
    const bool whole_files = !settings.report_file.empty() || !settings.pedigree_file.empty();
    // Skipped when a mark was refused, since its list of files may be incomplete and would add
    // misleading reports of missing files.
    if (problems.empty()) {
        for (int k = 1; k <= n; ++k) {
            const ShardMark& m = marks[static_cast<std::size_t>(k - 1)];
            const auto missing = [&](const std::string& what) {
                problems += "\nShard " + std::to_string(k) + " of " + std::to_string(n) +
                            " cannot be merged: it wrote no " + what + " file\n";
            };
            for (const ResultFile& f : registry())
                if (f.written(settings) && !not_concatenated(f) &&
                    !written_directly(f.name_in(settings)) && file_of(m, f.key) == nullptr)
                    missing(f.key);
            if (whole_files && settings.likelihoods != 0 && file_of(m, "decisions") == nullptr)
                missing("decisions (a shard of a run with #report or #pedigree writes one)");
        }
    }
    // The simulation the shards took their levels from, for the report.
    LevelsRecord levels;
    // The levels serve only the report, so a merge without one does not read the file and cannot
    // fail on it.
    const bool simulated = simulation_asked(settings) && !settings.levels_file.empty();
    if (problems.empty() && simulated && !settings.report_file.empty()) {
        const std::string reason = read_levels(settings.levels_file, levels);
        if (!reason.empty())
            problems += "\nThe confidence levels the shards read cannot be read: " + reason + "\n";
    }
    std::vector<ShardDecisions> decisions;
    if (problems.empty() && whole_files && settings.likelihoods != 0) {
        const std::string reason = read_all_decisions(marks, decisions);
        if (!reason.empty())
            problems += "\nThe shards' decisions cannot be merged: " + reason + "\n";
    }
    // This return has to stay ahead of the ResultFiles below: up to here no merged file has been
    // opened.
    if (!problems.empty()) {
        messages.note(problems +
                      "\nNothing merged: run the shards named above again, then the merge\n");
        return 1;
    }

    // Put in place together once every one is complete, as a run's files:
    // all but the thresholds, which are in place already.
    Settings merged = settings;
    // Cleared only in the copy given to ResultFiles; `settings` keeps the name.
    merged.thresholds_file.clear();
    ResultFiles files(merged);
    const auto entries = registry();
    for (std::size_t r = 0; r < entries.size(); ++r) {
        const ResultFile& f = entries[r];
        // A merged file sent to a device gets nothing.
        if (!f.written(settings) || not_concatenated(f) || written_directly(f.name_in(settings)))
            continue;
        // The position in the registry is cast to the slot, so the registry and ResultSlot must
        // list the results in the same order.
        std::ostream& output = files.stream(static_cast<ResultSlot>(r));
        const std::string first = file_of(marks[0], f.key)->name;
        // Each shard wrote this table for the whole population, so the copies must be identical
        // and one is enough; joining them would repeat its rows n times. The digests compared come
        // from the marks, which read_marks has held to the files.
        if (f.whole_table) {
            const ShardMark::FileEntry& x = *file_of(marks[0], f.key);
            for (int k = 2; k <= n; ++k) {
                const ShardMark::FileEntry& y =
                    *file_of(marks[static_cast<std::size_t>(k - 1)], f.key);
                if (y.digest != x.digest || y.size != x.size)
                    throw Error("\nShard files " + first + " and " + y.name +
                                " differ: they should be the same table of the whole "
                                "population\n");
            }
            copy_file(x, output, false);
            continue;
        }
        const std::string header_line = f.header_line ? first_line_of(first) : std::string();
        for (int k = 1; k <= n; ++k) {
            const ShardMark::FileEntry& x = *file_of(marks[static_cast<std::size_t>(k - 1)], f.key);
            const std::string& name = x.name;
            const bool later = f.header_line && k > 1;
            // The copy happens inside the condition, left of &&, so it runs for each shard. With
            // the operands swapped, shard 1 and files without a header line would not be copied at
            // all.
            if (copy_file(x, output, later) != header_line && later)
                throw Error("\nThe header line of shard file " + name + " is not shard 1's\n");
        }
    }

    long long pairs = 0, with_candidate = 0, with_pair = 0;
    for (const ShardMark& m : marks) {
        pairs += m.pairs;
        with_candidate += m.with_candidate;
        with_pair += m.with_pair;
    }
    // Any mark would do, because read_marks refuses shards whose recorded settings differ.
    const Settings run_settings = settings_of_run(settings, marks[0]);
    if (!decisions.empty()) {
        std::vector<std::string> ids;
        std::vector<ParentLinks> links;
        AssignmentSummary summary;
        // The shards must be taken in order: read_all_decisions has checked that offspring numbers
        // run on from 0, so each entry of `links` stands at the position of its offspring's
        // number.
        for (const ShardDecisions& d : decisions) {
            ids.insert(ids.end(), d.ids.begin(), d.ids.end());
            for (const DecidedOffspring& o : d.offspring) {
                links.push_back(o.links);
                count_assignment(summary, o);
            }
            keep_first_rows(summary, d.first_rows);
            summary.loops_dropped += d.loops_dropped;
        }
        const ShardDecisions& one = decisions.front();
        if (!settings.pedigree_file.empty() && !written_directly(settings.pedigree_file))
            write_pedigree(
                files.stream(ResultSlot::pedigree),
                pedigree_rows(links,
                              settings.pedigree_level == "relaxed" ? Confidence::relaxed
                                                                   : Confidence::strict,
                              marks[0].total),
                [&](int x) -> const std::string& { return ids[static_cast<std::size_t>(x)]; },
                one.dropped);
        if (!settings.report_file.empty() && !written_directly(settings.report_file)) {
            ReportContents c;
            c.settings = run_settings;
            std::copy(one.nb, one.nb + 3, c.nb);
            c.pairs = pairs;
            c.with_candidate = with_candidate;
            c.with_pair = with_pair;
            c.assignments = summary;
            // The report contents hold pointers to the markers, the simulation and the dropped
            // list, not copies, so `decisions` and `levels` must outlive the call that writes the
            // report.
            c.markers = one.has_loci ? &one.loci : nullptr;
            c.sim = simulated ? &levels.simulation : nullptr;
            c.dropped = &one.dropped;
            // The warnings of the shards, each once, then the merge's own.
            for (const ShardDecisions& d : decisions)
                for (const auto& m : d.messages)
                    if (m.first &&
                        std::find(c.messages.begin(), c.messages.end(), m) == c.messages.end())
                        c.messages.push_back(m);
            for (const Messages::Kept& k : messages.kept())
                if (k.warning) c.messages.emplace_back(true, k.text);
            c.date = started;
            c.command_line = command_line;
            c.merged_shards = n;
            write_html_report(files.stream(ResultSlot::report), c);
        }
    }
    const std::string summary_text = std::to_string(n) + (n == 1 ? " shard" : " shards") +
                                     " merged: " + std::to_string(marks[0].total) + " offspring, " +
                                     std::to_string(with_candidate) + " with a candidate, " +
                                     std::to_string(with_pair) + " with a pair\n" +
                                     std::to_string(pairs) + " pairs have been found\n";
    // Written after the other results so that the finishing time and the messages take in the work
    // done above. Notes are listed along with warnings here, while the report takes warnings only.
    if (!settings.log_file.empty()) {
        LogContents l;
        l.what = "Merge of " + std::to_string(n) + (n == 1 ? " shard" : " shards");
        l.command_line = command_line;
        l.started = started;
        l.finished = local_time();
        l.settings = &run_settings;
        for (const Messages::Kept& k : messages.kept()) l.messages.emplace_back(k.warning, k.text);
        l.warnings = messages.warnings();
        l.summary = summary_text;
        for (const ResultFile& f : registry())
            if (f.written(settings) && f.merged) l.files.push_back(f.name_in(settings));
        l.files.push_back(settings.log_file);
        write_log(files.stream(ResultSlot::log), l);
    }
    // Must come after the last write to any stream. An exception thrown earlier skips this step,
    // and the success line on the console is printed only once it has returned.
    files.close_all();
    messages.console(summary_text + "completed\n", true);
    return 0;
}

} // namespace parentage
