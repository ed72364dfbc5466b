/*
 * Joins the result files of the N shards of a run, and writes, reads and removes the completion
 * marks that let the join be checked. A finished shard records its block, settings, counts and
 * file sizes in its mark. A merge reads the N marks, compares them with one another and with the
 * files on disk, then copies the files in shard order. The settings must be read first, since the
 * names of the marks and of the merged files come from them. Problems found in the marks are
 * gathered and reported together before the first copy; later failures are thrown as Error and
 * become an exit code in run_merge.
 */
#include "merge.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <system_error>
#include <type_traits>

#include "cli.h"
#include "config.h"
#include "log.h"
#include "outputs.h"

namespace fs = std::filesystem;

namespace {

// Settings that change no result line: the input table's and the result
// files' names, the console, threads, the block itself.
bool sans_effet(const std::string& cle) {
    for (const fichier_resultat& f : registre())
        if (cle == f.cle) return true;
    // A key named here may differ between shards; the others are recorded in the mark and must
    // agree. The input table, whose name may differ, is compared by its size in bytes and its
    // number of offspring instead.
    for (const char* c : {"input", "silence", "threads", "shard"})
        if (cle == c) return true;
    return false;
}

// The value a setting holds now, as the text kept in the mark. Shards are compared on this text,
// so equal values must give equal text and different values different text.
std::string valeur_ecrite(const reglage& r) {
    return std::visit(
        [](auto m) -> std::string {
            const auto* v = &(settings.*m);
            using T = std::remove_cvref_t<decltype(*v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return *v;
            } else if constexpr (std::is_same_v<T, char>) {
                // A raw tab would be taken for a separator when the mark is read back: the line
                // would have four fields where lire_marque wants three, and the mark would be
                // refused.
                return *v == '\t' ? "tab" : *v == ' ' ? "esp" : std::string(1, *v);
            } else if constexpr (std::is_same_v<T, int>) {
                return std::to_string(*v);
            } else {
                char b[40];
                // Seventeen significant digits tell any two different doubles apart: 0.1 is
                // written 0.10000000000000001. The longest such text has 24 characters, well
                // within the buffer.
                std::snprintf(b, sizeof b, "%.17g", *v);
                return b;
            }
        },
        r.variable);
}

// A file whose size cannot be had counts as 0 bytes, and nothing is thrown. Where a missing file
// must be told from an empty one, the caller tests for it first, as lire_marques does.
std::uintmax_t size(const std::string& nom) {
    std::error_code ec;
    const std::uintmax_t t = fs::file_size(nom, ec);
    return ec ? 0 : t;
}

// Cuts a line at each tab and keeps empty fields: two tabs in a row give an empty field between
// them. An empty line gives one empty field, so the result has at least one entry and lire_marque
// may read c[0] untested.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> c;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', begin);
        // With no tab left, the length asked for runs past the end of the line and substr stops
        // there, which gives the last field.
        c.push_back(line.substr(begin, tab - begin));
        if (tab == std::string::npos) return c;
        begin = tab + 1;
    }
}

template <typename T> bool number(const std::string& s, T& v) {
    // The stream alone would accept a sign or leading blanks and would stop at the first other
    // character, reading 12x as 12. Only digits are let through; a number too large for T then
    // fails in the extraction, and v may have been changed by it.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
    std::istringstream in(s);
    return static_cast<bool>(in >> v);
}

[[noreturn]] void refuse(const std::string& message) {
    // Code 2 marks a command line that could not be read, and makes run_merge print the usage
    // after the message.
    throw Error("parentage merge: " + message + "\n", 2);
}

std::string usage_fusion() {
    return "Usage: parentage merge N [OPTION]...\n"
           "Try 'parentage merge --help' for more information.\n";
}

