/*
 * Turns keyword entries, from a parameter file or given one at a time, into the fields of a
 * Settings, and back into text. A single table pairs each keyword with a pointer to its field, and
 * the type of that field picks the parser, the printer and the kind of check, so adding a setting
 * is mostly adding a row. Values from a file pass through read_param and read_value, which store
 * whatever parses; their ranges are tested only when check_values runs, and rules spanning several
 * settings only in check_combinations, so both belong after the last entry is read. Values given
 * through set_value are tested first by refused_value, then stored by the same read_value. Each
 * stored value is also noted in `given`, which tells a setting the user gave from one left at its
 * default.
 */
#include "settings/settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <type_traits>
#include <vector>

#include "common/text_fields.h"
#include "settings/shard.h"

namespace parentage {

namespace {
// The predicates take a double so that one Check serves both whole-number and real settings; the
// callers convert. The text is written to follow "it must be " in the messages.
constexpr Check non_negative{[](double v) { return v >= 0; }, "0 or more"};
constexpr Check positive{[](double v) { return v >= 1; }, "1 or more"};
constexpr Check zero_or_one{[](double v) { return v == 0 || v == 1; }, "0 or 1"};
constexpr Check rate{[](double v) { return v >= 0.0 && v <= 1.0; }, "from 0 to 1"};
constexpr Check simulated_count{[](double v) { return v >= 0 && v <= 1e7; }, "from 0 to 10000000"};
constexpr Check share{[](double v) { return v > 0.0 && v <= 1.0; }, "above 0 and at most 1"};
// A check on text leaves the numeric predicate null and fills the third member instead.
// check_values picks the predicate by the type of the field without testing it for null, so a text
// row needs a text check and a number row a numeric one.
constexpr Check level_name{nullptr, "strict or relaxed",
                           [](const std::string& v) { return v == "strict" || v == "relaxed"; }};
// The empty text has to pass, because check_values tests every row that has a check and an empty
// shard, the default, means the whole run.
constexpr Check valid_shard{
    nullptr, "K/N with whole numbers 1 <= K <= N",
    [](const std::string& v) { return v.empty() || parse_shard(v).has_value(); }};

// Columns: keyword, field, length limit, default as text, check, help. The limit is used for text
// fields only; numbers ignore it and the separator is read with a limit of its own. The default
// text is only handed out by keywords(); nothing here stores it in a Settings, so changing it
// alone does not change what a run starts from. Keep a new keyword within the 16 that read_param
// passes as its limit. The order of the rows is the order of keywords() and of the messages of
// check_values.
constexpr Setting table[] = {
    {"input", &Settings::input, no_limit, "input.txt", nullptr, "input table"},
    {"pair", &Settings::pair_file, no_limit, "pair.txt", nullptr, "pair result file"},
    {"without", &Settings::without_file, no_limit, "without.txt", nullptr,
     "file of offspring without result"},
    {"mother", &Settings::mother_file, no_limit, "mother.txt", nullptr, "mother result file"},
    {"father", &Settings::father_file, no_limit, "father.txt", nullptr, "father result file"},
    {"out", &Settings::out_prefix, no_limit, "", nullptr,
     "prefix of every result file: PREFIX.pair.txt, PREFIX.log and so on (a prefix ending with / "
     "is a folder; a name with a folder of its own is kept as it is; empty: none)"},
    {"log", &Settings::log_file, no_limit, "", nullptr,
     "log of the run: the command line, the version and build, the settings in force, every "
     "message on standard error and the summary (empty: not written, but PREFIX.log with out)"},
    {"loci", &Settings::loci_file, no_limit, "", nullptr,
     "marker summary file, one row per locus (empty: not written)"},
    {"life", &Settings::life_file, no_limit, "", nullptr,
     "life-history table (TAB, comma or semicolon separated, with a header: id, and any of sex, "
     "birth, death, mother, "
     "father and other columns) beside a vcf or bed file; empty: none"},
    {"vcf", &Settings::vcf_file, no_limit, "", nullptr,
     "genotypes from a VCF or BCF file (plain or bgzipped) instead of the input table; empty: "
     "none"},
    {"bed", &Settings::bed_prefix, no_limit, "", nullptr,
     "genotypes from the PLINK set PREFIX.bed, PREFIX.bim, PREFIX.fam instead of the input "
     "table; empty: none"},
    {"missing_data", &Settings::missing_code, 8, "?", nullptr,
     "code of a missing value in the table (at most 8 characters); an empty field is missing "
     "too"},
    {"nb_loci", &Settings::locus_count, 0, "50", &non_negative,
     "number of loci (lowered to what the table holds; with vcf or bed, the files' number unless "
     "given)"},
    {"pop_size", &Settings::population_size, 0, "1000", &positive,
     "number of rows read (lowered to what the table holds; with vcf or bed, the files' number "
     "unless given)"},
    {"header", &Settings::header, 0, "1", &zero_or_one,
     "1: the first line is a header; 0: no header"},
    {"separator", &Settings::separator, 8, "tab", nullptr,
     "field separator: `tab`, `esp` (blanks; runs of blanks count as one) or any single "
     "character"},
    {"sexe_col", &Settings::sex_column, 0, "2", nullptr,
     "column of the sex (`F`, `M`; anything else is unknown sex); 0 if none"},
    {"birth_col", &Settings::birth_column, 0, "3", nullptr,
     "column of the birth date (whole number); 0 if none"},
    {"death_col", &Settings::death_column, 0, "4", nullptr, "column of the death date; 0 if none"},
    {"mother_col", &Settings::mother_column, 0, "5", nullptr,
     "column of the known mother's identifier; 0 if none"},
    {"father_col", &Settings::father_column, 0, "0", nullptr,
     "column of the known father's identifier; 0 if none"},
    {"nb_other_col", &Settings::other_columns, 0, "0", &non_negative,
     "number of further columns copied to the results (lowered to what the table holds)"},
    {"age_dif_F", &Settings::mother_min_age, 0, "0", nullptr,
     "least age of a mother at the offspring's birth (also her least lifespan)"},
    {"age_dif_M", &Settings::father_min_age, 0, "0", nullptr,
     "least age of a father at the offspring's birth (also his least lifespan)"},
    {"age_dif2_F", &Settings::mother_min_survival, 0, "0", nullptr,
     "least time from the offspring's birth to the mother's death (negative: she may have died "
     "that long before)"},
    {"age_dif2_M", &Settings::father_min_survival, 0, "0", nullptr,
     "least time from the offspring's birth to the father's death (negative: he may have died "
     "that long before)"},
    {"age_max_F", &Settings::mother_max_age, 0, "0", &non_negative,
     "greatest age of a mother at the offspring's birth (0: no limit); needs both births"},
    {"age_max_M", &Settings::father_max_age, 0, "0", &non_negative,
     "greatest age of a father at the offspring's birth (0: no limit); needs both births"},
    {"max_incomp", &Settings::max_incompatible, 0, "10", &non_negative,
     "largest number of incompatible loci still accepted"},
    {"max_missing", &Settings::max_missing, 0, "1", &non_negative,
     "individuals with more missing allele values are left out"},
    {"silence", &Settings::quiet, 0, "0", nullptr, "non-zero: no console line per pair"},
    {"threads", &Settings::threads, 0, "0", &non_negative,
     "threads of the search: 0 for every core the run may use, 1 for none beside the main one, "
     "at most 8 for each core; the results are the same for every value"},
    {"cal_prob", &Settings::likelihoods, 0, "1", &zero_or_one,
     "1: likelihoods and probabilities; 0: exclusion only"},
    {"error_rate", &Settings::error_rate, 0, "0.01", &rate, "genotyping error rate, from 0 to 1"},
    {"sampling_rate", &Settings::sampling_rate, 0, "1.0", &share,
     "share of the possible parents that were sampled, above 0 and at most 1"},
    {"assignments", &Settings::assignments_file, no_limit, "", nullptr,
     "assignments file, one row per offspring with its decisions on the mother, the father and "
     "the pair and the parents published from them (empty: not written)"},
    {"report", &Settings::report_file, no_limit, "", nullptr,
     "HTML report of the run, one self-contained file (empty: not written)"},
    {"pedigree", &Settings::pedigree_file, no_limit, "", nullptr,
     "pedigree file: id, dam and sire of every individual, parents first (empty: not written)"},
    {"pedigree_level", &Settings::pedigree_level, 8, "strict", &level_name,
     "least confidence of the parents the pedigree file takes: strict or relaxed"},
    {"simulate", &Settings::simulated_offspring, 0, "10000", &simulated_count,
     "offspring simulated for the confidence levels of the decisions (0: none)"},
    {"sim_related", &Settings::simulated_relatives, 0, "0.1", &rate,
     "share of the candidates of each simulated parent's sex (of 50 at most) that are its "
     "relatives, from 0 to 1"},
    {"seed", &Settings::seed, 0, "1", nullptr, "seed of the simulation (same seed, same levels)"},
    {"thresholds", &Settings::thresholds_file, no_limit, "rates.tsv", nullptr,
     "file of the simulated decision and false-decision rates by threshold, written when the "
     "simulation runs"},
    {"shard", &Settings::shard, no_limit, "", &valid_shard,
     "K/N: score only the offspring of block K of N (contiguous blocks in population order) "
     "against the whole population; each result file X.ext is written as X.K.ext (unless the "
     "command line names it), then a completion mark for parentage merge (empty: every "
     "offspring)"},
};
} // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const Setting> settings_table() {
    return table;
}

