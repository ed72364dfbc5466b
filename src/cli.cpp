/*
 * Turns command-line words into a ligne_commande, applies that to the settings, and builds the
 * help text from the same tables that drive the parsing. For each word, analyser asks lire_option
 * for the matching row of `options`, then acts on the row's `quoi`; values bound to keywords are
 * checked there but only queued as entries. lire_reglages must come later: it loads the parameter
 * file first and then replays the entries over it. Subcommands sit in a separate table, and
 * `simulate` depends on an analysis function registered beforehand through enregistrer_analyse.
 */
#include "cli.h"

#include <array>
#include <sstream>
#include <stdexcept>

#include "formats/conversion.h"
#include "merge.h"

#ifndef PARENTAGE_VERSION
#error "PARENTAGE_VERSION must be defined by the build"
#endif

const char* version() {
    return PARENTAGE_VERSION;
}

namespace {

// What analyser does when it meets the option. Its switch has no default branch, so a new
// enumerator needs its own case there or the option is accepted and does nothing.
enum class action {
    aide,
    version,
    dossier,
    param,
    any_entry,     // KEY=VALUE, any keyword
    keyword_value, // the value given, for the keyword of the option
    fixe,          // a fixed value for the keyword of the option
    progression_oui,
    progression_non,
    resume_oui,
    resume_non,
};

// One option. An option bound to a keyword is one row: `cle` is the
// keyword, with the value given (action::keyword_value, `valeur` names it) or
// the value `fixe` (action::fixe).
struct option {
    char court;         // 0: no short form
    const char* longue; // without "--"; nullptr: none
    const char* valeur; // name of the value in the help; nullptr: takes none
    action quoi;
    const char* cle;
    const char* fixe;
    const char* aide;
};

// Both the parser and the help read these rows, the help in this order. A non-null `valeur` makes
// analyser demand a value, taking the next argument if none is joined. Rows with keyword_value or
// fixe need a `cle` the settings table knows, and fixe rows need `fixe` too, since both pointers
// are used without a null check.
constexpr option options[] = {
    {'h', "help", nullptr, action::aide, nullptr, nullptr, "print this help and exit"},
    {'V', "version", nullptr, action::version, nullptr, nullptr, "print the version and exit"},
    {'C', nullptr, "DIR", action::dossier, nullptr, nullptr,
     "run in DIR (the files named below are then relative to it)"},
    {'p', "param", "FILE", action::param, nullptr, nullptr,
     "parameter file (default param.txt, read when it exists; FILE must exist)"},
    {0, "set", "KEY=VALUE", action::any_entry, nullptr, nullptr,
     "a parameter-file entry #KEY=VALUE, applied after the file; repeatable"},
    {'t', "threads", "N", action::keyword_value, "threads", nullptr, "threads of the search"},
    {'q', "quiet", nullptr, action::fixe, "silence", "1", "no console line per pair"},
    {0, "loci", "FILE", action::keyword_value, "loci", nullptr, "write the marker summary to FILE"},
    {0, "assignments", "FILE", action::keyword_value, "assignments", nullptr,
     "write the assignments (one row per offspring) to FILE"},
    {0, "report", "FILE", action::keyword_value, "report", nullptr,
     "write the HTML report to FILE"},
    {0, "simulate", "N", action::keyword_value, "simulate", nullptr,
     "offspring simulated for the confidence levels (0: none)"},
    {0, "shard", "K/N", action::keyword_value, "shard", nullptr,
     "score only block K of N of the offspring, into files named X.K.ext"},
    {0, "vcf", "FILE", action::keyword_value, "vcf", nullptr,
     "read the genotypes from a VCF or BCF file instead of the input table"},
    {0, "bed", "PREFIX", action::keyword_value, "bed", nullptr,
     "read the genotypes from PREFIX.bed, PREFIX.bim and PREFIX.fam instead of the input table"},
    {0, "life", "FILE", action::keyword_value, "life", nullptr,
     "life-history table beside --vcf or --bed"},
    {0, "progress", nullptr, action::progression_oui, nullptr, nullptr,
     "show the progress line even when standard error is not a terminal"},
    {0, "no-progress", nullptr, action::progression_non, nullptr, nullptr,
     "never show the progress line"},
    {0, "summary", nullptr, action::resume_oui, nullptr, nullptr,
     "write the run summary even when standard error is not a terminal"},
    {0, "no-summary", nullptr, action::resume_non, nullptr, nullptr, "never write the run summary"},
};

// Null until enregistrer_analyse is called, which has to happen before `simulate` is launched.
int (*analyse_enregistree)(const std::vector<std::string>&) = nullptr;

// The flag goes into the shared settings before the call, because the registered function receives
// only the arguments and has no other way to learn that the search is left out.
int lancer_simulation(const std::vector<std::string>& args) {
    if (analyse_enregistree == nullptr) throw std::logic_error("no analysis registered");
    settings.simulation_only = true;
    return analyse_enregistree(args);
}

// The size is written out, so a new command means raising it as well. A count larger than the
// number of rows would leave entries with a null `nom`, which trouve_commande compares with a
// string.
constexpr std::array<sous_commande, 3> commandes{{
    {"simulate", lancer_simulation,
     "the simulation alone: offspring simulated from the table, the rates by threshold written "
     "to #thresholds and the two confidence levels told, without the search; the options are "
     "those of a run"},
    {"merge", &run_merge,
     "put the result files of the N shards of a run (--shard K/N) back together, after "
     "checking that every shard finished"},
    {"convert", run_convert,
     "write the genotype files a run would read (--vcf or --bed, --life) as the equivalent "
     "input table, and the parameter-file lines that read it"},
}};

// Never returns, so callers can use a pointer or an index right after the check that led here.
// Status 2 is the one the help gives for an unreadable command line.
[[noreturn]] void refuse(const std::string& message) {
    throw Error("parentage: " + message + "\n", 2);
}

// A keyword missing here comes from a wrong row in `options`, not from the user, hence logic_error
// instead of refuse. It shows up only when that option is used, not at startup.
const reglage& cle_connue(const char* cle) {
    const reglage* r = trouve_reglage(cle);
    if (r == nullptr) throw std::logic_error(std::string("option bound to no keyword: ") + cle);
    return *r;
}

// The entry KEY=VALUE of `r`, or the command-line error.
ligne_commande::Entry Entry(const reglage& r, const std::string& valeur, const std::string& donne) {
    // An empty reason means the value is acceptable. Checking now, before lire_reglages runs, lets
    // a bad value stop the run while no setting has been touched.
    const std::string raison = valeur_refusee(r, valeur);
    if (!raison.empty()) refuse(donne + ": bad value for " + r.cle + ": " + raison);
    return {&r, valeur};
}

// An argument read as an option: "--name", "--name=value", "-x", "-xvalue".
struct lu {
    // Stays null when no row matches; analyser then words the error.
    const option* o = nullptr;
    std::string nom;    // "--name" or "-x"
    bool joint = false; // a value came with it (after '=' or after the letter)
    std::string valeur;
};

// Splits one argument without looking at the next. "--threads=4" gives nom "--threads" and valeur
// "4"; "-t4" gives "-t" and "4"; "-t=4" gives "-t" and "=4", since the short form has no '='
// syntax. A bare "-", a bare "--" and a plain word match neither branch and leave `o` null.
lu lire_option(const std::string& arg) {
    lu l;
    if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
        // The first '=' ends the name, so "--set=max_incomp=3" keeps "max_incomp=3" whole as its
        // value.
        const std::size_t egal = arg.find('=');
        l.nom = arg.substr(0, egal);
        if (egal != std::string::npos) {
            l.joint = true;
            l.valeur = arg.substr(egal + 1);
        }
        // The whole name after the dashes is compared, so an abbreviation such as "--thread" is
        // not recognised. The loop does not stop at a match: if two rows shared a name, the later
        // one would win.
        for (const option& o : options)
            if (o.longue != nullptr && l.nom.compare(2, std::string::npos, o.longue) == 0) l.o = &o;
    } else if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-') {
        l.nom = arg.substr(0, 2);
        // Short options cannot be grouped: "-qt" is read as -q with the joined value "t", which
        // analyser refuses because -q takes none.
        if (arg.size() > 2) {
            l.joint = true;
            l.valeur = arg.substr(2);
        }
        for (const option& o : options)
            if (o.court == arg[1]) l.o = &o;
    }
    return l;
}