std::string aide_fusion() {
    return "Usage: parentage merge N [OPTION]...\n"
           "Puts together the result files of the N shards of a run (parentage --shard K/N,\n"
           "K = 1..N): checks that every shard finished, with the same settings and\n"
           "population, then writes each result file as the shards' files end to end, in\n"
           "block order. That is the file a run without shards writes, byte for byte.\n"
           "\n"
           "The settings are read as a run reads them (param.txt, -C, -p, --set), and name\n"
           "the merged files; shard K's files are looked for under the names shard K gets\n"
           "from them (pair.txt: pair.K.txt), its completion mark beside its pair file\n"
           "(pair.K.txt.done). The shards' files are left as they are.\n"
           "\n"
           "Options:\n"
           "  -C DIR                run in DIR\n"
           "  -p, --param FILE      parameter file (default param.txt, read when it exists)\n"
           "  --set KEY=VALUE       a parameter-file entry, applied after the file\n"
           "  --loci FILE           merge the marker summary too (--set loci=FILE)\n"
           "  -h, --help            print this help and exit\n"
           "\n"
           "Exit status:\n"
           "  0  every file was merged\n"
           "  1  a shard is missing, failed or disagrees with the others (each is named on\n"
           "     standard error); no merged file was written\n"
           "  2  the command line could not be read\n";
}

} // namespace

// Describes the shard that has just run. Call it once the result files are closed and in place, as
// their sizes are taken from the disk and a merge later holds the files to them.
marque marque_du_run(tranche t, int total, long long pairs, long long avec_candidat,
                     long long avec_paire) {
    marque m;
    m.version = version();
    m.t = t;
    m.b = bloc(t, total);
    m.total = total;
    m.octets_table = size(settings.input);
    // The order of reglages() is kept, because lire_marques compares two shards' settings position
    // by position.
    for (const reglage& r : reglages())
        if (!sans_effet(r.cle)) m.reglages.emplace_back(r.cle, valeur_ecrite(r));
    m.pairs = pairs;
    m.avec_candidat = avec_candidat;
    m.avec_paire = avec_paire;
    // A result sent to a device (/dev/null) is no file of the shard's.
    for (const fichier_resultat& f : registre())
        if (f.ecrit() && !ecrit_directement(*f.nom))
            m.fichiers.push_back({f.cle, *f.nom, size(*f.nom)});
    return m;
}

// Writes the mark under a temporary name and renames it once it is whole, so that a merge finds
// either no new mark or a full one. Each line is a keyword and its values, separated by tabs;
// lire_marque must know every keyword written here.
void ecrire_marque(const std::string& nom, const marque& m) {
    const std::string temp = nom_temporaire(nom);
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f.is_open()) throw Error("\nCouldn't open completion mark " + nom + "\n");
        f << "parentage\t" << m.version << "\n"
          << "shard\t" << m.t.k << "\t" << m.t.n << "\n"
          << "offspring\t" << m.b.begin << "\t" << m.b.end << "\t" << m.total << "\n"
          << "input_bytes\t" << m.octets_table << "\n";
        for (const auto& [cle, valeur] : m.reglages)
            f << "setting\t" << cle << "\t" << valeur << "\n";
        f << "pairs\t" << m.pairs << "\n"
          << "with_candidate\t" << m.avec_candidat << "\n"
          << "with_pair\t" << m.avec_paire << "\n";
        for (const marque::fichier& x : m.fichiers)
            f << "file\t" << x.kind << "\t" << x.nom << "\t" << x.size << "\n";
        f << "completed\n";
        // Closing writes out what is still buffered, so a full disk may show only now. The test
        // must come after it, and before the rename.
        f.close();
        if (f.fail()) {
            std::error_code ec;
            fs::remove(temp, ec);
            throw Error("\nError while writing completion mark " + nom + "\n");
        }
    }
    std::error_code ec;
    fs::rename(temp, nom, ec);
    if (ec) throw Error("\nCouldn't write completion mark " + nom + ": " + ec.message() + "\n");
}

void effacer_marque(const std::string& nom) {
    std::error_code ec;
    // The link itself is looked at, not its target: a symbolic link that leads nowhere is still
    // found and removed. With nothing under this name there is nothing to do.
    if (!fs::exists(fs::symlink_status(nom, ec))) return;
    fs::remove(nom, ec);
    if (ec)
        throw Error("\nCouldn't remove the completion mark " + nom +
                    " of an earlier run of this shard: " + ec.message() + "\n");
}