// The match is exact, capitals included: "Seed" does not find "seed" and is left to the
// suggestions of unknown_keyword. The pointer leads into the static table, so nobody owns or frees
// it; it is null when no row matches.
const Setting* find_setting(std::string_view key) {
    for (const Setting& r : table)
        if (key == r.key) return &r;
    return nullptr;
}

// A keyword is recorded once, however many entries set it. Callers do this only after the value
// was stored, so an unreadable entry does not count as given.
void note_given(Settings& settings, const Setting& row) {
    if (!setting_given(settings, row.key)) settings.given.emplace_back(row.key);
}

// Comparing a field with its default could not answer this: a user who writes #nb_loci=50 gives
// the default value, yet has given it.
bool setting_given(const Settings& settings, std::string_view key) {
    return std::find(settings.given.begin(), settings.given.end(), key) != settings.given.end();
}

// A simulation is wanted only if something uses its levels: a simulation-only run, the
// assignments, the report or the pedigree. With the default 10000 offspring and none of these
// files named, the answer is false.
bool simulation_asked(const Settings& settings) {
    return settings.likelihoods != 0 && settings.simulated_offspring > 0 &&
           (settings.simulation_only || !settings.assignments_file.empty() ||
            !settings.report_file.empty() || !settings.pedigree_file.empty());
}