// How the help names an option: "-t, --threads N".
std::string form(const option& o) {
    std::string f;
    if (o.court != 0) f = std::string("-") + o.court;
    if (o.longue != nullptr) f += (f.empty() ? "--" : ", --") + std::string(o.longue);
    if (o.valeur != nullptr) f += std::string(" ") + o.valeur;
    return f;
}

// `texte` in lines of at most 79 characters, the first after `tete` padded
// to `retrait` columns, the others indented by `retrait`.
std::string bloc(const std::string& head, std::size_t retrait, const std::string& texte) {
    std::string output = "  " + head;
    std::size_t column = output.size();
    // The text needs at least one blank after the head. With retrait 24, a head of 21 characters
    // ends at column 23 and still shares its line; one of 22 sends the text to the next line. This
    // also keeps the unsigned `retrait - column` below from wrapping around.
    if (column + 1 > retrait) {
        output += "\n";
        column = 0;
    }
    std::size_t begin = 0;
    bool premier = true;
    while (begin < texte.size()) {
        std::size_t end = texte.find(' ', begin);
        if (end == std::string::npos) end = texte.size();
        const std::string word = texte.substr(begin, end - begin);
        // The 1 counts the blank before the word: from column 74 a word of 4 letters ends at 79
        // and fits, one of 5 wraps. The first word of a line skips the test, so an overlong word
        // is written whole instead of looping on empty lines.
        if (!premier && column + 1 + word.size() > 79) {
            output += "\n";
            column = 0;
            premier = true;
        }
        // Pads from wherever the line stands: 7 blanks after "  -t, --threads N" (17 columns) when
        // retrait is 24, or all 24 on a fresh line.
        if (premier) {
            output += std::string(retrait - column, ' ');
            column = retrait;
        } else {
            output += ' ';
            ++column;
        }
        output += word;
        column += word.size();
        premier = false;
        // Steps over the blank; after the last word this passes the end of the text and ends the
        // loop.
        begin = end + 1;
    }
    return output + "\n";
}

} // namespace

