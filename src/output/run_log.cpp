/*
 * Composes the plain-text log of a run and the pieces of text it is made of. write_log goes from
 * the build description to the times, folder, command line, settings, messages, summary and result
 * files, and drops the settings, summary or file section when it has nothing to show. The times
 * and the command line reach it as finished text in LogContents, so a caller makes them
 * beforehand, with local_time and command_text for instance. No state is kept between calls.
 */
#include "output/run_log.h"

#include <time.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <ostream>
#include <type_traits>
#include <variant>

#include <parentage/version.h>

#include "kernels/packed.h"
#include "settings/settings.h"

namespace parentage {

std::string build_description() {
    std::string d = std::string("parentage ") + version();
    const std::string hts = htslib_version();
    d += hts.empty() ? "; built without htslib: reads no VCF or BCF file"
                     : "; htslib " + hts + ": reads VCF and BCF files";
    const InstructionSet j = best_instruction_set();
    d += j == InstructionSet::avx512   ? "; exclusion kernels: AVX-512"
         : j == InstructionSet::popcnt ? "; exclusion kernels: popcount"
                                       : "; exclusion kernels: plain x86-64";
#if defined(__clang__)
    // Clang defines __GNUC__ too, so it has to be tested first.
    d += "; compiled by clang " __clang_version__;
#elif defined(__GNUC__)
    d += "; compiled by GCC " __VERSION__;
#endif
    return d;
}

std::string local_time() {
    const time_t now = ::time(nullptr);
    struct tm t {};
    // localtime_r fills the caller's struct, where localtime would share one static buffer between
    // threads.
    if (::localtime_r(&now, &t) == nullptr) return "";
    char b[64];
    // strftime returns 0 when the text does not fit and leaves the buffer unspecified, so b is
    // read only after a positive count.
    return ::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S %z", &t) > 0 ? std::string(b) : "";
}

std::string command_text(const std::vector<std::string>& words) {
    std::string t;
    for (const std::string& w : words) {
        if (!t.empty()) t += ' ';
        // An empty word counts as not plain: unquoted it would vanish from the command, so it is
        // written as ''.
        const bool plain =
            !w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789_-+=/.,:@%") == std::string::npos;
        if (plain) {
            t += w;
            continue;
        }
        t += '\'';
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and opens them again: it's becomes 'it'\''s'.
        for (const char c : w) t += c == '\'' ? std::string("'\\''") : std::string(1, c);
        t += '\'';
    }
    return t;
}

std::string shown_value(const Settings& settings, const std::string& key) {
    const Setting* r = find_setting(key);
    if (r == nullptr) return "";
    return std::visit(
        [&](auto m) -> std::string {
            // m is a pointer to a member of Settings, and its type in the variant chooses the
            // branch below at compile time.
            const auto& v = settings.*m;
            using T = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>) {
                // The longest shortest form of a double has 24 characters, as in
                // -2.2250738585072014e-308, so the conversion cannot run out of room.
                char b[40];
                const auto end = std::to_chars(b, b + sizeof b, v).ptr;
                return std::string(b, end);
            } else {
                return written_value(settings, *r);
            }
        },
        r->variable);
}

void write_log(std::ostream& os, const LogContents& c) {
    os << build_description() << "\n\n";
    os << c.what << " started " << c.started << ", finished " << c.finished << "\n";
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof folder) != nullptr) os << "Folder: " << folder << "\n";
    os << "Command line: "
       << (c.command_line.empty() ? "(none: a program of its own)" : c.command_line) << "\n";
    if (c.settings != nullptr) {
        os << "\nSettings in force (* differs from the default):\n";
        const Settings defaults;
        for (const Setting& r : settings_table()) {
            const std::string v = shown_value(*c.settings, r.key);
            // The mark compares written_value on both sides, not the text shown, so two values
            // written alike count as equal.
            const bool differs = written_value(*c.settings, r) != written_value(defaults, r);
            os << (differs ? "* " : "  ") << r.key << "=" << v << "\n";
        }
        if (!c.settings->param_file.empty())
            os << "(parameter file " << c.settings->param_file << ")\n";
    }
    os << "\nMessages on standard error (" << c.warnings
       << (c.warnings == 1 ? " warning" : " warnings") << "):\n";
    if (c.messages.empty()) os << "  none\n";
    for (const auto& [warning, text] : c.messages) {
        // Each message as it was shown, its leading blank line left out.
        std::string t = text;
        while (!t.empty() && t.front() == '\n') t.erase(0, 1);
        while (!t.empty() && t.back() == '\n') t.pop_back();
        // One newline is put back after the trimming, so "\nA\n\n" takes a single line; newlines
        // inside a message stay.
        os << (warning ? "warning: " : "") << t << "\n";
    }
    if (c.messages_not_kept > 0) os << "... and " << c.messages_not_kept << " more messages\n";
    if (!c.summary.empty()) os << "\nSummary:\n" << c.summary;
    if (!c.files.empty()) {
        os << "\nResult files:\n";
        for (const std::string& f : c.files) os << "  " << f << "\n";
    }
}

} // namespace parentage