namespace {
// The range from tab to carriage return covers tab, line feed, vertical tab, form feed and
// carriage return. Unlike std::isspace, the answer does not depend on the locale.
bool white(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The characters of a number entry's value: white space (line ends too) is
// skipped, then the value runs to the next white space, "#" (which starts
// the next entry) or the end of the file.
std::string number_text(std::istream& file) {
    // The characters are taken from the buffer itself, so reaching the end sets no state flag on
    // the stream.
    std::streambuf& sb = *file.rdbuf();
    // sgetc looks without consuming, and snextc moves on before looking, so the character that
    // ends the value stays unread. That matters for an entry with no value: in "#seed=" followed
    // by a line "#threads=4", the skip over the line end stops at "#", the text is empty, and
    // read_param still finds the "#" of the next entry.
    int c = sb.sgetc();
    while (c != end_of_stream && white(c)) c = sb.snextc();
    std::string t;
    while (c != end_of_stream && !white(c) && c != '#') {
        t.push_back(static_cast<char>(c));
        c = sb.snextc();
    }
    return t;
}

// How much of `t` is a number of type T: its length (0 when it starts with
// none), and the value when that number is within T's range.
template <typename T> std::size_t number_prefix(const std::string& t, T& value, bool& in_range) {
    // The extent is scanned by hand, not left to strtod, which would also take "inf", "nan" and
    // hexadecimal. Here "0x10" is the number 0 of length 1 followed by other characters, and "inf"
    // has length 0.
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::size_t digits_from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    std::size_t digits = i - digits_from;
    if constexpr (std::is_floating_point_v<T>) {
        // Digits may stand on either side of the point: "5." and ".5" are numbers, while "." or
        // "-." has no digit at all and gives 0.
        if (i < t.size() && t[i] == '.') {
            const std::size_t after = ++i;
            while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
            digits += i - after;
            if (digits == 0) return 0;
        }
        // The exponent is taken only if a digit follows it. "2e+5" has length 4, but "2e" has
        // length 1, which leaves the "e" for the caller to report as a character after the number.
        if (digits > 0 && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
            std::size_t j = i + 1;
            if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
            const std::size_t exponent = j;
            while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
            if (j > exponent) i = j;
        }
    }
    if (digits == 0) return 0;
    const std::string number = t.substr(0, i);
    // The conversions set errno on failure but do not reset it on success, so an ERANGE left by an
    // earlier call would make a good number look too large.
    errno = 0;
    char* end = nullptr;
    if constexpr (std::is_floating_point_v<T>) {
        const double v = std::strtod(number.c_str(), &end);
        // Out of range: too large for a double (a value too small to be
        // told from 0 is read as what it is closest to).
        in_range = std::isfinite(v);
        value = v;
    } else {
        const long long v = std::strtoll(number.c_str(), &end, 10);
        // Two limits are tested: ERANGE catches what does not fit a long long, the comparisons
        // what does not fit T. For an int, 3000000000 converts without error and is then refused
        // by the second test. `value` is set to 0 in that case, so no narrowed number gets out.
        in_range = errno != ERANGE && v >= std::numeric_limits<T>::min() &&
                   v <= std::numeric_limits<T>::max();
        value = static_cast<T>(in_range ? v : 0);
    }
    // The length is returned even when the number is out of range, so callers can tell "no number"
    // (0) from "a number too large" (a length, with in_range false).
    return i;
}

// Reads a number entry's value into `value`. Returns false, leaving `value`
// as it was, when the value holds no number in range; and when the number
// is followed by other characters (a decimal comma, a unit, "1.5" for a
// whole number), which then are in `followed`.
template <typename T> bool read_number(std::istream& file, T& value, std::string* followed) {
    // The whole value is consumed here, good or bad, so the next search for "#" starts after it.
    const std::string t = number_text(file);
    T parsed{};
    bool in_range = false;
    const std::size_t n = number_prefix(t, parsed, in_range);
    // The range is tested before the trailing characters, and `followed` stays untouched on this
    // path. read_param relies on that: an empty `followed` means a warning and the old value kept,
    // a filled one stops the run. So "abc" or an integer beyond the range only warns, while
    // "12abc" stops.
    if (n == 0 || !in_range) return false;
    if (n < t.size()) {
        if (followed != nullptr) *followed = t;
        return false;
    }
    value = parsed;
    return true;
}

// A word on what a value such as "0,01", "1.5" or "12abc" may mean.
std::string decimal_hint(const std::string& t, bool whole) {
    // Only a comma with a digit right after it counts as a decimal comma. "0,01" for a real
    // setting suggests 0.01, "1,5" for a whole number gets the whole-number hint, and "12," gets
    // none.
    const std::size_t comma = t.find(',');
    if (comma != std::string::npos && comma + 1 < t.size() && t[comma + 1] >= '0' &&
        t[comma + 1] <= '9') {
        std::string point = t;
        point[comma] = '.';
        return whole ? " (this setting is a whole number)"
                     : "; a decimal comma? Write the decimal point: " + point;
    }
    // "1.5" and "1e3" are valid reals, so for a whole-number setting the point or the exponent is
    // the likely reason they were turned down.
    if (whole && t.find_first_of(".eE") != std::string::npos)
        return " (this setting is a whole number)";
    return "";
}

char read_separator(std::istream& file) {
    // "tab" and "esp" are names for characters that would be hard to see or keep in a file. Any
    // other word gives its first character, and an empty one the null character.
    const std::string s = read_word(file, ' ', 8);
    return s == "tab" ? '\t' : s == "esp" ? ' ' : s.empty() ? '\0' : s[0];
}

// Edits (insertions, deletions, substitutions, swaps of two neighbours)
// between two words, capitals aside.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // std::tolower is defined only for values of unsigned char and EOF, hence the cast: a plain
    // char of an accented letter may be negative.
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    const std::size_t m = b.size();
    // Three rows of the distance table are kept: `cur` for the first i letters of `a`, `prev` for
    // i - 1 and `before` for i - 2. The last one is needed only for the swap of two neighbours,
    // which steps back two letters in both words.
    std::vector<std::size_t> before(m + 1), prev(m + 1), cur(m + 1);
    // Row 0: making the first j letters of `b` out of nothing takes j insertions.
    for (std::size_t j = 0; j <= m; ++j) prev[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const bool equal = lower(a[i - 1]) == lower(b[j - 1]);
            // The three ways to get here: drop a letter of `a`, insert one of `b`, or match the
            // two letters, at no cost when they are equal.
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (equal ? 0 : 1)});
            // Two neighbours in reverse order count as one edit, not two. For "sede" and "seed",
            // at i = j = 4 the pairs "de" and "ed" cross, so the distance is before[2] + 1 = 1.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]))
                cur[j] = std::min(cur[j], before[j - 2] + 1);
        }
        // The two swaps rotate the rows without copying: `before` takes row i - 1, `prev` the row
        // just filled, and `cur` the oldest one, which the next turn overwrites in full.
        std::swap(before, prev);
        std::swap(prev, cur);
    }
    // The last row filled is in `prev` after the rotation. If `a` is empty the loop does not run
    // and row 0 gives the length of `b`.
    return prev[m];
}

