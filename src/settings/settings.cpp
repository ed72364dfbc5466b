#include "settings/settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "common/messages.h"
#include "input/input_text.h"
#include "output/result_files.h"
#include "settings/shard.h"

namespace parentage {

Settings settings;

namespace {
constexpr Check non_negative{[](double v) { return v >= 0; }, "0 or more"};
constexpr Check rate{[](double v) { return v >= 0.0 && v <= 1.0; }, "from 0 to 1"};
constexpr Check simulated_count{[](double v) { return v >= 0 && v <= 1e7; }, "from 0 to 10000000"};
constexpr Check share{[](double v) { return v > 0.0 && v <= 1.0; }, "above 0 and at most 1"};
constexpr Check valid_shard{
    nullptr, "K/N with whole numbers 1 <= K <= N",
    [](const std::string& v) { return v.empty() || parse_shard(v).has_value(); }};

constexpr Setting table[] = {
    {"input", &Settings::input, no_limit, "input.txt", nullptr, "input table"},
    {"pair", &Settings::pair_file, no_limit, "pair.txt", nullptr, "pair result file"},
    {"without", &Settings::without_file, no_limit, "without.txt", nullptr,
     "file of offspring without result"},
    {"mother", &Settings::mother_file, no_limit, "mother.txt", nullptr, "mother result file"},
    {"father", &Settings::father_file, no_limit, "father.txt", nullptr, "father result file"},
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
    {"pop_size", &Settings::population_size, 0, "1000", &non_negative,
     "number of rows read (lowered to what the table holds; with vcf or bed, the files' number "
     "unless given)"},
    {"header", &Settings::header, 0, "1", nullptr, "1: the first line is a header; 0: no header"},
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
    {"max_incomp", &Settings::max_incompatible, 0, "10", nullptr,
     "largest number of incompatible loci still accepted"},
    {"max_missing", &Settings::max_missing, 0, "1", nullptr,
     "individuals with more missing allele values are left out"},
    {"silence", &Settings::quiet, 0, "0", nullptr, "non-zero: no console line per pair"},
    {"threads", &Settings::threads, 0, "0", &non_negative,
     "threads of the search: 0 for every core the run may use, 1 for none beside the main one; "
     "the results are the same for every value"},
    {"cal_prob", &Settings::likelihoods, 0, "1", nullptr,
     "1: likelihoods and probabilities; 0: exclusion only"},
    {"error_rate", &Settings::error_rate, 0, "0.01", &rate, "genotyping error rate, from 0 to 1"},
    {"sampling_rate", &Settings::sampling_rate, 0, "1.0", &share,
     "share of the possible parents that were sampled, above 0 and at most 1"},
    {"assignments", &Settings::assignments_file, no_limit, "", nullptr,
     "assignments file, one row per offspring with its assigned parents and their confidence "
     "(empty: not written)"},
    {"report", &Settings::report_file, no_limit, "", nullptr,
     "HTML report of the run, one self-contained file (empty: not written)"},
    {"simulate", &Settings::simulated_offspring, 0, "10000", &simulated_count,
     "offspring simulated for the confidence levels of the assignments and the report (0: "
     "none)"},
    {"sim_related", &Settings::simulated_relatives, 0, "0.1", &rate,
     "share of the candidates of each simulated parent's sex (of 50 at most) that are its "
     "relatives, from 0 to 1"},
    {"seed", &Settings::seed, 0, "1", nullptr, "seed of the simulation (same seed, same levels)"},
    {"thresholds", &Settings::thresholds_file, no_limit, "rates.tsv", nullptr,
     "file of the simulated assignment and false-assignment rates by threshold, written when "
     "the simulation runs"},
    {"shard", &Settings::shard, no_limit, "", &valid_shard,
     "K/N: score only the offspring of block K of N (contiguous blocks in population order) "
     "against the whole population; each result file X.ext is written as X.K.ext (unless the "
     "command line names it), then a completion mark for parentage merge (empty: every "
     "offspring)"},
};
} // namespace

bool simulation_asked() {
    return settings.likelihoods != 0 && settings.simulated_offspring > 0 &&
           (settings.simulation_only || !settings.assignments_file.empty() ||
            !settings.report_file.empty());
}

std::span<const Setting> settings_table() {
    return table;
}

const Setting* find_setting(std::string_view key) {
    for (const Setting& r : table)
        if (key == r.key) return &r;
    return nullptr;
}

void set_defaults() {
    // Each default is read by the rule of its setting, as if it stood in
    // param.txt.
    for (const Setting& r : table) {
        std::istringstream text(r.default_text);
        read_value(r, text);
    }
    settings.param_file = "param.txt";
    settings.given.clear();
    for (int& t : settings.column_roles) t = 0;
    settings.leading_columns = 0;
    settings.first_row_columns = 0;
}

void note_given(const Setting& r) {
    if (!setting_given(r.key)) settings.given.emplace_back(r.key);
}

bool setting_given(std::string_view key) {
    return std::find(settings.given.begin(), settings.given.end(), key) != settings.given.end();
}

namespace {
// The settings hold their defaults from the start of the process.
const bool defaults_set = (set_defaults(), true);

constexpr int eof = std::char_traits<char>::eof();

// One character, with a CR right before a line end (or the end of the
// stream) read as part of that line end.
int take_char(std::streambuf& sb) {
    int c = sb.sbumpc();
    if (c == '\r') {
        int d = sb.sgetc();
        if (d == '\n') return sb.sbumpc();
        if (d == eof) return '\n';
    }
    return c;
}

} // namespace

void skip_bom(std::streambuf& sb) {
    if (sb.sgetc() != 0xEF) return;
    char bom[3];
    if (sb.sgetn(bom, 3) == 3 && bom[1] == '\xBB' && bom[2] == '\xBF') return;
    sb.pubseekpos(0);
}

void skip_line(std::streambuf& sb) {
    int c;
    do c = sb.sbumpc();
    while (c != '\n' && c != eof);
}

FieldEnd read_field(std::streambuf& sb, char sep, std::size_t t_max, bool blank_ends,
                    std::string& field) {
    field.clear();
    const int s = static_cast<unsigned char>(sep);
    int c = take_char(sb);
    while (c == ' ') c = take_char(sb);
    while (c != '\n' && c != eof && c != s && !(blank_ends && c == ' ')) {
        if (field.size() >= t_max) break;
        field.push_back(static_cast<char>(c));
        c = take_char(sb);
    }
    while (c != s && c != '\n' && c != eof) c = take_char(sb);
    if (c == '\n') return FieldEnd::line;
    if (c == eof) return FieldEnd::end_of_file;
    return FieldEnd::separator;
}

std::string read(std::istream& file, char sep, std::size_t t_max) {
    std::string field;
    read_field(*file.rdbuf(), sep, t_max, true, field);
    return field;
}

std::string read_table_field(std::istream& file, char sep, std::size_t t_max) {
    std::string field;
    read_field(*file.rdbuf(), sep, t_max, false, field);
    return field;
}

namespace {
template <typename T> bool read_number(std::istream& file, T& value) {
    T parsed{};
    if (file >> parsed) {
        value = parsed;
        return true;
    }
    file.clear();
    return false;
}

char read_separator(std::istream& file) {
    const std::string s = read(file, ' ', 8);
    return s == "tab" ? '\t' : s == "esp" ? ' ' : s.empty() ? '\0' : s[0];
}

// Edits (insertions, deletions, substitutions, swaps of two neighbours)
// between two words, capitals aside.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    const std::size_t m = b.size();
    std::vector<std::size_t> before(m + 1), prev(m + 1), cur(m + 1);
    for (std::size_t j = 0; j <= m; ++j) prev[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const bool equal = lower(a[i - 1]) == lower(b[j - 1]);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (equal ? 0 : 1)});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]))
                cur[j] = std::min(cur[j], before[j - 2] + 1);
        }
        std::swap(before, prev);
        std::swap(prev, cur);
    }
    return prev[m];
}

