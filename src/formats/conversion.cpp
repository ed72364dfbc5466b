/*
 * Runs the convert command: checks the options, reads the genotype files through lire_fichiers,
 * writes the equivalent table and prints the parameter lines that read it. Options are collected
 * first and reach the settings only once all of them have passed. The output name is then compared
 * with every file to be read, before any is loaded. The parameter lines go to standard output
 * last, after the table has its final name, so a conversion that fails prints none.
 */
#include "formats/conversion.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "config.h"
#include "formats/chargement.h"
#include "formats/plink.h"
#include "log.h"
#include "parallele.h"

namespace {
namespace fs = std::filesystem;

// Errors in the command line carry the code 2; failures on files below use the default of `arret`.
[[noreturn]] void refuser(const std::string& message) {
    throw arret("parentage convert: " + message +
                    "\nTry 'parentage convert --help' for more information.\n",
                2);
}

// Two tests are needed. Comparing the normalised paths also works for a file that does not exist
// yet, and matches "./t.txt" with "t.txt". equivalent() finds one file reached by two names, such
// as through a link; it fails if a path is absent, and that counts as different.
bool meme_fichier(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::absolute(a, ec).lexically_normal() == fs::absolute(b, ec).lexically_normal())
        return true;
    return fs::equivalent(a, b, ec) && !ec;
}
} // namespace

std::string aide_conversion() {
    return "Usage: parentage convert (--vcf FILE | --bed PREFIX) [--life FILE] -o TABLE\n"
           "Writes the genotype files a run would read as the equivalent input table\n"
           "(TAB separated, a header line, \"?\" for a missing value, every individual\n"
           "and every locus), and prints on standard output the parameter-file lines\n"
           "that read it; for example:\n"
           "  parentage convert --vcf calls.vcf.gz --life life.tsv -o table.txt > layout.txt\n"
           "\nOptions:\n"
           "  --vcf FILE            a VCF or BCF file (plain or bgzipped)\n"
           "  --bed PREFIX          the PLINK set PREFIX.bed, PREFIX.bim, PREFIX.fam\n"
           "  --life FILE           the life-history table beside it\n"
           "  -o, --output TABLE    the table to write (replaced if it exists; never one\n"
           "                        of the files read)\n"
           "  --set KEY=VALUE       a parameter-file entry, such as missing_data=NA for\n"
           "                        the life table's code, or threads=N\n"
           "  -h, --help            print this help and exit\n";
}

int lancer_conversion(const std::vector<std::string>& args) {
    std::string output;
    // Held back until the whole command line is checked, so a bad option at the end leaves the
    // settings untouched.
    std::vector<std::pair<const reglage*, std::string>> entrees;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i], valeur;
        bool jointe = false;
        // Cuts at the first '=' only: --set=threads=4 leaves "threads=4" as the value, which is
        // cut again below into key and value. Short options are not cut, so "-o=t.txt" is refused
        // as unknown.
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            valeur = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            jointe = true;
        }
        if (arg == "-h" || arg == "--help") {
            std::cout << aide_conversion() << std::flush;
            return 0;
        }
        const bool connue = arg == "--vcf" || arg == "--bed" || arg == "--life" || arg == "-o" ||
                            arg == "--output" || arg == "--set";
        if (!connue)
            refuser(
                (arg.size() > 1 && arg[0] == '-' ? "unknown option '" : "unexpected argument '") +
                arg + "'");
        // The next argument is taken as the value whatever it looks like, even with a leading
        // dash; ++i keeps the loop from reading it again as an option.
        if (!jointe) {
            if (i + 1 == args.size()) refuser("option '" + arg + "' needs a value");
            valeur = args[++i];
        }
        if (valeur.empty()) refuser("option '" + arg + "' needs a value");
        if (arg == "-o" || arg == "--output") {
            output = valeur;
            continue;
        }
        // Without its dashes, --vcf, --bed or --life is the keyword of a setting, so these options
        // pass the same checks as a --set entry, which replaces the key here.
        std::string cle = arg.substr(2);
        if (arg == "--set") {
            const std::size_t egal = valeur.find('=');
            if (egal == std::string::npos) refuser("--set " + valeur + ": an entry is KEY=VALUE");
            cle = valeur.substr(0, egal);
            valeur = valeur.substr(egal + 1);
        }
        const reglage* r = trouve_reglage(cle);
        if (r == nullptr) refuser("--set " + valeur + ": unknown keyword '" + cle + "'");
        const std::string raison = valeur_refusee(*r, valeur);
        if (!raison.empty()) refuser(arg + " " + valeur + ": bad value for " + cle + ": " + raison);
        entrees.emplace_back(r, valeur);
    }
    for (const auto& [r, valeur] : entrees) {
        std::istringstream s(valeur);
        if (lire_valeur(*r, s)) noter_donne(*r);
    }
    // Tests the settings rather than the options, so a genotype file given as --set vcf=FILE
    // counts too.
    if (settings.vcf_file.empty() && settings.bed_prefix.empty())
        refuser("give --vcf FILE or --bed PREFIX");
    if (output.empty()) refuser("give the table to write with -o TABLE");

    // Lists the files that will be read. A PLINK set counts as three, and prefixe_plink lets the
    // user name any one of them.
    std::vector<std::string> lus;
    if (!settings.vcf_file.empty()) lus.push_back(settings.vcf_file);
    if (!settings.bed_prefix.empty())
        for (const char* fin : {".bed", ".bim", ".fam"})
            lus.push_back(prefixe_plink(settings.bed_prefix) + fin);
    if (!settings.life_file.empty()) lus.push_back(settings.life_file);
    // Has to come before the write: the rename at the end would replace an input with the table.
    for (const std::string& l : lus)
        if (meme_fichier(output, l))
            throw arret("\nThe table to write, " + output + ", is the same file as " + l +
                        ", which is read\n");

    const lecture l = lire_fichiers(nombre_threads());

    // Written beside its final name and renamed once complete, so that a
    // failed conversion leaves no half table (and an earlier one intact).
    const std::string provisoire = output + ".parentage-tmp-" + std::to_string(::getpid());
    // Keeps the parameter lines in memory until the rename has succeeded.
    std::ostringstream param;
    {
        // The enclosing block closes the table before it is renamed.
        std::ofstream table(provisoire, std::ios::binary | std::ios::trunc);
        if (!table.is_open())
            throw arret("\nCouldn't write " + output + ": " +
                        std::error_code(errno, std::generic_category()).message() + "\n");
        ecrire_table(l, table, param, output);
        // Pushes out what is still buffered, so that a write refused by the system shows in the
        // stream's state while the temporary file can still be dropped.
        table.flush();
        if (!table) {
            table.close();
            std::remove(provisoire.c_str());
            throw arret("\nCouldn't write " + output + " (disk full?)\n");
        }
    }
    std::error_code ec;
    // The temporary name only adds a suffix to the output path, so both are in one directory and
    // the rename replaces an earlier table in one step.
    fs::rename(provisoire, output, ec);
    if (ec) {
        std::remove(provisoire.c_str());
        throw arret("\nCouldn't write " + output + ": " + ec.message() + "\n");
    }
    std::cout << param.str() << std::flush;
    signaler("Wrote " + std::to_string(l.individus.size()) + " individuals and " +
             std::to_string(l.geno.locus_count()) + " loci to " + output + "\n");
    return 0;
}