// An entry of the parameter file `name` whose keyword is in no row of the
// table: it is ignored, with a word naming the nearest keywords (within two
// edits, or equal but for capitals).
void unknown_keyword(const std::string& name, const std::string& key, Messages& messages) {
    if (key.empty()) {
        messages.warn("\n" + name +
                      ": a \"#\" without a keyword, ignored; every \"#\" starts an entry, "
                      "so comments must not hold one\n");
        return;
    }
    // The keywords are sorted so that several equally near ones are listed in alphabetical order,
    // whatever the order of the table.
    std::vector<std::string_view> known;
    for (const Setting& r : settings_table()) known.push_back(r.key);
    std::sort(known.begin(), known.end());
    // Two letters off, but one for a short keyword (pop is not log).
    std::size_t best = key.size() <= 3 ? 1 : 2;
    std::string nearest;
    for (std::string_view k : known) {
        const std::size_t d = edit_distance(key, k);
        if (d > best) continue;
        // `best` tightens as nearer keywords turn up, and a strictly nearer one discards those
        // found so far. For "age_dif_X", age_dif2_F and age_dif2_M come first at distance 2;
        // age_dif_F at distance 1 then clears them, age_dif_M ties with it, and the message
        // proposes "age_dif_F or age_dif_M".
        if (d < best) nearest.clear();
        best = d;
        nearest += (nearest.empty() ? "" : " or ") + std::string(k);
    }
    messages.warn("\n" + name + ": unknown keyword \"" + key + "\", entry ignored" +
                  (nearest.empty() ? std::string(" (the keywords are listed in the README)")
                                   : "; did you mean " + nearest + "?") +
                  "\n");
}
} // namespace