// An entry of the parameter file `nom` whose keyword is in no row of the
// table: it is ignored, with a word naming the nearest keywords (within two
// edits, or equal but for capitals).
void unknown_keyword(const std::string& name, const std::string& key) {
    if (key.empty()) {
        warn("\n" + name +
             ": a \"#\" without a keyword, ignored; every \"#\" starts an entry, "
             "so comments must not hold one\n");
        return;
    }
    std::vector<std::string_view> known;
    for (const Setting& r : settings_table()) known.push_back(r.key);
    std::sort(known.begin(), known.end());
    std::size_t best = 2;
    std::string nearest;
    for (std::string_view k : known) {
        const std::size_t d = edit_distance(key, k);
        if (d > best) continue;
        if (d < best) nearest.clear();
        best = d;
        nearest += (nearest.empty() ? "" : " or ") + std::string(k);
    }
    warn("\n" + name + ": unknown keyword \"" + key + "\", entry ignored" +
         (nearest.empty() ? std::string(" (the keywords are listed in the README)")
                          : "; did you mean " + nearest + "?") +
         "\n");
}
} // namespace

bool read_value(const Setting& r, std::istream& file) {
    struct Reader {
        const Setting& r;
        std::istream& file;
        bool operator()(std::string Settings::*v) const {
            settings.*v = read(file, ' ', r.limit);
            return true;
        }
        bool operator()(char Settings::*v) const {
            settings.*v = read_separator(file);
            return true;
        }
        bool operator()(int Settings::*v) const { return read_number(file, settings.*v); }
        bool operator()(double Settings::*v) const { return read_number(file, settings.*v); }
    };
    return std::visit(Reader{r, file}, r.variable);
}

