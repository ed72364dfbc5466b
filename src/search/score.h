// Scoring one offspring: everything its lines in the result files say,
// computed from the read-only context into an offspring result, with a
// per-thread workspace for the scratch tables.
//
// The candidates, pairs and sums are those of the specified searches, in the
// same order: candidates in increasing population position, pairs by mother
// then father, and every likelihood sum in that order, so the values are
// the same to the last bit. Only the way to them is faster: candidates found
// through the date index and the packed kernels, and a mother with single
// count e tries only the fathers with a count of at most max_incomp - e (a
// pair's count is at least the sum of its parents' single counts).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "likelihood.h"
#include "search/context.h"

// One line of the pair file (and of the console): offspring, mother m and
// father f (population positions), their single counts and shared alleles,
// the pair count, and the pair probability (likelihood search).
struct ligne_paire {
    int m, f;
    int e1m, gm, e1f, gf, e2;
    double p;
};

// One line of the mother or father file: the candidate x, the form of the
// line, the count written (its single count, or the pair count with the
// declared parent in the exclusion-only search), its shared alleles and
// its probability (likelihood search).
struct ligne_parent {
    enum forme_ligne : std::uint8_t {
        single,  // no column of the other parent: no word between the two
        inconnu, // "unknown " (likelihood search), "NA " (exclusion-only)
        declare, // the declared parent's identifier
    };
    int x;
    forme_ligne forme;
    int declare_par; // the declared parent (population position), for `declare`
    int e, g;
    double p;
};

struct resultat {
    int i = 0; // the offspring
    std::vector<ligne_paire> paires;
    std::vector<ligne_parent> meres, peres;
    // Candidates within max_incomp (mothers and fathers, an individual of
    // unknown sex counted once).
    int candidats = 0;
    // Date-compatible candidate mothers and fathers, and those of them
    // within max_incomp (likelihood search).
    int n_mere = 0, n_pere = 0;
    int meres_compatibles = 0, peres_compatibles = 0;
    // With the assignments: the pairs within max_incomp, and the likeliest
    // mother and father alone (probability whatever the other parent,
    // largest first met; x = -1 when there is no candidate).
    int paires_compatibles = 0;
    long long paires_datees = 0; // pairs of date-compatible candidates
    struct alone {
        int x = -1;
        double p = 0;
        int e = 0, g = 0;
    };
    alone meilleure_mere, meilleur_pere;
    bool sans() const { return paires.empty() && meres.empty() && peres.empty(); }
};

// One thread's scratch space, grown to the largest offspring met and reused.
struct espace {
    // A candidate within max_incomp: rank, population position, single
    // count, and the roles the dates allow.
    struct candidat {
        int rang, j, e;
        bool mere, pere;
    };
    // A pair found for the current offspring: mother and father positions
    // in the lists `meres` and `peres`, pair count, likelihood.
    struct ScoredPair {
        int jm, kf, e2;
        Likelihood p2;
    };
    std::vector<plage> tampon_plages;
    std::vector<PassingCandidate> passants;
    std::vector<candidat> candidats; // in increasing population position
    std::vector<std::uint64_t> vus;  // to put them in that order
    std::vector<candidat> par_position;
    std::vector<int> meres, peres;            // the candidates in each role
    std::vector<int> place_mere, place_pere;  // by candidate: place in meres / peres, or -1
    std::vector<int> g;                       // shared alleles, by candidate
    std::vector<std::uint64_t> plans;         // pair-test planes, by candidate
    std::vector<std::uint64_t> k1, k2;        // the offspring's masks
    std::vector<int> seau_debut, seau, place; // fathers grouped by single count
    std::vector<std::uint64_t> plans_seau;    // their planes, in that order
    std::vector<int> positions, sommes;       // kernel output
    std::vector<std::pair<int, int>> trouves; // fathers of one mother: (kf, e2)
    std::vector<ScoredPair> paires;
    std::vector<std::size_t> debut_paires; // by mother place
    std::vector<Likelihood> prob1m, prob1p, probt1, probt2;
    std::vector<double> x;                // one likelihood factor a locus
    std::vector<int> ranks;               // candidates whose single likelihood is needed
    std::vector<Likelihood> simples;      // and that likelihood
    LikelihoodFactors::SingleTable table; // the offspring's single factors
};

// Scores offspring i (population position) into r.
void score(const contexte& ctx, espace& ws, int i, resultat& r);