// Returns an empty string for a good mark, otherwise the reason it is refused. On a refusal m may
// be partly filled and must not be used. An unknown keyword, a wrong number of fields or a bad
// number refuses the whole mark.
std::string lire_marque(const std::string& nom, marque& m) {
    std::error_code ec;
    if (!fs::exists(nom, ec))
        return "no completion mark " + nom +
               ": the shard has not finished (it failed, is still running, or never ran)";
    std::ifstream f(nom, std::ios::binary);
    if (!f.is_open()) return "completion mark " + nom + " cannot be read";
    m = marque{};
    bool complet = false;
    long long number_ = 0;
    for (std::string line; std::getline(f, line);) {
        ++number_;
        const std::vector<std::string> c = fields(line);
        const std::string& cle = c[0];
        bool lu = false;
        // Nothing may follow the line "completed", not even an empty line.
        if (complet)
            lu = false;
        else if (cle == "parentage" && c.size() == 2) {
            m.version = c[1];
            lu = true;
        } else if (cle == "shard" && c.size() == 3)
            lu = number(c[1], m.t.k) && number(c[2], m.t.n);
        else if (cle == "offspring" && c.size() == 4)
            lu = number(c[1], m.b.begin) && number(c[2], m.b.end) && number(c[3], m.total);
        else if (cle == "input_bytes" && c.size() == 2)
            lu = number(c[1], m.octets_table);
        else if (cle == "setting" && c.size() == 3) {
            m.reglages.emplace_back(c[1], c[2]);
            lu = true;
        } else if (cle == "pairs" && c.size() == 2)
            lu = number(c[1], m.pairs);
        else if (cle == "with_candidate" && c.size() == 2)
            lu = number(c[1], m.avec_candidat);
        else if (cle == "with_pair" && c.size() == 2)
            lu = number(c[1], m.avec_paire);
        else if (cle == "file" && c.size() == 4) {
            marque::fichier x{c[1], c[2], 0};
            lu = number(c[3], x.size);
            m.fichiers.push_back(x);
        } else if (cle == "completed" && c.size() == 1)
            lu = complet = true;
        if (!lu)
            return "completion mark " + nom + " cannot be read (line " + std::to_string(number_) +
                   ")";
    }
    // A file cut off at the end of a line reads without error up to there; only the absence of the
    // last line gives it away.
    if (!complet) return "completion mark " + nom + " is not complete";
    return "";
}