void enregistrer_analyse(int (*analyse)(const std::vector<std::string>& args)) {
    analyse_enregistree = analyse;
}

std::span<const sous_commande> sous_commandes() {
    return commandes;
}

// The name must match exactly; the pointer returned leads into the static table and stays valid
// for the whole program.
const sous_commande* trouve_commande(const std::string& nom) {
    for (const sous_commande& c : commandes)
        if (nom == c.nom) return &c;
    return nullptr;
}

void lire_reglages(const ligne_commande& c) {
    if (c.param.empty())
        init_param();
    else
        init_param(c.param);
    // Each value read by its setting's own rule, as if it ended the
    // parameter file.
    for (const ligne_commande::Entry& e : c.entrees) {
        std::istringstream valeur(e.valeur);
        // The keyword counts as given only if its value was read.
        if (lire_valeur(*e.r, valeur)) noter_donne(*e.r);
    }
}

// Goes through every argument even after --help or --version, so a bad option later in the line is
// still refused. Repeated options overwrite the folder, the parameter file and the two display
// choices, while entries accumulate in order.
ligne_commande analyser(const std::vector<std::string>& args) {
    ligne_commande c;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        lu l = lire_option(arg);
        const option* o = l.o;
        if (o == nullptr) {
            // A lone "-" is reported as an unexpected argument, not as an unknown option.
            if (arg.size() > 1 && arg[0] == '-') refuse("unknown option '" + arg + "'");
            refuse("unexpected argument '" + arg + "'");
        }
        if (o->valeur == nullptr && l.joint) refuse("option '" + l.nom + "' takes no value");
        if (o->valeur != nullptr && !l.joint) {
            // The next argument is taken as it is, even if it starts with a dash: "--loci --quiet"
            // names a file "--quiet". Advancing `i` keeps it from being parsed again as an option.
            if (i + 1 == args.size()) refuse("option '" + l.nom + "' needs a value " + o->valeur);
            l.valeur = args[++i];
        }
        const std::string& valeur = l.valeur;
        // The option as quoted in errors, always with a blank: "--threads=4" is told as "--threads
        // 4".
        const std::string donne = o->valeur == nullptr ? l.nom : l.nom + " " + valeur;
        // An empty folder or parameter file in ligne_commande means that none was named, so an
        // explicit empty value has to be refused here or it would pass for the default.
        if ((o->quoi == action::dossier || o->quoi == action::param) && valeur.empty())
            refuse("option '" + l.nom + "' needs a value " + o->valeur);
        switch (o->quoi) {
        case action::aide:
            c.aide = true;
            break;
        case action::version:
            c.version = true;
            break;
        case action::dossier:
            c.dossier = valeur;
            break;
        case action::param:
            c.param = valeur;
            break;
        case action::any_entry: {
            const std::size_t egal = valeur.find('=');
            if (egal == std::string::npos) refuse("--set " + valeur + ": an entry is KEY=VALUE");
            const std::string cle = valeur.substr(0, egal);
            // Here the keyword was typed by the user, so an unknown one is a command-line error,
            // unlike in cle_connue.
            const reglage* r = trouve_reglage(cle);
            if (r == nullptr) refuse("--set " + valeur + ": unknown keyword '" + cle + "'");
            c.entrees.push_back(Entry(*r, valeur.substr(egal + 1), "--set " + valeur));
            break;
        }
        case action::keyword_value:
            c.entrees.push_back(Entry(cle_connue(o->cle), valeur, donne));
            break;
        // Queued like any other entry: -q is the same as --set silence=1, and its place among the
        // entries decides which value comes last.
        case action::fixe:
            c.entrees.push_back(Entry(cle_connue(o->cle), o->fixe, donne));
            break;
        case action::progression_oui:
            c.progression = choix::oui;
            break;
        case action::progression_non:
            c.progression = choix::non;
            break;
        case action::resume_oui:
            c.resume = choix::oui;
            break;
        case action::resume_non:
            c.resume = choix::non;
            break;
        }
    }
    return c;
}