// Stores the value as parsed, without applying the row's check. Only numbers can fail; text and
// separators return true whatever was read. `followed` may be null when the caller does not need
// the offending text.
bool read_value(Settings& settings, const Setting& row, std::istream& file, std::string* followed) {
    // One overload for each type of field the table can point to. std::visit needs them all, so a
    // new field type does not compile until it is handled here.
    struct Reader {
        Settings& settings;
        const Setting& row;
        std::istream& file;
        std::string* followed;
        bool operator()(std::string Settings::*v) const {
            settings.*v = read_word(file, ' ', row.limit);
            return true;
        }
        bool operator()(char Settings::*v) const {
            settings.*v = read_separator(file);
            return true;
        }
        bool operator()(int Settings::*v) const { return read_number(file, settings.*v, followed); }
        bool operator()(double Settings::*v) const {
            return read_number(file, settings.*v, followed);
        }
    };
    return std::visit(Reader{settings, row, file, followed}, row.variable);
}

// Gives the reason a value cannot be accepted, or an empty string when it can. The value goes
// through the same parsers as an entry of a file, so that what passes here is what read_value will
// store.
std::string refused_value(const Setting& row, const std::string& value) {
    return std::visit(
        [&](auto v) -> std::string {
            using T = std::remove_cvref_t<decltype(std::declval<Settings&>().*v)>;
            std::istringstream s(value);
            if constexpr (std::is_same_v<T, std::string>) {
                // The word is read back and compared with what was given: a value that the reading
                // would cut or alter is refused, with a message showing the result, instead of
                // being stored as something else.
                const std::string parsed = read_word(s, ' ', row.limit);
                if (parsed != value) return "it would be read as '" + parsed + "'";
                if (row.check != nullptr && row.check->accepts_text != nullptr &&
                    !row.check->accepts_text(value))
                    return std::string("it must be ") + row.check->condition;
                return "";
            } else if constexpr (std::is_same_v<T, char>) {
                if (value == "tab" || value == "esp" || value.size() == 1) return "";
                return "it must be tab, esp or a single character";
            } else {
                T parsed{};
                bool in_range = false;
                // The number must span the whole value: "12abc" has a prefix of 2 out of 5
                // characters, and " 5" one of 0 out of 2. The empty value is tested apart, because
                // its prefix of 0 would equal its size of 0.
                if (value.empty() || number_prefix(value, parsed, in_range) != value.size())
                    return "not a number" + decimal_hint(value, std::is_integral_v<T>);
                // This comes before the row's check, since a whole number out of range was parsed
                // as 0 and the check would judge that 0 instead.
                if (!in_range) return "out of range";
                if (row.check != nullptr && !row.check->accepts(static_cast<double>(parsed)))
                    return std::string("it must be ") + row.check->condition;
                return "";
            }
        },
        row.variable);
}