std::string refused_value(const Setting& r, const std::string& value) {
    return std::visit(
        [&](auto v) -> std::string {
            using T = std::remove_cvref_t<decltype(settings.*v)>;
            std::istringstream s(value);
            if constexpr (std::is_same_v<T, std::string>) {
                const std::string parsed = read(s, ' ', r.limit);
                if (parsed != value) return "it would be read as '" + parsed + "'";
                if (r.check != nullptr && r.check->accepts_text != nullptr &&
                    !r.check->accepts_text(value))
                    return std::string("it must be ") + r.check->condition;
                return "";
            } else if constexpr (std::is_same_v<T, char>) {
                if (value == "tab" || value == "esp" || value.size() == 1) return "";
                return "it must be tab, esp or a single character";
            } else {
                T parsed{};
                if (!(s >> parsed) || s.peek() != std::char_traits<char>::eof())
                    return "not a number";
                if (r.check != nullptr && !r.check->accepts(static_cast<double>(parsed)))
                    return std::string("it must be ") + r.check->condition;
                return "";
            }
        },
        r.variable);
}

void read_param(std::istream& file, const std::string& name) {
    std::streambuf& sb = *file.rdbuf();
    for (;;) {
        int c;
        do c = sb.sbumpc();
        while (c != '#' && c != eof);
        if (c == eof) return;
        const std::string key = read(file, '=', 16);
        const Setting* r = find_setting(key);
        if (r == nullptr) {
            unknown_keyword(name, key);
            continue;
        }
        if (read_value(*r, file))
            note_given(*r);
        else
            warn("\n" + name + " : unreadable value for " + key + ", previous value kept\n");
    }
}

namespace {
namespace fs = std::filesystem;

// Opens a file to read; on failure, the system's reason (a folder is no file
// to read, though the system would open it).
std::string open_file(std::ifstream& file, const std::string& name) {
    std::error_code ec;
    if (fs::is_directory(name, ec)) return std::generic_category().message(EISDIR);
    errno = 0;
    file.open(name, std::ios::binary);
    if (file.is_open()) return std::string();
    const int e = errno;
    return e != 0 ? std::generic_category().message(e) : "cannot be read";
}
} // namespace

namespace {
// Reads an opened parameter file; a read error stops the run.
void read_opened_param_file(std::ifstream& file, const std::string& name) {
    try {
        skip_bom(*file.rdbuf());
        read_param(file, name);
    } catch (const std::ios_base::failure& e) {
        const bool system_error_code = e.code().category() != std::iostream_category();
        throw Error(with_reason("\nCouldn't read parameter file " + name,
                                system_error_code ? e.code().value() : EIO) +
                    "\n");
    }
}
} // namespace

void read_param_file() {
    // Settings the user gave but the run cannot read stop it; only a
    // missing file means the defaults.
    struct stat st;
    if (::stat("param.txt", &st) == 0 && !S_ISREG(st.st_mode))
        throw Error(S_ISDIR(st.st_mode)
                        ? with_reason("\nCouldn't read parameter file param.txt", EISDIR) + "\n"
                        : "\nCouldn't read parameter file param.txt: not a regular file\n");
    std::ifstream file;
    const std::string reason = open_file(file, "param.txt");
    if (!file.is_open()) {
        warn("\nparam.txt : couldn't open file\ndefault value used \nparam.txt: " + reason + "\n");
        return;
    }
    read_opened_param_file(file, "param.txt");
}