std::string usage() {
    return "Usage: parentage [OPTION]...\nTry 'parentage --help' for more information.\n";
}

std::string aide() {
    std::string a = "Usage: parentage [OPTION]...\n"
                    "Parentage analysis of a sampled population genotyped at codominant loci: for\n"
                    "every individual, the candidate mothers, fathers and parent pairs that birth\n"
                    "and death dates and genotypes allow, scored with genotype likelihoods.\n"
                    "It reads the parameter file and the input table of the folder it runs in\n"
                    "and writes its result files there (pair.txt, mother.txt, father.txt and\n"
                    "without.txt unless the parameter file names others).\n";
    if (!commandes.empty()) {
        a += "\nCommands (parentage COMMAND --help for each):\n";
        for (const sous_commande& c : commandes) a += bloc(c.nom, 24, c.aide);
    }
    a += "\nOptions:\n";
    // The suffix ties an option to its parameter-file form: --threads ends with "(keyword
    // threads)" and --quiet with "(#silence=1)".
    for (const option& o : options) {
        std::string texte = o.aide;
        if (o.quoi == action::keyword_value)
            texte += std::string(" (keyword ") + o.cle + ")";
        else if (o.quoi == action::fixe)
            texte += std::string(" (#") + o.cle + "=" + o.fixe + ")";
        a += bloc(form(o), 24, texte);
    }
    a += "\nParameter file:\n"
         "  Entries #keyword=value (blanks may stand around '='), read in order, a\n"
         "  later entry overriding an earlier one; text values end at the first blank;\n"
         "  everything outside entries is ignored. The keywords and their defaults:\n\n";
    for (const reglage& r : reglages()) a += bloc(std::string(r.cle) + "=" + r.defaut, 24, r.aide);
    a += "\nProgress and summary:\n"
         "  While the search runs, a progress line on standard error when it is a\n"
         "  terminal (and the console lines are off or go elsewhere); after\n"
         "  'completed', one summary line on standard error when it is a terminal.\n"
         "  The options above force or suppress each.\n"
         "\nExit status:\n"
         "  0  the run completed, or the help or the version was printed\n"
         "  1  the run could not go on; the reason is on standard error\n"
         "  2  the command line could not be read; nothing was read or written\n";
    return a;
}
