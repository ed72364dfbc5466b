// parentage: parentage analysis of a sampled population genotyped at
// codominant loci. Run without arguments in the directory that holds
// param.txt and the input table; `parentage --help` tells the options.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "cli.h"
#include "config.h"
#include "entree.h"
#include "formats/chargement.h"
#include "likelihood.h"
#include "log.h"
#include "markers.h"
#include "merge.h"
#include "outputs.h"
#include "parallele.h"
#include "population.h"
#include "progress.h"
#include "report_html.h"
#include "search/search.h"
#include "search/simulation.h"
#include "shards.h"

namespace {
using horloge = std::chrono::steady_clock;
horloge::time_point debut_; // the start of the process

bool terminal(int fd) {
    return ::isatty(fd) == 1;
}

// CPU time of the process so far (every thread, user and system).
double temps_cpu() {
    timespec t{};
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0.0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The summary line of a completed run (its form is given in the README).
std::string resume(long long individuals, const SearchSummary& b, double mur) {
    char temps[64];
    std::snprintf(temps, sizeof temps, "%.2f s wall, %.2f s CPU", mur, temps_cpu());
    return std::string("parentage ") + version() + ": " + std::to_string(individuals) +
           " individuals, " + std::to_string(settings.locus_count) + " loci, " +
           std::to_string(b.avec_candidat) + " offspring with a candidate, " +
           std::to_string(b.avec_paire) + " with a pair, " + std::to_string(b.pairs) + " pairs, " +
           std::to_string(avertissements()) + " warnings, " + std::to_string(thread_count()) +
           " threads, " + temps + "\n";
}

int run(const ligne_commande& c, horloge::time_point begin) {
    lire_reglages(c);
    // In a shard, the result files the command line names keep their names.
    std::vector<std::string> fixes;
    for (const ligne_commande::Entry& e : c.entrees) fixes.push_back(e.r->cle);
    nommer_tranche(fixes);
    const std::optional<tranche> bloc_k =
        settings.shard.empty() ? std::nullopt
                               : std::optional<tranche>(lire_tranche(settings.shard));
    // Held until the results are in place: a second run writing to the same
    // folders stops before it reads anything. The shards of a run write
    // files of their own, and may share their folders.
    const verrou_dossiers verrou(bloc_k.has_value());
    std::vector<individu> pop;
    int nb[3] = {0, 0, 0};
    // A shard's earlier completion mark goes once the settings are checked,
    // so that a shard that fails leaves none.
    if (genotype_files_given()) {
        if (bloc_k) effacer_marque(nom_marque(settings.pair_file));
        load_genotype_files(pop, nb);
    } else {
        check_param();
        if (bloc_k) effacer_marque(nom_marque(settings.pair_file));
        init_pop(settings.input, pop, nb);
    }
    const int n = nb[0] + nb[1] + nb[2];
    forget_copies();

    std::cout << nb[0] << " females " << std::endl;
    std::cout << nb[1] << " males " << std::endl;
    std::cout << nb[2] << " individuals of unknown sex" << std::endl;
    std::cout << "total: " << n << " individuals used" << std::endl;
    if (bloc_k) {
        const Bounds b = bloc(*bloc_k, n);
        const std::string quel =
            "Shard " + std::to_string(bloc_k->k) + " of " + std::to_string(bloc_k->n) + ": ";
        signaler(b.end > b.begin ? quel + "offspring " + std::to_string(b.begin + 1) + " to " +
                                       std::to_string(b.end) + " of " + std::to_string(n) + "\n"
                                 : quel + "no offspring (" + std::to_string(n) + " offspring in " +
                                       std::to_string(bloc_k->n) + " blocks)\n");
    }

    // The progress line is for a person watching standard error, when the
    // console lines do not scroll on that same screen.
    activer_progression(c.progression == choix::oui ||
                        (c.progression == choix::automatique && terminal(STDERR_FILENO) &&
                         (settings.quiet != 0 || !terminal(STDOUT_FILENO))));

    // Every result file goes to a temporary, put in place only once all
    // are complete.
    resultats files;
    SearchSummary b;
    if (settings.likelihoods != 0 || !settings.loci_file.empty()) {
        AlleleProbabilities freq;
        freq.calc_freq(pop, n);
        std::vector<resume_locus> marqueurs;
        if (!settings.loci_file.empty() && !settings.simulation_only) {
            marqueurs = resumer_loci(pop, n, freq);
            ecrire_loci(files.flux(ResultSlot::loci), marqueurs);
        }
        Simulation sim;
        const bool simulated = simulation_demandee();
        if (simulated) {
            sim = simulate(pop, nb, freq, settings.simulated_offspring, thread_count());
            if (!settings.thresholds_file.empty())
                write_thresholds(files.flux(ResultSlot::thresholds), sim);
            signaler(levels_message(sim));
        }
        if (settings.likelihoods != 0 && !settings.simulation_only)
            b = test(files, pop, nb, freq, simulated ? &sim.chosen_levels : nullptr);
        if (!settings.report_file.empty() && !settings.simulation_only) {
            contenu_rapport r;
            std::copy(nb, nb + 3, r.nb);
            r.search = &b;
            r.marqueurs = settings.loci_file.empty() ? nullptr : &marqueurs;
            r.sim = simulated ? &sim : nullptr;
            ecrire_rapport_html(files.flux(ResultSlot::report), r);
        }
    }
    if (settings.likelihoods == 0) b = test2(files, pop, nb);
    files.fermer();
    if (bloc_k)
        ecrire_marque(nom_marque(settings.pair_file),
                      marque_du_run(*bloc_k, n, b.pairs, b.avec_candidat, b.avec_paire));
    std::cout << "completed" << std::endl;

    if (!settings.simulation_only &&
        (c.resume == choix::oui || (c.resume == choix::automatique && terminal(STDERR_FILENO))))
        signaler(resume(n, b, std::chrono::duration<double>(horloge::now() - begin).count()));
    return 0;
}

// A command line: options, then the run (the arguments that follow a
// subcommand's name come here too).
int analyse(const std::vector<std::string>& args) {
    ligne_commande c;
    try {
        c = analyser(args);
    } catch (const Error& a) {
        std::cerr << a.what() << usage() << std::flush;
        return a.code;
    }
    if (c.aide) {
        std::cout << aide() << std::flush;
        return 0;
    }
    if (c.version) {
        std::cout << "parentage " << version() << std::endl;
        return 0;
    }
    if (!c.dossier.empty()) {
        std::error_code ec;
        std::filesystem::current_path(c.dossier, ec);
        if (ec) throw Error("\nCouldn't run in folder " + c.dossier + ": " + ec.message() + "\n");
    }
    return run(c, debut_);
}

int stop_with(const std::string& message) {
    std::cout.flush();
    signaler(message);
    return 1;
}
} // namespace

int main(int argc, char** argv) {
    debut_ = horloge::now();
    // The console gets one line per pair found: let it buffer freely.
    std::ios::sync_with_stdio(false);
    try {
        const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        enregistrer_analyse(analyse);
        if (!args.empty())
            if (const sous_commande* s = trouve_commande(args.front()))
                return s->lancer(std::vector<std::string>(args.begin() + 1, args.end()));
        return analyse(args);
    } catch (const Error& a) {
        std::cout.flush();
        signaler(a.what());
        return a.code;
    } catch (const std::bad_alloc&) {
        return stop_with("\nNot enough memory\n");
    } catch (const std::system_error& e) {
        // Files are named where they are read or written; what is left is
        // the system refusing the run something (a thread, a lock).
        return stop_with("\nThe run stopped: " + e.code().message() + " (" + e.what() + ")\n");
    } catch (const std::exception& e) {
        return stop_with(std::string("\nThe run stopped: ") + e.what() + "\n");
    }
}
