// The command line: its options, the help built from them and from the
// settings table, the version. With no argument a run is the analysis of
// the working folder, as it always was.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "config.h"

// The version of this build, X.Y.Z.
const char* version();

// Options that turn a behaviour on or off, or leave it to whether standard
// error is a terminal.
enum class choix { automatique, oui, non };

// What the command line asks for.
struct ligne_commande {
    bool aide = false;
    bool version = false;
    std::string dossier; // -C: the folder to run in; empty: the working folder
    std::string param;   // -p: the parameter file; empty: param.txt, if it exists
    // Entries applied after the parameter file, in the order given.
    struct Entry {
        const reglage* r;
        std::string valeur;
    };
    std::vector<Entry> entrees;
    choix progression = choix::automatique;
    choix resume = choix::automatique;
};

// Reads the settings as a run does: the parameter file (param.txt, when
// there is one, or the file -p names), then the command line's entries.
void lire_reglages(const ligne_commande& c);

// Reads the arguments (the program name left out). An argument it cannot
// use throws `arret` with code 2 and a one-line message; nothing has been
// read or written then.
ligne_commande analyser(const std::vector<std::string>& args);

// A subcommand: `parentage NAME ARGS...` runs lancer(ARGS), whose value is
// the exit status.
struct sous_commande {
    const char* nom;
    int (*lancer)(const std::vector<std::string>& args);
    const char* aide;
};
std::span<const sous_commande> sous_commandes();
// The analysis of a command line (main's), which `parentage simulate` runs
// with the search left out.
void enregistrer_analyse(int (*analyse)(const std::vector<std::string>& args));
// The subcommand named `nom`, or nullptr.
const sous_commande* trouve_commande(const std::string& nom);

// --help: usage, options, every parameter-file keyword with its default and
// meaning, the exit statuses.
std::string aide();
// What follows a command-line error on standard error.
std::string usage();
