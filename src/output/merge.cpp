#include "output/merge.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <system_error>
#include <type_traits>

#include <parentage/error.h>
#include <parentage/version.h>

#include "common/messages.h"
#include "output/result_files.h"
#include "settings/settings.h"

namespace parentage {

namespace fs = std::filesystem;

namespace {

// Settings that change no result line: the input table's and the result
// files' names, the console, threads, the block itself, and the level of
// the pedigree (which a shard does not write).
bool without_effect(const std::string& key) {
    for (const ResultFile& f : registry())
        if (key == f.key) return true;
    for (const char* c : {"input", "silence", "threads", "shard", "pedigree_level"})
        if (key == c) return true;
    return false;
}

std::uintmax_t size(const std::string& name) {
    std::error_code ec;
    const std::uintmax_t t = fs::file_size(name, ec);
    return ec ? 0 : t;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> c;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', begin);
        c.push_back(line.substr(begin, tab - begin));
        if (tab == std::string::npos) return c;
        begin = tab + 1;
    }
}

template <typename T> bool number(const std::string& s, T& v) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
    std::istringstream in(s);
    return static_cast<bool>(in >> v);
}

} // namespace

ShardMark mark_of_run(const Settings& settings, Shard t, int total, long long pairs,
                      long long with_candidate, long long with_pair) {
    ShardMark m;
    m.version = version();
    m.t = t;
    m.b = block(t, total);
    m.total = total;
    m.table_bytes = size(settings.input);
    for (const Setting& r : settings_table())
        if (!without_effect(r.key)) m.settings.emplace_back(r.key, written_value(settings, r));
    m.pairs = pairs;
    m.with_candidate = with_candidate;
    m.with_pair = with_pair;
    // A result sent to a device (/dev/null) is no file of the shard's.
    for (const ResultFile& f : registry())
        if (f.written(settings) && !written_directly(f.name_in(settings)))
            m.files.push_back({f.key, f.name_in(settings), size(f.name_in(settings))});
    return m;
}

void write_mark(const std::string& name, const ShardMark& m) {
    const std::string temp = temporary_name(name);
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f.is_open()) throw Error("\nCouldn't open completion mark " + name + "\n");
        f << "parentage\t" << m.version << "\n"
          << "shard\t" << m.t.k << "\t" << m.t.n << "\n"
          << "offspring\t" << m.b.begin << "\t" << m.b.end << "\t" << m.total << "\n"
          << "input_bytes\t" << m.table_bytes << "\n";
        for (const auto& [key, value] : m.settings)
            f << "setting\t" << key << "\t" << value << "\n";
        f << "pairs\t" << m.pairs << "\n"
          << "with_candidate\t" << m.with_candidate << "\n"
          << "with_pair\t" << m.with_pair << "\n";
        for (const ShardMark::FileEntry& x : m.files)
            f << "file\t" << x.kind << "\t" << x.name << "\t" << x.size << "\n";
        f << "completed\n";
        f.close();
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

void remove_mark(const std::string& name) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(name, ec))) return;
    fs::remove(name, ec);
    if (ec)
        throw Error("\nCouldn't remove the completion mark " + name +
                    " of an earlier run of this shard: " + ec.message() + "\n");
}