// The reverse of read_value: the tab and the blank come back as the names read_separator knows, so
// the text can be given as a setting again.
std::string written_value(const Settings& settings, const Setting& row) {
    return std::visit(
        [&](auto m) -> std::string {
            const auto& v = settings.*m;
            using T = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, char>) {
                return v == '\t' ? "tab" : v == ' ' ? "esp" : std::string(1, v);
            } else if constexpr (std::is_same_v<T, int>) {
                return std::to_string(v);
            } else {
                char b[40];
                // 17 significant digits are enough for any double to be read back exactly, at the
                // price of some long texts: 0.1 is written 0.10000000000000001. The longest
                // result, with sign and exponent, is well under 40 characters.
                std::snprintf(b, sizeof b, "%.17g", v);
                return b;
            }
        },
        row.variable);
}

namespace {
// ", line N" for the place `file` has reached, when it can be told.
std::string line_of(std::istream& file) {
    // Lines are not counted during the reading but only here, when a message needs one: the file
    // is rewound and its line ends counted up to the place reached. As number_text leaves the
    // character after the value unread, the line end behind a bad number is not counted and N is
    // the line of the value itself.
    const std::istream::pos_type here = file.tellg();
    if (here == std::istream::pos_type(-1) || !file.seekg(0)) {
        // A stream that cannot tell or change its position gives a message without a line number;
        // its error flags are cleared so that they do not outlive this attempt.
        file.clear();
        return "";
    }
    long long line = 1;
    std::streambuf& sb = *file.rdbuf();
    for (std::streamoff i = 0; i < static_cast<std::streamoff>(here); ++i)
        if (sb.sbumpc() == '\n') ++line;
    return ", line " + std::to_string(line);
}
} // namespace

