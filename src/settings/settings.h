// The settings table: one row per keyword, pointing into Settings. The
// parameter reader, the command line, the defaults' text, the checks,
// --help and the README's table all come from it, so that they cannot
// drift apart.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <parentage/error.h>
#include <parentage/settings.h>

#include "common/messages.h"

namespace parentage {

// A range a numeric setting must be in: `accepts` tells, `condition` says
// it in the words of the message "(it must be ...)". A text setting has
// `accepts_text` instead.
struct Check {
    bool (*accepts)(double);
    const char* condition;
    bool (*accepts_text)(const std::string&) = nullptr;
};

struct Setting {
    const char* key; // keyword, as written after '#'
    // Where the value lives; its type gives the reading rule: a text ends
    // at the first blank (and is cut to `limit` characters); a character
    // is the separator (`tab`, `esp` or the first character given); a
    // number is a plain decimal one, followed by white space, a "#" or the
    // end of the file.
    std::variant<std::string Settings::*, char Settings::*, int Settings::*, double Settings::*>
        variable;
    std::size_t limit;        // texts only
    const char* default_text; // as it would be written in param.txt
    const Check* check;       // nullptr: any value is accepted
    const char* help;         // meaning, for --help and the README
};

// Every setting, in the order of --help, of the README and of the checks.
std::span<const Setting> settings_table();
// The row of a keyword (exact, case-sensitive), or nullptr.
const Setting* find_setting(std::string_view key);

// Reads one value of `row` from `file` into `settings` by its reading rule.
// A number that cannot be read leaves the setting as it was and returns
// false (the stream is left readable); so does a number followed by other
// characters ("0,01", "5abc"), whose whole text is then put in `followed`.
bool read_value(Settings& settings, const Setting& row, std::istream& file,
                std::string* followed = nullptr);
// Why `value`, given on the command line, is refused for `row`: the
// parameter reader would not take it whole (a blank inside a text, a text
// longer than its limit, a number followed by other characters, a separator
// that is not `tab`, `esp` or one character) or it is out of range. Empty
// when it is accepted.
std::string refused_value(const Setting& row, const std::string& value);
// The value of `row` exactly as a parameter file would give it back (reals
// with 17 significant digits).
std::string written_value(const Settings& settings, const Setting& row);

// Notes that the parameter file or the command line gave a value for
// `row`; setting_given tells whether one was given for a keyword.
void note_given(Settings& settings, const Setting& row);
bool setting_given(const Settings& settings, std::string_view key);

// Reads the "#keyword=value" entries of a parameter stream into `settings`;
// `name` names the stream in the messages.
void read_param(Settings& settings, std::istream& file, const std::string& name,
                Messages& messages);
// Reads "param.txt" of the working directory, if there is one (a warning
// says when there is none: every setting keeps its default).
void read_default_param_file(Settings& settings, Messages& messages);
// Reads the parameter file `name` named on the command line, which becomes
// settings.param_file. It must exist: a file that cannot be opened stops
// the run.
void read_param_file(Settings& settings, const std::string& name, Messages& messages);

// Whether the run simulates offspring for the confidence levels.
bool simulation_asked(const Settings& settings);

// Settings with which no run can work: values out of range, and settings
// that cannot go together (parentage simulate in a shard, the simulation
// without the likelihood search, ...). Throws Error.
void check_values(const Settings& settings);
void check_combinations(const Settings& settings);

} // namespace parentage