std::string read_mark(const std::string& name, ShardMark& m) {
    std::error_code ec;
    if (!fs::exists(name, ec))
        return "no completion mark " + name +
               ": the shard has not finished (it failed, is still running, or never ran)";
    std::ifstream f(name, std::ios::binary);
    if (!f.is_open()) return "completion mark " + name + " cannot be read";
    m = ShardMark{};
    bool complete = false;
    long long line_number = 0;
    for (std::string line; std::getline(f, line);) {
        ++line_number;
        const std::vector<std::string> c = fields(line);
        const std::string& key = c[0];
        bool parsed = false;
        if (complete)
            parsed = false;
        else if (key == "parentage" && c.size() == 2) {
            m.version = c[1];
            parsed = true;
        } else if (key == "shard" && c.size() == 3)
            parsed = number(c[1], m.t.k) && number(c[2], m.t.n);
        else if (key == "offspring" && c.size() == 4)
            parsed = number(c[1], m.b.begin) && number(c[2], m.b.end) && number(c[3], m.total);
        else if (key == "input_bytes" && c.size() == 2)
            parsed = number(c[1], m.table_bytes);
        else if (key == "setting" && c.size() == 3) {
            m.settings.emplace_back(c[1], c[2]);
            parsed = true;
        } else if (key == "pairs" && c.size() == 2)
            parsed = number(c[1], m.pairs);
        else if (key == "with_candidate" && c.size() == 2)
            parsed = number(c[1], m.with_candidate);
        else if (key == "with_pair" && c.size() == 2)
            parsed = number(c[1], m.with_pair);
        else if (key == "file" && c.size() == 4) {
            ShardMark::FileEntry x{c[1], c[2], 0};
            parsed = number(c[3], x.size);
            m.files.push_back(x);
        } else if (key == "completed" && c.size() == 1)
            parsed = complete = true;
        if (!parsed)
            return "completion mark " + name + " cannot be read (line " +
                   std::to_string(line_number) + ")";
    }
    if (!complete) return "completion mark " + name + " is not complete";
    return "";
}