namespace {

// Every shard's mark read and checked against the first mark that could be
// read; the problems, one line per shard, when there are any.
std::vector<marque> lire_marques(int n, std::string& problemes) {
    // Given its full size at once and not grown afterwards, since premier points into it.
    std::vector<marque> marques(static_cast<std::size_t>(n));
    const marque* premier = nullptr;
    for (int k = 1; k <= n; ++k) {
        marque& m = marques[static_cast<std::size_t>(k - 1)];
        const std::string nom = nom_marque(nom_tranche(settings.pair_file, k));
        std::string raison = lire_marque(nom, m);
        const std::string autre = premier == nullptr ? "" : "shard " + std::to_string(premier->t.k);
        // The reason given by lire_marque stands, and the checks below are passed over: they would
        // compare fields that may not have been filled.
        if (!raison.empty()) {
        } else if (m.t.k != k || m.t.n != n) {
            raison = nom + " is the mark of shard " + std::to_string(m.t.k) + " of " +
                     std::to_string(m.t.n);
        } else if (m.b.begin != bloc(m.t, m.total).begin || m.b.end != bloc(m.t, m.total).end) {
            // The block is worked out again from the shard's number and the total, and the mark
            // must name the same bounds. Blocks that did not follow bloc could overlap or leave
            // offspring out of the merged files.
            raison = nom + " names offspring that are not those of its block";
        } else if (premier != nullptr && m.version != premier->version) {
            raison = "written by parentage " + m.version + ", " + autre + " by parentage " +
                     premier->version;
        } else if (premier != nullptr &&
                   (m.total != premier->total || m.octets_table != premier->octets_table)) {
            raison = "its input table (" + std::to_string(m.total) + " offspring, " +
                     std::to_string(m.octets_table) + " bytes) is not " + autre + "'s (" +
                     std::to_string(premier->total) + " offspring, " +
                     std::to_string(premier->octets_table) + " bytes)";
        } else if (premier != nullptr && m.reglages != premier->reglages) {
            raison = "its settings are not " + autre + "'s";
            // Only the first difference is named. When one list is merely longer than the other,
            // the loop finds none and the message stays general.
            for (std::size_t i = 0; i < m.reglages.size() && i < premier->reglages.size(); ++i)
                if (m.reglages[i] != premier->reglages[i]) {
                    raison += " (" + m.reglages[i].first + "=" + m.reglages[i].second + ", " +
                              autre + ": " + premier->reglages[i].first + "=" +
                              premier->reglages[i].second + ")";
                    break;
                }
        } else {
            // The files are looked at last, once the mark agrees with the others. The first
            // missing or resized one is reported.
            for (const marque::fichier& x : m.fichiers) {
                std::error_code ec;
                if (!fs::is_regular_file(x.nom, ec)) {
                    raison = x.nom + " is missing";
                    break;
                }
                const std::uintmax_t t = size(x.nom);
                if (t != x.size) {
                    raison = x.nom + " has " + std::to_string(t) + " bytes, its mark says " +
                             std::to_string(x.size) + ": it changed after the shard finished";
                    break;
                }
            }
        }
        // The reference is the first shard to pass every check, its files included. If shard 1 is
        // refused, shard 2 is compared with nothing and, when good, shard 3 is compared with shard
        // 2.
        if (raison.empty() && premier == nullptr) premier = &m;
        if (!raison.empty())
            problemes += "\nShard " + std::to_string(k) + " of " + std::to_string(n) +
                         " cannot be merged: " + raison + "\n";
    }
    return marques;
}

// The shard's file of keyword `cle`, or nullptr.
const marque::fichier* fichier_de(const marque& m, const std::string& cle) {
    for (const marque::fichier& x : m.fichiers)
        if (x.kind == cle) return &x;
    return nullptr;
}

// Copies `nom` to `sortie`; with `sans_entete`, from its second line on.
// The first line is returned.
std::string copier(const std::string& nom, std::ostream& output, bool sans_entete) {
    std::ifstream f(nom, std::ios::binary);
    if (!f.is_open()) throw Error("\nCouldn't open shard file " + nom + "\n");
    std::string entete;
    if (sans_entete) {
        std::getline(f, entete);
        // The end was met while reading the first line: the file is empty, or holds a header with
        // no newline, and there is nothing to copy.
        if (f.eof()) return entete;
    }
    // Inserting a stream buffer that gives no character sets the failure bit of the output, so an
    // empty file, or one with only its header, must not reach the insertion.
    if (f.peek() != std::char_traits<char>::eof()) output << f.rdbuf();
    if (f.bad()) throw Error("\nError while reading shard file " + nom + "\n");
    return entete;
}

std::string premiere_ligne(const std::string& nom) {
    std::ifstream f(nom, std::ios::binary);
    std::string line;
    std::getline(f, line);
    return line;
}

std::string contents(const std::string& nom) {
    std::ifstream f(nom, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

int fusion(int n) {
    // Held while the merged files are written: no run, and no shard, may be
    // writing in these folders meanwhile.
    const verrou_dossiers verrou;
    verifier_noms({{settings.input, "input table"}});
    std::string problemes;
    const std::vector<marque> marques = lire_marques(n, problemes);

    // Every file this merge writes must be in every mark, and be none of
    // the shards' files.
    if (problemes.empty()) {
        // The names of the result files may differ between shards, so a shard may have run without
        // a file that this merge asks for. Each mark is searched for each file to be written.
        for (int k = 1; k <= n; ++k) {
            const marque& m = marques[static_cast<std::size_t>(k - 1)];
            for (const fichier_resultat& f : registre()) {
                if (!f.ecrit() || ecrit_directement(*f.nom)) continue;
                if (fichier_de(m, f.cle) == nullptr)
                    problemes += "\nShard " + std::to_string(k) + " of " + std::to_string(n) +
                                 " cannot be merged: it wrote no " + f.cle + " file\n";
                // The merged name is compared with all the shard's files, whatever their keyword:
                // putting it over any of them would destroy a shard's result.
                for (const marque::fichier& y : m.fichiers)
                    if (meme_fichier(*f.nom, y.nom))
                        problemes += "\nMerged file " + *f.nom + " would be shard " +
                                     std::to_string(k) + "'s file " + y.nom + "\n";
            }
        }
    }
    if (!problemes.empty()) {
        signaler(problemes +
                 "\nNothing merged: run the shards named above again, then the merge\n");
        return 1;
    }

    // Put in place together once every one is complete, as a run's files.
    resultats files;
    const auto fichiers = registre();
    for (std::size_t r = 0; r < fichiers.size(); ++r) {
        const fichier_resultat& f = fichiers[r];
        // A merged file sent to a device gets nothing.
        if (!f.ecrit() || ecrit_directement(*f.nom)) continue;
        // The position in registre() serves as the ResultSlot, so the two must keep the same
        // order.
        std::ostream& output = files.flux(static_cast<ResultSlot>(r));
        // The checks above found this file in every mark, so fichier_de does not return nullptr
        // from here on.
        const std::string premier = fichier_de(marques[0], f.cle)->nom;
        // Each shard wrote this table for the whole population, so the copies must be equal byte
        // for byte and one is written. Laid end to end, three shards would give the table three
        // times.
        if (f.whole_number) {
            const std::string texte = contents(premier);
            for (int k = 2; k <= n; ++k) {
                const std::string& autre =
                    fichier_de(marques[static_cast<std::size_t>(k - 1)], f.cle)->nom;
                if (contents(autre) != texte)
                    throw Error("\nShard files " + premier + " and " + autre +
                                " differ: they should be the same table of the whole "
                                "population\n");
            }
            output.write(texte.data(), static_cast<std::streamsize>(texte.size()));
            continue;
        }
        const std::string entete = f.entete ? premiere_ligne(premier) : std::string();
        for (int k = 1; k <= n; ++k) {
            const std::string& nom =
                fichier_de(marques[static_cast<std::size_t>(k - 1)], f.cle)->nom;
            const bool rest_part = f.entete && k > 1;
            // The call stands left of && because it does the copying, for shard 1 too. Shard 1 is
            // copied whole; later shards lose their first line, which must equal shard 1's. Three
            // files of a header and 10 lines each give 31 lines. A mismatch shows only after the
            // shard's lines are copied, but it throws before fermer is reached.
            if (copier(nom, output, rest_part) != entete && rest_part)
                throw Error("\nThe header line of shard file " + nom + " is not shard 1's\n");
        }
    }
    files.fermer();

    // The counts of the blocks are added up, while the total of offspring, the same in every mark,
    // is taken from the first.
    long long pairs = 0, avec_candidat = 0, avec_paire = 0;
    for (const marque& m : marques) {
        pairs += m.pairs;
        avec_candidat += m.avec_candidat;
        avec_paire += m.avec_paire;
    }
    std::cout << n << (n == 1 ? " shard" : " shards") << " merged: " << marques[0].total
              << " offspring, " << avec_candidat << " with a candidate, " << avec_paire
              << " with a pair\n"
              << pairs << " pairs have been found\ncompleted" << std::endl;
    return 0;
}
} // namespace

// Runs the subcommand and turns Error and lack of memory into a message and an exit code; other
// exceptions go on to the handlers in main. The number of shards comes first, and what follows it
// is read like the options of a run.
int run_merge(const std::vector<std::string>& args) {
    try {
        if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
            std::cout << aide_fusion() << std::flush;
            return 0;
        }
        int n = 0;
        if (args.empty()) refuse("the number of shards is missing");
        // 0 is made of digits and is refused by the second test; a number too large for an int is
        // refused by the first.
        if (!number(args[0], n) || n < 1)
            refuse("'" + args[0] + "' is not a number of shards (a whole number, 1 or more)");
        const ligne_commande c = analyser(std::vector<std::string>(args.begin() + 1, args.end()));
        if (c.aide) {
            std::cout << aide_fusion() << std::flush;
            return 0;
        }
        // The folder is changed before the settings are read, so that param.txt and the relative
        // names in it are looked for there.
        if (!c.dossier.empty()) {
            std::error_code ec;
            fs::current_path(c.dossier, ec);
            if (ec)
                throw Error("\nCouldn't run in folder " + c.dossier + ": " + ec.message() + "\n");
        }
        lire_reglages(c);
        return fusion(n);
    } catch (const Error& a) {
        // What is waiting for standard output is sent first, so that on a shared screen the error
        // comes after it.
        std::cout.flush();
        signaler(a.what());
        if (a.code == 2) signaler(usage_fusion());
        return a.code;
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        signaler("\nNot enough memory\n");
        return 1;
    }
}
