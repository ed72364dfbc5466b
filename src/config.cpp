/*
 * Holds the run's settings and decides whether a run can go on with them. One table ties each
 * keyword to a member of settings, its default, its check and its help; defaults and
 * parameter-file values both go through lire_valeur, so they follow the same reading rules.
 * check_param expects the settings to be filled: it checks them, surveys the input table's columns
 * and rows, and lowers the counts to what the table holds. Problems that stop the run are thrown
 * as Error, the others go to warn. The state is global and no lock guards it here.
 */
#include "config.h"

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

#include "entree.h"
#include "log.h"
#include "outputs.h"
#include "shards.h"

// Must stay above defauts_poses: within one source file, globals are initialised in the order they
// are defined, and that initialiser writes into this object.
Settings settings;

namespace {
// These checks take a double even for whole-number settings; the caller converts the value first.
// The text beside each test completes the phrase "it must be" in the messages.
constexpr Check positif{[](double v) { return v >= 0; }, "0 or more"};
constexpr Check taux{[](double v) { return v >= 0.0 && v <= 1.0; }, "from 0 to 1"};
constexpr Check simulated_count{[](double v) { return v >= 0 && v <= 1e7; }, "from 0 to 10000000"};
// Zero is refused here, unlike in taux, while 1 is accepted by both.
constexpr Check part{[](double v) { return v > 0.0 && v <= 1.0; }, "above 0 and at most 1"};
// A check on text: the numeric test is null and the third member does the work. The empty text
// passes because it means that no shard was asked for; otherwise lire_tranche must be able to
// parse the value.
constexpr Check bloc_valide{
    nullptr, "K/N with whole numbers 1 <= K <= N",
    [](const std::string& v) { return v.empty() || lire_tranche(v).has_value(); }};

// Each row gives the keyword, the member it fills, the longest text kept, the default as it would
// be typed, the check or nullptr, and the help. The length counts only for text members; numbers
// carry 0 there. lire_param cuts keywords at 16 characters, so a longer one could never be
// matched. A check must suit its member: a numeric test for numbers, a text test for strings,
// since verifier_valeurs calls the one that fits the type without testing it for null.
constexpr reglage table[] = {
    {"input", &Settings::input, sans_limite, "input.txt", nullptr, "input table"},
    {"pair", &Settings::pair_file, sans_limite, "pair.txt", nullptr, "pair result file"},
    {"without", &Settings::without_file, sans_limite, "without.txt", nullptr,
     "file of offspring without result"},
    {"mother", &Settings::mother_file, sans_limite, "mother.txt", nullptr, "mother result file"},
    {"father", &Settings::father_file, sans_limite, "father.txt", nullptr, "father result file"},
    {"loci", &Settings::loci_file, sans_limite, "", nullptr,
     "marker summary file, one row per locus (empty: not written)"},
    {"life", &Settings::life_file, sans_limite, "", nullptr,
     "life-history table (TAB, comma or semicolon separated, with a header: id, and any of sex, "
     "birth, death, mother, "
     "father and other columns) beside a vcf or bed file; empty: none"},
    {"vcf", &Settings::vcf_file, sans_limite, "", nullptr,
     "genotypes from a VCF or BCF file (plain or bgzipped) instead of the input table; empty: "
     "none"},
    {"bed", &Settings::bed_prefix, sans_limite, "", nullptr,
     "genotypes from the PLINK set PREFIX.bed, PREFIX.bim, PREFIX.fam instead of the input "
     "table; empty: none"},
    {"missing_data", &Settings::missing_code, 8, "?", nullptr,
     "code of a missing value in the table (at most 8 characters); an empty field is missing "
     "too"},
    {"nb_loci", &Settings::locus_count, 0, "50", &positif,
     "number of loci (lowered to what the table holds; with vcf or bed, the files' number unless "
     "given)"},
    {"pop_size", &Settings::population_size, 0, "1000", &positif,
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
    {"nb_other_col", &Settings::other_columns, 0, "0", &positif,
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
    {"age_max_F", &Settings::mother_max_age, 0, "0", &positif,
     "greatest age of a mother at the offspring's birth (0: no limit); needs both births"},
    {"age_max_M", &Settings::father_max_age, 0, "0", &positif,
     "greatest age of a father at the offspring's birth (0: no limit); needs both births"},
    {"max_incomp", &Settings::max_incompatible, 0, "10", nullptr,
     "largest number of incompatible loci still accepted"},
    {"max_missing", &Settings::max_missing, 0, "1", nullptr,
     "individuals with more missing allele values are left out"},
    {"silence", &Settings::quiet, 0, "0", nullptr, "non-zero: no console line per pair"},
    {"threads", &Settings::threads, 0, "0", &positif,
     "threads of the search: 0 for every core the run may use, 1 for none beside the main one; "
     "the results are the same for every value"},
    {"cal_prob", &Settings::likelihoods, 0, "1", nullptr,
     "1: likelihoods and probabilities; 0: exclusion only"},
    {"error_rate", &Settings::error_rate, 0, "0.01", &taux, "genotyping error rate, from 0 to 1"},
    {"sampling_rate", &Settings::sampling_rate, 0, "1.0", &part,
     "share of the possible parents that were sampled, above 0 and at most 1"},
    {"assignments", &Settings::assignments_file, sans_limite, "", nullptr,
     "assignments file, one row per offspring with its assigned parents and their confidence "
     "(empty: not written)"},
    {"report", &Settings::report_file, sans_limite, "", nullptr,
     "HTML report of the run, one self-contained file (empty: not written)"},
    {"simulate", &Settings::simulated_offspring, 0, "10000", &simulated_count,
     "offspring simulated for the confidence levels of the assignments and the report (0: "
     "none)"},
    {"sim_related", &Settings::simulated_relatives, 0, "0.1", &taux,
     "share of the candidates of each simulated parent's sex (of 50 at most) that are its "
     "relatives, from 0 to 1"},
    {"seed", &Settings::seed, 0, "1", nullptr, "seed of the simulation (same seed, same levels)"},
    {"thresholds", &Settings::thresholds_file, sans_limite, "rates.tsv", nullptr,
     "file of the simulated assignment and false-assignment rates by threshold, written when "
     "the simulation runs"},
    {"shard", &Settings::shard, sans_limite, "", &bloc_valide,
     "K/N: score only the offspring of block K of N (contiguous blocks in population order) "
     "against the whole population; each result file X.ext is written as X.K.ext (unless the "
     "command line names it), then a completion mark for parentage merge (empty: every "
     "offspring)"},
};
} // namespace

// Three conditions must hold together: the likelihood search is on, there is at least one
// offspring to simulate, and something uses the levels (the simulate command, the assignments or
// the report). With the default settings both output names are empty, so an ordinary run simulates
// nothing although #simulate is 10000.
bool simulation_demandee() {
    return settings.likelihoods != 0 && settings.simulated_offspring > 0 &&
           (settings.simulation_only || !settings.assignments_file.empty() ||
            !settings.report_file.empty());
}

// A view of the static table, valid as long as the process runs; nothing is copied.
std::span<const reglage> reglages() {
    return table;
}

// The match is exact, capitals included: "Seed" finds nothing. The pointer leads into the static
// table, so callers may keep it.
const reglage* trouve_reglage(std::string_view cle) {
    for (const reglage& r : table)
        if (cle == r.cle) return &r;
    return nullptr;
}

// Also serves to go back to a fresh state: besides the table's members it resets the parameter
// file's name, the list of given settings and what check_param worked out about the columns.
void valeurs_defaut() {
    // Each default is read by the rule of its setting, as if it stood in
    // param.txt.
    for (const reglage& r : table) {
        // A new stream for each row, so the end reached by one default does not carry over to the
        // next.
        std::istringstream texte(r.defaut);
        lire_valeur(r, texte);
    }
    settings.param_file = "param.txt";
    // A default does not count as given by the user; lire_valeur records nothing itself, its
    // caller does so through noter_donne.
    settings.given.clear();
    for (int& t : settings.column_roles) t = 0;
    settings.leading_columns = 0;
    settings.first_row_columns = 0;
}

// A keyword repeated in the parameter file is recorded once, though its last readable value is the
// one in force.
void noter_donne(const reglage& r) {
    if (!setting_given(r.cle)) settings.given.emplace_back(r.cle);
}

// Tells a value the user chose from a default that happens to be equal, which the value alone
// cannot show.
bool setting_given(std::string_view cle) {
    return std::find(settings.given.begin(), settings.given.end(), cle) != settings.given.end();
}

namespace {
// The settings hold their defaults from the start of the process.
const bool defauts_poses = (valeurs_defaut(), true);

constexpr int eof = std::char_traits<char>::eof();

// One character, with a CR right before a line end (or the end of the
// stream) read as part of that line end.
int prendre(std::streambuf& sb) {
    int c = sb.sbumpc();
    if (c == '\r') {
        // Looks at the next character without taking it, so a CR in the middle of a line is
        // returned as an ordinary character and what follows it is not lost. The bytes a CR LF b
        // thus come out as a, LF, b, while a CR b comes out unchanged.
        int d = sb.sgetc();
        if (d == '\n') return sb.sbumpc();
        if (d == eof) return '\n';
    }
    return c;
}

} // namespace

// Expects the stream at its start and able to seek. The first byte is only looked at, so a text
// without the mark normally costs no seek; if 0xEF turns out to begin something else, the stream
// goes back to position 0 and that text is read whole.
void sauter_bom(std::streambuf& sb) {
    if (sb.sgetc() != 0xEF) return;
    char bom[3];
    if (sb.sgetn(bom, 3) == 3 && bom[1] == '\xBB' && bom[2] == '\xBF') return;
    sb.pubseekpos(0);
}

// Stops after LF or at the end of the stream, so a header without a line end leaves nothing to
// read, rather than looping.
void skip_line(std::streambuf& sb) {
    int c;
    do c = sb.sbumpc();
    while (c != '\n' && c != eof);
}

// The core of lire and lire2. With ';' as the separator, the text "  ab c;x" gives "ab" when
// blanc_termine is true and "ab c" when it is false; both calls leave the stream just before x.
// When the separator is itself a blank, skipping the leading blanks makes a run of them count as
// one.
FieldEnd lire_champ(std::streambuf& sb, char sep, std::size_t t_max, bool blanc_termine,
                    std::string& field) {
    field.clear();
    // The buffer gives bytes as 0 to 255, so a separator above 127 must be made unsigned to be
    // recognised.
    const int s = static_cast<unsigned char>(sep);
    int c = prendre(sb);
    while (c == ' ') c = prendre(sb);
    while (c != '\n' && c != eof && c != s && !(blanc_termine && c == ' ')) {
        // Only the stored text is cut; the loop below goes on to the separator or line end. With a
        // limit of 8, "ABCDEFGHIJ" gives "ABCDEFGH", and IJ is dropped instead of becoming the
        // next field.
        if (field.size() >= t_max) break;
        field.push_back(static_cast<char>(c));
        c = prendre(sb);
    }
    while (c != s && c != '\n' && c != eof) c = prendre(sb);
    // The line end has been consumed, so a further call would read the first field of the next
    // line.
    if (c == '\n') return FieldEnd::line;
    if (c == eof) return FieldEnd::end_of_file;
    return FieldEnd::separator;
}

// Reads a parameter-file word: a blank ends it, so a file name there cannot contain one. How the
// field ended is not passed on, and the stream's flags are left alone because only its buffer is
// used.
std::string lire(std::istream& file, char sep, std::size_t t_max) {
    std::string field;
    lire_champ(*file.rdbuf(), sep, t_max, true, field);
    return field;
}

// As lire, but blanks inside the field are kept, trailing ones included; only the leading ones are
// dropped.
std::string lire2(std::istream& file, char sep, std::size_t t_max) {
    std::string field;
    lire_champ(*file.rdbuf(), sep, t_max, false, field);
    return field;
}

namespace {
template <typename T> bool lire_nombre(std::istream& file, T& valeur) {
    // Read into a local first, because a failed extraction also writes to its target (0, or the
    // type's limit on overflow). The setting therefore keeps its previous value when the text is
    // no number or is too large.
    T lu{};
    if (file >> lu) {
        valeur = lu;
        return true;
    }
    // Without this the fail flag would make every later number in the same file unreadable.
    file.clear();
    return false;
}

char lire_separateur(std::istream& file) {
    // lire skips leading blanks, so a blank cannot be given as itself and needs the word esp. A
    // value such as ";" gives its first character, and an empty one gives NUL.
    const std::string s = lire(file, ' ', 8);
    return s == "tab" ? '\t' : s == "esp" ? ' ' : s.empty() ? '\0' : s[0];
}

// Edits (insertions, deletions, substitutions, swaps of two neighbours)
// between two words, capitals aside.
std::size_t distance(std::string_view a, std::string_view b) {
    // tolower is undefined for negative values other than EOF, hence the passage through unsigned
    // char.
    const auto bas = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    const std::size_t m = b.size();
    // Three rows of the edit table are enough: cour is row i, prec row i-1 and avant row i-2, the
    // last needed only for swaps. "sede" against "seed" costs 1, as one swap, where substitutions
    // alone would cost 2.
    std::vector<std::size_t> avant(m + 1), prec(m + 1), cour(m + 1);
    for (std::size_t j = 0; j <= m; ++j) prec[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cour[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const bool egal = bas(a[i - 1]) == bas(b[j - 1]);
            cour[j] = std::min({prec[j] + 1, cour[j - 1] + 1, prec[j - 1] + (egal ? 0 : 1)});
            // The last two characters of both prefixes are the same pair in reverse order: one
            // edit is added to the cost from before that pair.
            if (i > 1 && j > 1 && bas(a[i - 1]) == bas(b[j - 2]) && bas(a[i - 2]) == bas(b[j - 1]))
                cour[j] = std::min(cour[j], avant[j - 2] + 1);
        }
        // Rotates the rows without copying: prec becomes avant, cour becomes prec, and the oldest
        // storage is free to be overwritten as the next cour.
        std::swap(avant, prec);
        std::swap(prec, cour);
    }
    // After the last rotation prec holds the final row; when a is empty it is still the first row,
    // which gives the length of b.
    return prec[m];
}

// An entry of the parameter file `nom` whose keyword is in no row of the
// table: it is ignored, with a word naming the nearest keywords (within two
// edits, or equal but for capitals).
void mot_inconnu(const std::string& nom, const std::string& cle) {
    if (cle.empty()) {
        warn("\n" + nom +
             ": a \"#\" without a keyword, ignored; every \"#\" starts an entry, "
             "so comments must not hold one\n");
        return;
    }
    std::vector<std::string_view> connus;
    for (const reglage& r : reglages()) connus.push_back(r.cle);
    // Sorted so that keywords at equal distance are suggested in a fixed order, whatever the order
    // of the table.
    std::sort(connus.begin(), connus.end());
    // The limit tightens as nearer words are found. For "age_dif_X" the sorted list first offers
    // age_dif2_F and age_dif2_M at distance 2; age_dif_F at distance 1 then clears them and
    // age_dif_M joins it, giving "age_dif_F or age_dif_M".
    std::size_t best = 2;
    std::string proches;
    for (std::string_view k : connus) {
        const std::size_t d = distance(cle, k);
        if (d > best) continue;
        if (d < best) proches.clear();
        best = d;
        proches += (proches.empty() ? "" : " or ") + std::string(k);
    }
    warn("\n" + nom + ": unknown keyword \"" + cle + "\", entry ignored" +
         (proches.empty() ? std::string(" (the keywords are listed in the README)")
                          : "; did you mean " + proches + "?") +
         "\n");
}
} // namespace

// The type of the member in the row picks the reader. Text and separators are accepted whatever
// they hold; false can come only from a number that could not be read, and then the setting is
// unchanged. No check is applied here: verifier_valeurs does that once everything has been read.
bool lire_valeur(const reglage& r, std::istream& file) {
    struct lecteur {
        const reglage& r;
        std::istream& file;
        bool operator()(std::string Settings::*v) const {
            settings.*v = lire(file, ' ', r.limit);
            return true;
        }
        bool operator()(char Settings::*v) const {
            settings.*v = lire_separateur(file);
            return true;
        }
        bool operator()(int Settings::*v) const { return lire_nombre(file, settings.*v); }
        bool operator()(double Settings::*v) const { return lire_nombre(file, settings.*v); }
    };
    return std::visit(lecteur{r, file}, r.variable);
}

// A trial reading that leaves settings untouched: it returns the reason a value cannot be used, or
// an empty text when it can.
std::string valeur_refusee(const reglage& r, const std::string& valeur) {
    return std::visit(
        [&](auto v) -> std::string {
            using T = std::remove_cvref_t<decltype(settings.*v)>;
            std::istringstream s(valeur);
            if constexpr (std::is_same_v<T, std::string>) {
                const std::string lu = lire(s, ' ', r.limit);
                // Compares what the reader would keep with what was given, so a value that would
                // be silently shortened is refused: "my table.txt" would be read as "my".
                if (lu != valeur) return "it would be read as '" + lu + "'";
                if (r.verification != nullptr && r.verification->accepte_texte != nullptr &&
                    !r.verification->accepte_texte(valeur))
                    return std::string("it must be ") + r.verification->condition;
                return "";
            } else if constexpr (std::is_same_v<T, char>) {
                if (valeur == "tab" || valeur == "esp" || valeur.size() == 1) return "";
                return "it must be tab, esp or a single character";
            } else {
                T lu{};
                // The whole text must be used up: for a whole-number setting "1.5" stops at the
                // point and is refused, as is "12x".
                if (!(s >> lu) || s.peek() != std::char_traits<char>::eof()) return "not a number";
                if (r.verification != nullptr && !r.verification->accepte(static_cast<double>(lu)))
                    return std::string("it must be ") + r.verification->condition;
                return "";
            }
        },
        r.variable);
}

// Goes from one '#' to the next, so whatever stands between a value and the next '#' is ignored,
// even on the same line. The end is tested on the buffer's own return value because lire does not
// set the stream's flags.
void lire_param(std::istream& file, const std::string& nom) {
    std::streambuf& sb = *file.rdbuf();
    for (;;) {
        int c;
        do c = sb.sbumpc();
        while (c != '#' && c != eof);
        if (c == eof) return;
        const std::string cle = lire(file, '=', 16);
        const reglage* r = trouve_reglage(cle);
        if (r == nullptr) {
            // The value of an unknown entry is not read; the search for the next '#' passes over
            // it.
            mot_inconnu(nom, cle);
            continue;
        }
        // Only an entry that was read counts as given. After an unreadable number such as
        // "#threads=abc", the previous value stays and reading goes on with the next entry.
        if (lire_valeur(*r, file))
            noter_donne(*r);
        else
            warn("\n" + nom + " : unreadable value for " + cle + ", previous value kept\n");
    }
}

namespace {
namespace fs = std::filesystem;

// Opens a file to read; on failure, the system's reason (a folder is no file
// to read, though the system would open it).
std::string ouvrir(std::ifstream& file, const std::string& nom) {
    std::error_code ec;
    if (fs::is_directory(nom, ec)) return std::generic_category().message(EISDIR);
    // A stream does not report why it failed to open, so errno is used; clearing it first keeps an
    // older error from being taken for this one.
    errno = 0;
    file.open(nom, std::ios::binary);
    if (file.is_open()) return std::string();
    const int e = errno;
    return e != 0 ? std::generic_category().message(e) : "cannot be read";
}
} // namespace

namespace {
// Reads an opened parameter file; a read error stops the run.
void lire_fichier_param(std::ifstream& file, const std::string& nom) {
    try {
        sauter_bom(*file.rdbuf());
        lire_param(file, nom);
    } catch (const std::ios_base::failure& e) {
        // An error code from the iostream category is not an errno value, so it is replaced by the
        // general input/output error EIO; any other category's value is passed on as it is.
        const bool systeme = e.code().category() != std::iostream_category();
        throw Error(
            avec_raison("\nCouldn't read parameter file " + nom, systeme ? e.code().value() : EIO) +
            "\n");
    }
}
} // namespace

void init_param() {
    // Settings the user gave but the run cannot read stop it; only a
    // missing file means the defaults.
    struct stat st;
    // Tested before opening, because opening a named pipe for reading would wait until something
    // writes to it. If stat fails, for instance because there is no such file, the opening below
    // deals with it.
    if (::stat("param.txt", &st) == 0 && !S_ISREG(st.st_mode))
        throw Error(S_ISDIR(st.st_mode)
                        ? avec_raison("\nCouldn't read parameter file param.txt", EISDIR) + "\n"
                        : "\nCouldn't read parameter file param.txt: not a regular file\n");
    std::ifstream file;
    const std::string raison = ouvrir(file, "param.txt");
    if (!file.is_open()) {
        warn("\nparam.txt : couldn't open file\ndefault value used \nparam.txt: " + raison + "\n");
        return;
    }
    lire_fichier_param(file, "param.txt");
}

// A file named by the caller has to open: failure here throws instead of leaving the defaults in
// force. There is no test for a regular file, so a pipe or a device can be named; a folder is
// still refused by ouvrir.
void init_param(const std::string& nom) {
    settings.param_file = nom;
    std::ifstream file;
    const std::string raison = ouvrir(file, nom);
    if (!file.is_open())
        throw Error("\nCouldn't open parameter file " + nom + ": " + raison + "\n");
    lire_fichier_param(file, nom);
}

// Opens the input a second time for the sole purpose of getting a reason, since the first attempt
// did not keep one. If this attempt succeeds, a general phrase is returned, so the result is never
// empty.
std::string closed_reason(const std::string& nom) {
    std::ifstream file;
    const std::string raison = ouvrir(file, nom);
    return raison.empty() ? "cannot be read" : raison;
}

namespace {

// Settings with which no run can work.
void verifier_valeurs() {
    // Collects every bad value before throwing, so that the user sees them together, in the
    // table's order, instead of one per run.
    std::ostringstream msg;
    for (const reglage& r : table) {
        if (r.verification == nullptr) continue;
        std::visit(
            [&](auto m) {
                const auto* v = &(settings.*m);
                using T = std::remove_cvref_t<decltype(*v)>;
                // Numbers go to the numeric test and strings to the text test; a separator has
                // neither and would be passed over even with a check in its row.
                if constexpr (std::is_arithmetic_v<T>) {
                    if (!r.verification->accepte(static_cast<double>(*v)))
                        msg << "\nBad value for " << r.cle << ": " << *v << " (it must be "
                            << r.verification->condition << ")\n";
                } else if constexpr (std::is_same_v<T, std::string>) {
                    if (!r.verification->accepte_texte(*v))
                        msg << "\nBad value for " << r.cle << ": " << *v << " (it must be "
                            << r.verification->condition << ")\n";
                }
            },
            r.variable);
    }
    if (!msg.str().empty()) throw Error(msg.str());
}

// Columns of the first data row, counted as the row reader reads them.
long long compter_colonnes(std::streambuf& sb) {
    int c;
    long long n = 0;
    // With blanks a column starts at each passage from blank to text, so "a  b c" has 3 columns
    // and blanks at either end add none. A row without text still counts as 1, as an empty row
    // does with any other separator.
    if (settings.separator == ' ') {
        bool dans_champ = false;
        while ((c = prendre(sb)) != '\n' && c != eof) {
            if (c == ' ')
                dans_champ = false;
            else if (!dans_champ) {
                dans_champ = true;
                ++n;
            }
        }
        return n > 0 ? n : 1;
    }
    const int s = static_cast<unsigned char>(settings.separator);
    while ((c = prendre(sb)) != '\n' && c != eof)
        if (c == s) ++n;
    // One column more than separators: "a,,b" has 3, the empty middle one included.
    return n + 1;
}

// The separator in force, as a message names it.
std::string nom_separateur() {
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
long long compter_lignes(std::streambuf& sb) {
    long long lignes = 0;
    long long longueur = 0; // characters of the current line so far
    char dernier = 0;       // its last one
    // Blocks of 1048576 bytes. A line may run across blocks, which is why its length and last
    // character are kept outside the loop.
    std::vector<char> bloc(std::size_t{1} << 20);
    for (;;) {
        const std::streamsize n = sb.sgetn(bloc.data(), static_cast<std::streamsize>(bloc.size()));
        if (n <= 0) break;
        const char* p = bloc.data();
        const char* const end = p + n;
        while (p < end) {
            const void* q = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            if (q == nullptr) {
                longueur += end - p;
                dernier = end[-1];
                break;
            }
            const char* nl = static_cast<const char*>(q);
            // When the line end is the first character looked at, nothing is added and dernier
            // keeps its value; a CR that closed the previous block is thus still seen as part of
            // this line end.
            if (nl > p) {
                longueur += nl - p;
                dernier = nl[-1];
            }
            // A final CR is not content: "ab" CR LF has length 3, less 1, and counts; a line of CR
            // LF alone gives 1 - 1 = 0 and does not.
            if (longueur - (longueur > 0 && dernier == '\r' ? 1 : 0) > 0) ++lignes;
            longueur = 0;
            dernier = 0;
            p = nl + 1;
        }
    }
    // Counts a last line that has no LF. When the text ended with LF, both variables were just
    // reset and nothing is added.
    if (longueur - (dernier == '\r' ? 1 : 0) > 0) ++lignes;
    return lignes;
}
} // namespace

// Changes the output names in place through the pointers of the registry. A second call would
// start from the names already changed, so it is meant to run once, after the settings are read.
// Keys listed in fixes keep their names, and without a shard nothing happens.
void nommer_tranche(const std::vector<std::string>& fixes) {
    if (settings.shard.empty()) return;
    const std::optional<tranche> t = lire_tranche(settings.shard);
    // The shard is parsed here without relying on verifier_valeurs having run. The message takes
    // its wording from the table, so the shard row must keep its check.
    if (!t)
        throw Error("\nBad value for shard: " + settings.shard + " (it must be " +
                    trouve_reglage("shard")->verification->condition + ")\n");
    for (const fichier_resultat& f : registre()) {
        // A device or a pipe (/dev/null) is no file of the shard's own.
        if (!f.ecrit() || std::find(fixes.begin(), fixes.end(), f.cle) != fixes.end() ||
            ecrit_directement(*f.nom))
            continue;
        *f.nom = nom_tranche(*f.nom, t->k);
    }
}

// Values are checked one by one first, so the tests on combinations below can assume that each is
// within its own range. Every failure throws, and no setting is changed directly here.
void verifier_reglages(const std::vector<fichier_lu>& read_count) {
    verifier_valeurs();
    verifier_noms(read_count);
    // A simulation-only run has the rates file as its required product, so an empty name for it is
    // refused just like a missing likelihood search or a count of 0.
    if (settings.simulation_only &&
        (settings.likelihoods == 0 || settings.simulated_offspring <= 0 ||
         settings.thresholds_file.empty()))
        throw Error("\nparentage simulate needs the likelihood search (#cal_prob=1), offspring to "
                    "simulate (#simulate above 0) and a file for the rates (#thresholds)\n");
    // Shards are refused for both whole-run products, the simulation and the report; the condition
    // in the message picks the text that names the one at fault.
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

// Prepares a run on the input table. The settings are checked before the table is opened, then the
// table is read twice, once for the width of its first data row and once for its number of rows.
// The separator, the header setting and the column settings must be final by then, since both the
// survey and the column roles depend on them.
void check_param() {
    verifier_reglages({{settings.input, "input table"}});

    InputText file(settings.input);
    if (!file.is_open())
        throw Error("\nCouln't open input file\n" + settings.input + ": " +
                    closed_reason(settings.input) + "\n");

    // Starts at 1 because column 1 can hold none of the five roles, yet stands before the
    // genotype; each role in use adds one.
    settings.leading_columns = 1;
    for (int& t : settings.column_roles) t = 0;
    const int roles[5] = {settings.sex_column, settings.birth_column, settings.death_column,
                          settings.mother_column, settings.father_column};
    for (int r = 0; r < 5; ++r) {
        const int c = roles[r];
        if (c == 0) continue;
        if (c < 2 || c > 6) throw Error("\nBad list of columns\n");
        // Indexed by column, from 0 for column 2 to 4 for column 6, with the role stored as 2 to 6
        // and 0 for none. The defaults (sex 2, birth 3, death 4, mother 5, no father) give 2, 3,
        // 4, 5, 0 and leading_columns 5.
        settings.column_roles[c - 2] = r + 2;
        ++settings.leading_columns;
    }

    std::streambuf& sb = *file.flux().rdbuf();
    sauter_bom(sb);
    if (settings.header != 0) skip_line(sb);
    settings.first_row_columns = compter_colonnes(sb);

    // The count of columns consumed the first data row, which must be counted as well, so the text
    // is read again from its start, past the mark and the header.
    sb.pubseekpos(0);
    sauter_bom(sb);
    if (settings.header != 0) skip_line(sb);
    const long long detected = compter_lignes(sb);

    // What is left for the genotype, at two columns per locus. With 5 leading columns, no other
    // columns and 105 in all, 100 remain, just what 50 loci need. It is negative when the row is
    // shorter than the leading and other columns together, hence the signed type.
    const long long colonnes = static_cast<long long>(settings.first_row_columns) -
                               settings.leading_columns - settings.other_columns;
    const long long demande = 2LL * settings.locus_count;
    const std::string& nom = settings.input;
    if (demande != colonnes) {
        std::cerr << "\nDetected number of columns=" << settings.first_row_columns << std::endl;
        // Compared in whole loci, so one spare column does not bring the warning: 101 columns for
        // 50 loci give 101 / 2 = 50.
        if (colonnes / 2 > settings.locus_count)
            warn("Only " + std::to_string(settings.locus_count) + " of the " +
                 std::to_string(colonnes / 2) + " loci of " + nom +
                 " are used; set #nb_loci=" + std::to_string(colonnes / 2) + " to use them all\n");
    }
    if (detected != settings.population_size) {
        std::cerr << "\nDetected population size=" << detected << std::endl;
        // Extra rows only bring a warning: the number asked for stands and the rows after it are
        // left out.
        if (detected > settings.population_size)
            warn("Only the first " + std::to_string(settings.population_size) + " of the " +
                 std::to_string(detected) + " rows of " + nom +
                 " are read; set #pop_size=" + std::to_string(detected) + " to read them all\n");
    }
    if (detected < settings.population_size) {
        // The cast loses nothing, since detected is below the present value.
        settings.population_size = static_cast<int>(detected);
        std::cerr << "Using " << settings.population_size << " individuals" << std::endl;
    }
    if (demande > colonnes) {
        // Loci asked for and not one in the table: most likely the wrong
        // separator, and a run would pair every date-compatible individual.
        if (settings.locus_count > 0 && detected > 0 && colonnes < 2)
            throw Error("\nNo genotype columns in " + nom + ": its first data row has " +
                        std::to_string(settings.first_row_columns) +
                        (settings.first_row_columns == 1 ? " column" : " columns") +
                        " with the separator " + nom_separateur() +
                        ", and the genotype would start at column " +
                        std::to_string(settings.leading_columns + settings.other_columns + 1) +
                        ". The run stops: set #separator to the table's separator (tab, esp or "
                        "the character), or #nb_loci=0 for a run on dates alone\n");
        // An incomplete pair is dropped: 21 columns give 10 loci. Zero or a negative number of
        // columns gives 0, which is reached only when no loci were asked for, the table has no
        // rows, or fewer than two columns remained without meeting the test above.
        settings.locus_count = colonnes > 0 ? static_cast<int>(colonnes / 2) : 0;
        std::cout << "Using " << settings.locus_count << " loci" << std::endl;
    }
    // Other columns the table does not hold would only be written empty,
    // each on every line of every result file.
    const long long others = std::max(settings.first_row_columns - settings.leading_columns, 0LL);
    // A first row of 8 columns with 5 leading ones leaves at most 3 others, so 6 would be lowered
    // to 3. The limit is held at 0 or more above, for rows shorter than their leading columns.
    if (settings.other_columns > others) {
        settings.other_columns = static_cast<int>(others);
        warn("Using " + std::to_string(settings.other_columns) + " other columns\n");
    }
}