namespace {

// Every shard's mark read and checked against the first mark that could be
// read; the problems, one line per shard, when there are any.
std::vector<ShardMark> read_marks(const Settings& settings, int n, std::string& problems) {
    std::vector<ShardMark> marks(static_cast<std::size_t>(n));
    const ShardMark* first = nullptr;
    for (int k = 1; k <= n; ++k) {
        ShardMark& m = marks[static_cast<std::size_t>(k - 1)];
        const std::string name = mark_name(shard_name(settings.pair_file, k));
        std::string reason = read_mark(name, m);
        const std::string other = first == nullptr ? "" : "shard " + std::to_string(first->t.k);
        if (!reason.empty()) {
        } else if (m.t.k != k || m.t.n != n) {
            reason = name + " is the mark of shard " + std::to_string(m.t.k) + " of " +
                     std::to_string(m.t.n);
        } else if (m.b.begin != block(m.t, m.total).begin || m.b.end != block(m.t, m.total).end) {
            reason = name + " names offspring that are not those of its block";
        } else if (first != nullptr && m.version != first->version) {
            reason = "written by parentage " + m.version + ", " + other + " by parentage " +
                     first->version;
        } else if (first != nullptr &&
                   (m.total != first->total || m.table_bytes != first->table_bytes)) {
            reason = "its input table (" + std::to_string(m.total) + " offspring, " +
                     std::to_string(m.table_bytes) + " bytes) is not " + other + "'s (" +
                     std::to_string(first->total) + " offspring, " +
                     std::to_string(first->table_bytes) + " bytes)";
        } else if (first != nullptr && m.settings != first->settings) {
            reason = "its settings are not " + other + "'s";
            for (std::size_t i = 0; i < m.settings.size() && i < first->settings.size(); ++i)
                if (m.settings[i] != first->settings[i]) {
                    reason += " (" + m.settings[i].first + "=" + m.settings[i].second + ", " +
                              other + ": " + first->settings[i].first + "=" +
                              first->settings[i].second + ")";
                    break;
                }
        } else {
            for (const ShardMark::FileEntry& x : m.files) {
                std::error_code ec;
                if (!fs::is_regular_file(x.name, ec)) {
                    reason = x.name + " is missing";
                    break;
                }
                const std::uintmax_t t = size(x.name);
                if (t != x.size) {
                    reason = x.name + " has " + std::to_string(t) + " bytes, its mark says " +
                             std::to_string(x.size) + ": it changed after the shard finished";
                    break;
                }
            }
        }
        if (reason.empty() && first == nullptr) first = &m;
        if (!reason.empty())
            problems += "\nShard " + std::to_string(k) + " of " + std::to_string(n) +
                        " cannot be merged: " + reason + "\n";
    }
    return marks;
}

// The shard's file of keyword `key`, or nullptr.
const ShardMark::FileEntry* file_of(const ShardMark& m, const std::string& key) {
    for (const ShardMark::FileEntry& x : m.files)
        if (x.kind == key) return &x;
    return nullptr;
}

// Copies `name` to `output`; with `without_header`, from its second line on.
// The first line is returned.
std::string copy_file(const std::string& name, std::ostream& output, bool without_header) {
    std::ifstream f(name, std::ios::binary);
    if (!f.is_open()) throw Error("\nCouldn't open shard file " + name + "\n");
    std::string header_line;
    if (without_header) {
        std::getline(f, header_line);
        if (f.eof()) return header_line;
    }
    if (f.peek() != std::char_traits<char>::eof()) output << f.rdbuf();
    if (f.bad()) throw Error("\nError while reading shard file " + name + "\n");
    return header_line;
}

std::string first_line_of(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::string line;
    std::getline(f, line);
    return line;
}

std::string contents(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace

int merge_shards(const Settings& settings, int n, Messages& messages) {
    // Held while the merged files are written: no run, and no shard, may be
    // writing in these folders meanwhile.
    const FolderLock lock(settings, messages);
    check_names(settings, {{settings.input, "input table"}});
    std::string problems;
    const std::vector<ShardMark> marks = read_marks(settings, n, problems);

    // Every file this merge writes must be in every mark, and be none of
    // the shards' files.
    if (problems.empty()) {
        for (int k = 1; k <= n; ++k) {
            const ShardMark& m = marks[static_cast<std::size_t>(k - 1)];
            for (const ResultFile& f : registry()) {
                if (!f.written(settings) || written_directly(f.name_in(settings))) continue;
                if (file_of(m, f.key) == nullptr)
                    problems += "\nShard " + std::to_string(k) + " of " + std::to_string(n) +
                                " cannot be merged: it wrote no " + f.key + " file\n";
                for (const ShardMark::FileEntry& y : m.files)
                    if (same_file(f.name_in(settings), y.name))
                        problems += "\nMerged file " + f.name_in(settings) + " would be shard " +
                                    std::to_string(k) + "'s file " + y.name + "\n";
            }
        }
    }
    if (!problems.empty()) {
        messages.note(problems +
                      "\nNothing merged: run the shards named above again, then the merge\n");
        return 1;
    }

    // Put in place together once every one is complete, as a run's files.
    ResultFiles files(settings);
    const auto entries = registry();
    for (std::size_t r = 0; r < entries.size(); ++r) {
        const ResultFile& f = entries[r];
        // A merged file sent to a device gets nothing.
        if (!f.written(settings) || written_directly(f.name_in(settings))) continue;
        std::ostream& output = files.stream(static_cast<ResultSlot>(r));
        const std::string first = file_of(marks[0], f.key)->name;
        if (f.whole_table) {
            const std::string text = contents(first);
            for (int k = 2; k <= n; ++k) {
                const std::string& other =
                    file_of(marks[static_cast<std::size_t>(k - 1)], f.key)->name;
                if (contents(other) != text)
                    throw Error("\nShard files " + first + " and " + other +
                                " differ: they should be the same table of the whole "
                                "population\n");
            }
            output.write(text.data(), static_cast<std::streamsize>(text.size()));
            continue;
        }
        const std::string header_line = f.header_line ? first_line_of(first) : std::string();
        for (int k = 1; k <= n; ++k) {
            const std::string& name = file_of(marks[static_cast<std::size_t>(k - 1)], f.key)->name;
            const bool later = f.header_line && k > 1;
            if (copy_file(name, output, later) != header_line && later)
                throw Error("\nThe header line of shard file " + name + " is not shard 1's\n");
        }
    }
    files.close_all();

    long long pairs = 0, with_candidate = 0, with_pair = 0;
    for (const ShardMark& m : marks) {
        pairs += m.pairs;
        with_candidate += m.with_candidate;
        with_pair += m.with_pair;
    }
    messages.console(std::to_string(n) + (n == 1 ? " shard" : " shards") +
                         " merged: " + std::to_string(marks[0].total) + " offspring, " +
                         std::to_string(with_candidate) + " with a candidate, " +
                         std::to_string(with_pair) + " with a pair\n" + std::to_string(pairs) +
                         " pairs have been found\ncompleted\n",
                     true);
    return 0;
}

} // namespace parentage