void read_param(Settings& settings, std::istream& file, const std::string& name,
                Messages& messages) {
    // Whatever stands between the end of one value and the next "#" is skipped, so it can serve as
    // a comment. When a keyword appears twice, the later readable value replaces the earlier one.
    std::streambuf& sb = *file.rdbuf();
    for (;;) {
        int c;
        do c = sb.sbumpc();
        while (c != '#' && c != end_of_stream);
        if (c == end_of_stream) return;
        const std::string key = read_word(file, '=', 16);
        const Setting* r = find_setting(key);
        if (r == nullptr) {
            // The value is not read: the search for the next "#" passes over it.
            unknown_keyword(name, key, messages);
            continue;
        }
        // Declared inside the loop so that it starts empty for each entry; a text left from an
        // earlier one would turn a mere warning into an error.
        std::string followed;
        // Three outcomes: a value stored and noted as given; a number with something behind it,
        // which stops the run because its beginning could pass for a plausible but wrong value
        // ("0,01" starts with 0); and no usable number, which warns and keeps the previous value.
        if (read_value(settings, *r, file, &followed))
            note_given(settings, *r);
        else if (!followed.empty())
            throw Error(
                "\n" + name + line_of(file) + ": the value of " + key + " is \"" + followed +
                "\", a number followed by other characters; it is not read as the "
                "number it starts with" +
                decimal_hint(followed, std::holds_alternative<int Settings::*>(r->variable)) +
                ". The run stops: write the value as a number alone\n");
        else
            messages.warn("\n" + name + " : unreadable value for " + key +
                          ", previous value kept\n");
    }
}

namespace {
// Reads an opened parameter file; a read error stops the run.
void read_opened_param_file(Settings& settings, std::ifstream& file, const std::string& name,
                            Messages& messages) {
    try {
        skip_bom(*file.rdbuf());
        read_param(settings, file, name, messages);
    } catch (const std::ios_base::failure& e) {
        // A failure in the iostream category carries no errno value, so its code would give a
        // misleading system message; EIO, the general read error, is reported in its place.
        const bool system = e.code().category() != std::iostream_category();
        throw Error(
            with_reason("\nCouldn't read parameter file " + name, system ? e.code().value() : EIO) +
            "\n");
    }
}
} // namespace

void read_default_param_file(Settings& settings, Messages& messages) {
    // Settings the user gave but the run cannot read stop it; only a
    // missing file means the defaults.
    struct stat st;
    // The kind of file is tested before opening, because opening a named pipe for reading would
    // wait for a writer. If stat itself fails nothing is said here: the opening below finds the
    // reason.
    if (::stat("param.txt", &st) == 0 && !S_ISREG(st.st_mode))
        throw Error(S_ISDIR(st.st_mode)
                        ? with_reason("\nCouldn't read parameter file param.txt", EISDIR) + "\n"
                        : "\nCouldn't read parameter file param.txt: not a regular file\n");
    std::ifstream file;
    const std::string reason = open_for_reading(file, "param.txt");
    if (!file.is_open()) {
        // Not being able to open param.txt is only a warning, and the settings stay as they were;
        // read_param_file throws in the same case, since there the file was asked for by name.
        messages.warn(
            "\nparam.txt : couldn't open file\ndefault value used \nparam.txt: " + reason + "\n");
        return;
    }
    read_opened_param_file(settings, file, "param.txt", messages);
}

void read_param_file(Settings& settings, const std::string& name, Messages& messages) {
    // The name is recorded before the opening, so it is in the settings even if the file turns out
    // to be unreadable.
    settings.param_file = name;
    std::ifstream file;
    const std::string reason = open_for_reading(file, name);
    if (!file.is_open())
        throw Error("\nCouldn't open parameter file " + name + ": " + reason + "\n");
    read_opened_param_file(settings, file, name, messages);
}

void check_values(const Settings& settings) {
    // Every bad value is collected before throwing, so one run reports them all. This is where an
    // entry such as #error_rate=2 in a file is refused: read_param has stored it, as it is a
    // well-formed number.
    std::ostringstream msg;
    for (const Setting& r : table) {
        if (r.check == nullptr) continue;
        std::visit(
            [&](auto m) {
                const auto& v = settings.*m;
                using T = std::remove_cvref_t<decltype(v)>;
                if constexpr (std::is_arithmetic_v<T>) {
                    if (!r.check->accepts(static_cast<double>(v)))
                        msg << "\nBad value for " << r.key << ": " << v << " (it must be "
                            << r.check->condition << ")\n";
                } else if constexpr (std::is_same_v<T, std::string>) {
                    if (!r.check->accepts_text(v))
                        msg << "\nBad value for " << r.key << ": " << v << " (it must be "
                            << r.check->condition << ")\n";
                }
            },
            r.variable);
    }
    if (!msg.str().empty()) throw Error(msg.str());
}