void read_param_file(const std::string& name) {
    settings.param_file = name;
    std::ifstream file;
    const std::string reason = open_file(file, name);
    if (!file.is_open())
        throw Error("\nCouldn't open parameter file " + name + ": " + reason + "\n");
    read_opened_param_file(file, name);
}

std::string closed_reason(const std::string& name) {
    std::ifstream file;
    const std::string reason = open_file(file, name);
    return reason.empty() ? "cannot be read" : reason;
}

namespace {

// Settings with which no run can work.
void check_values() {
    std::ostringstream msg;
    for (const Setting& r : table) {
        if (r.check == nullptr) continue;
        std::visit(
            [&](auto m) {
                const auto* v = &(settings.*m);
                using T = std::remove_cvref_t<decltype(*v)>;
                if constexpr (std::is_arithmetic_v<T>) {
                    if (!r.check->accepts(static_cast<double>(*v)))
                        msg << "\nBad value for " << r.key << ": " << *v << " (it must be "
                            << r.check->condition << ")\n";
                } else if constexpr (std::is_same_v<T, std::string>) {
                    if (!r.check->accepts_text(*v))
                        msg << "\nBad value for " << r.key << ": " << *v << " (it must be "
                            << r.check->condition << ")\n";
                }
            },
            r.variable);
    }
    if (!msg.str().empty()) throw Error(msg.str());
}

// Columns of the first data row, counted as the row reader reads them.
long long count_columns(std::streambuf& sb) {
    int c;
    long long n = 0;
    if (settings.separator == ' ') {
        bool in_field = false;
        while ((c = take_char(sb)) != '\n' && c != eof) {
            if (c == ' ')
                in_field = false;
            else if (!in_field) {
                in_field = true;
                ++n;
            }
        }
        return n > 0 ? n : 1;
    }
    const int s = static_cast<unsigned char>(settings.separator);
    while ((c = take_char(sb)) != '\n' && c != eof)
        if (c == s) ++n;
    return n + 1;
}

// The separator in force, as a message names it.
std::string separator_name() {
    switch (settings.separator) {
    case '\t':
        return "tab";
    case ' ':
        return "esp (blanks)";
    case '\0':
        return "NUL (#separator= with no value)";
    default:
        return std::string("\"") + settings.separator + "\"";
    }
}

// Lines holding at least one character before their line end, a line end
// being \n, \r\n, or \r at the very end (as prendre reads them). Read in
// blocks, each line end found with memchr.
long long count_rows(std::streambuf& sb) {
    long long lines = 0;
    long long length = 0; // characters of the current line so far
    char last = 0;        // its last one
    std::vector<char> block(std::size_t{1} << 20);
    for (;;) {
        const std::streamsize n =
            sb.sgetn(block.data(), static_cast<std::streamsize>(block.size()));
        if (n <= 0) break;
        const char* p = block.data();
        const char* const end = p + n;
        while (p < end) {
            const void* q = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            if (q == nullptr) {
                length += end - p;
                last = end[-1];
                break;
            }
            const char* nl = static_cast<const char*>(q);
            if (nl > p) {
                length += nl - p;
                last = nl[-1];
            }
            if (length - (length > 0 && last == '\r' ? 1 : 0) > 0) ++lines;
            length = 0;
            last = 0;
            p = nl + 1;
        }
    }
    if (length - (last == '\r' ? 1 : 0) > 0) ++lines;
    return lines;
}
} // namespace

void name_shard_files(const std::vector<std::string>& fixed_names) {
    if (settings.shard.empty()) return;
    const std::optional<Shard> t = parse_shard(settings.shard);
    if (!t)
        throw Error("\nBad value for shard: " + settings.shard + " (it must be " +
                    find_setting("shard")->check->condition + ")\n");
    for (const ResultFile& f : registry()) {
        // A device or a pipe (/dev/null) is no file of the shard's own.
        if (!f.written() ||
            std::find(fixed_names.begin(), fixed_names.end(), f.key) != fixed_names.end() ||
            written_directly(*f.name))
            continue;
        *f.name = shard_name(*f.name, t->k);
    }
}

void check_settings(const std::vector<InputFile>& read_count) {
    check_values();
    check_names(read_count);
    if (settings.simulation_only &&
        (settings.likelihoods == 0 || settings.simulated_offspring <= 0 ||
         settings.thresholds_file.empty()))
        throw Error("\nparentage simulate needs the likelihood search (#cal_prob=1), offspring to "
                    "simulate (#simulate above 0) and a file for the rates (#thresholds)\n");
    if (!settings.shard.empty() && (settings.simulation_only || !settings.report_file.empty()))
        throw Error(settings.simulation_only
                        ? "\nparentage simulate runs whole: it takes no #shard\n"
                        : "\nThe report sums up a whole run, which a shard (#shard) is not: run "
                          "it without #shard, or leave out #report\n");
    if (settings.likelihoods == 0 &&
        (!settings.assignments_file.empty() || !settings.report_file.empty()))
        throw Error("\nThe assignments and the report need the likelihood search: #cal_prob=0 "
                    "lists candidates without probabilities. Set #cal_prob=1, or leave out "
                    "#assignments and #report\n");
}

void survey_table() {
    check_settings({{settings.input, "input table"}});

    InputText file(settings.input);
    if (!file.is_open())
        throw Error("\nCouln't open input file\n" + settings.input + ": " +
                    closed_reason(settings.input) + "\n");

    settings.leading_columns = 1;
    for (int& t : settings.column_roles) t = 0;
    const int roles[5] = {settings.sex_column, settings.birth_column, settings.death_column,
                          settings.mother_column, settings.father_column};
    for (int r = 0; r < 5; ++r) {
        const int c = roles[r];
        if (c == 0) continue;
        if (c < 2 || c > 6) throw Error("\nBad list of columns\n");
        settings.column_roles[c - 2] = r + 2;
        ++settings.leading_columns;
    }

    std::streambuf& sb = *file.stream().rdbuf();
    skip_bom(sb);
    if (settings.header != 0) skip_line(sb);
    settings.first_row_columns = count_columns(sb);

    sb.pubseekpos(0);
    skip_bom(sb);
    if (settings.header != 0) skip_line(sb);
    const long long detected = count_rows(sb);

    const long long columns = static_cast<long long>(settings.first_row_columns) -
                              settings.leading_columns - settings.other_columns;
    const long long asked = 2LL * settings.locus_count;
    const std::string& name = settings.input;
    if (asked != columns) {
        std::cerr << "\nDetected number of columns=" << settings.first_row_columns << std::endl;
        if (columns / 2 > settings.locus_count)
            warn("Only " + std::to_string(settings.locus_count) + " of the " +
                 std::to_string(columns / 2) + " loci of " + name +
                 " are used; set #nb_loci=" + std::to_string(columns / 2) + " to use them all\n");
    }
    if (detected != settings.population_size) {
        std::cerr << "\nDetected population size=" << detected << std::endl;
        if (detected > settings.population_size)
            warn("Only the first " + std::to_string(settings.population_size) + " of the " +
                 std::to_string(detected) + " rows of " + name +
                 " are read; set #pop_size=" + std::to_string(detected) + " to read them all\n");
    }
    if (detected < settings.population_size) {
        settings.population_size = static_cast<int>(detected);
        std::cerr << "Using " << settings.population_size << " individuals" << std::endl;
    }
    if (asked > columns) {
        // Loci asked for and not one in the table: most likely the wrong
        // separator, and a run would pair every date-compatible individual.
        if (settings.locus_count > 0 && detected > 0 && columns < 2)
            throw Error("\nNo genotype columns in " + name + ": its first data row has " +
                        std::to_string(settings.first_row_columns) +
                        (settings.first_row_columns == 1 ? " column" : " columns") +
                        " with the separator " + separator_name() +
                        ", and the genotype would start at column " +
                        std::to_string(settings.leading_columns + settings.other_columns + 1) +
                        ". The run stops: set #separator to the table's separator (tab, esp or "
                        "the character), or #nb_loci=0 for a run on dates alone\n");
        settings.locus_count = columns > 0 ? static_cast<int>(columns / 2) : 0;
        std::cout << "Using " << settings.locus_count << " loci" << std::endl;
    }
    // Other columns the table does not hold would only be written empty,
    // each on every line of every result file.
    const long long others = std::max(settings.first_row_columns - settings.leading_columns, 0LL);
    if (settings.other_columns > others) {
        settings.other_columns = static_cast<int>(others);
        warn("Using " + std::to_string(settings.other_columns) + " other columns\n");
    }
}

} // namespace parentage