// Each rule here ties several settings together, so it holds only once files and single values
// have all been read. The first broken rule throws, and the others are not reported.
void check_combinations(const Settings& settings) {
    if (settings.simulation_only &&
        (settings.likelihoods == 0 || settings.simulated_offspring <= 0 ||
         settings.thresholds_file.empty()))
        throw Error("\nparentage simulate needs the likelihood search (#cal_prob=1), offspring to "
                    "simulate (#simulate above 0) and a file for the rates (#thresholds)\n");
    // A simulation-only run cannot be sharded, while the shards of an ordinary run may need its
    // levels; the next rule covers them. It goes through simulation_asked, so shards that write
    // none of the files using the levels, or run without likelihoods, may leave the thresholds
    // file empty.
    if (!settings.shard.empty() && settings.simulation_only)
        throw Error("\nparentage simulate runs whole: it takes no #shard\n");
    // The shards of a run with the assignments, the report or the pedigree
    // read the levels of `parentage simulate`, which writes them beside the
    // thresholds.
    if (!settings.shard.empty() && simulation_asked(settings) && settings.thresholds_file.empty())
        throw Error("\nThe shards of a run with the assignments, the report or the pedigree read "
                    "their confidence levels beside #thresholds, which is empty: name the "
                    "thresholds file, as parentage simulate did\n");
    // The pedigree has its own rule, ahead of the assignments and the report, so that the message
    // names the very setting to leave out. If all three are set, this is the one reported.
    if (settings.likelihoods == 0 && !settings.pedigree_file.empty())
        throw Error("\nThe pedigree needs the likelihood search: #cal_prob=0 lists candidates "
                    "without probabilities. Set #cal_prob=1, or leave out #pedigree\n");
    if (settings.likelihoods == 0 &&
        (!settings.assignments_file.empty() || !settings.report_file.empty()))
        throw Error("\nThe assignments and the report need the likelihood search: #cal_prob=0 "
                    "lists candidates without probabilities. Set #cal_prob=1, or leave out "
                    "#assignments and #report\n");
}

// ---- the public interface ----

void read_parameter_file(Settings& settings, const std::string& path, MessageSink& sink) {
    // Entries are stored one by one as they are read: if an Error ends the reading halfway, those
    // before it stay in `settings`.
    Messages messages(sink);
    read_param_file(settings, path, messages);
}

void set_value(Settings& settings, std::string_view keyword, std::string_view value) {
    const Setting* r = find_setting(keyword);
    if (r == nullptr) throw Error("unknown keyword '" + std::string(keyword) + "'", 2);
    const std::string v(value);
    const std::string reason = refused_value(*r, v);
    // The refusal comes before anything is stored, so a bad value leaves `settings` unchanged.
    // Unlike an entry in a file, the value meets its row's check at once, without waiting for
    // check_values.
    if (!reason.empty()) throw Error("bad value for " + std::string(keyword) + ": " + reason, 2);
    std::istringstream s(v);
    if (read_value(settings, *r, s)) note_given(settings, *r);
}

std::string value_text(const Settings& settings, std::string_view keyword) {
    const Setting* r = find_setting(keyword);
    // An unknown keyword is an error, not an empty text, since an empty text is a legitimate value
    // of many settings.
    if (r == nullptr) throw Error("unknown keyword '" + std::string(keyword) + "'", 2);
    return written_value(settings, *r);
}

std::vector<Keyword> keywords() {
    // The list follows the order of the table. Checks and limits are not passed on, so the help
    // text has to state the accepted range itself.
    std::vector<Keyword> k;
    for (const Setting& r : table) k.push_back({r.key, r.default_text, r.help});
    return k;
}

} // namespace parentage
