// What a run finds, in memory: for every offspring its candidate pairs,
// mothers and fathers with their values, and its assignment; the marker
// summary; the simulated confidence levels. Individuals are named by their
// position in the population (females, then males, then unknown sex, each
// group in the order of the input), which Results::individuals gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace parentage {

// One line of the pair file (and of the console): mother m and father f
// (population positions), their single counts (e1m, e1f: loci at which
// each excludes alone) and shared alleles (gm, gf), the pair count e2, and
// the pair probability p (likelihood search).
struct PairLine {
    int m, f;
    int e1m, gm, e1f, gf, e2;
    double p;
};

// One line of the mother or father file: the candidate x, the form of the
// line, the count written (its single count, or the pair count with the
// declared parent in the exclusion-only search), its shared alleles and
// its probability (likelihood search).
struct ParentLine {
    enum LineForm : std::uint8_t {
        single,   // no column of the other parent: no word between the two
        unknown,  // "unknown " (likelihood search), "NA " (exclusion-only)
        declared, // the declared parent's identifier
    };
    int x;
    LineForm form;
    int declared_by; // the declared other parent (population position), for `declared`
    int e, g;
    double p;
};

struct OffspringResult {
    int i = 0; // the offspring
    std::vector<PairLine> pairs;
    std::vector<ParentLine> mothers, fathers;
    // Candidates within max_incomp (mothers and fathers, an individual of
    // unknown sex counted once).
    int candidates = 0;
    // Date-compatible candidate mothers and fathers, and those of them
    // within max_incomp (likelihood search).
    int n_mothers = 0, n_fathers = 0;
    int compatible_mothers = 0, compatible_fathers = 0;
    // With the assignments: the pairs within max_incomp, and the likeliest
    // mother and father alone (probability whatever the other parent,
    // largest first met; x = -1 when there is no candidate).
    int compatible_pairs = 0;
    long long dated_pairs = 0; // pairs of date-compatible candidates
    struct Best {
        int x = -1;
        double p = 0;
        int e = 0, g = 0;
    };
    Best best_mother, best_father;
    bool without() const { return pairs.empty() && mothers.empty() && fathers.empty(); }
};

// How a candidate parent and an offspring are related, on their genotypes.
enum class Relationship : int { parent = 0, full_sibling = 1, second_degree = 2, unrelated = 3 };

enum class Confidence { none, relaxed, strict };

// The assignment of one offspring: the parents a lab would publish, how sure
// the likelihoods are of them, and how each fares against the relatives
// that could stand in its place.
struct Assignment {
    // The assigned parents (population positions, -1 none): the best pair's
    // two members when the offspring has a pair, else the likeliest mother
    // alone and the likeliest father alone (when their probability is
    // above 0).
    int mother = -1, father = -1;
    bool has_pair = false;
    // The best pair (when `has_pair`): its probability, counts, and the
    // second best pair's probability (NaN when there is none).
    double p_pair = 0, p_second = 0;
    int e1m = 0, e1f = 0, e2 = 0;
    // The relationship check of each assigned parent (NaN when none), its
    // likeliest relationship, and for a pair the trio check of each member.
    double mother_llr = 0, father_llr = 0, mother_trio = 0, father_trio = 0;
    Relationship mother_relation = Relationship::parent, father_relation = Relationship::parent;
    // What the levels are judged on: the pair's probability, or the least
    // of the single parents'; and for a pair the lesser of its two trio
    // checks, else the least of the checks of the assigned parents.
    double p = 0, check = 0;
    Confidence level = Confidence::none;
};

// A confidence level of the assignments: an offspring reaches it when its
// assignment's probability is at least `p` and the relationship check of
// every assigned parent at least `llr`; `fdr` is the share of false
// assignments the simulation found at that level. Not `defined` when no
// simulation ran, or when no threshold kept the false assignments low
// enough.
struct Level {
    bool defined = false;
    double p = 0, llr = 0, fdr = 0;
};
struct Levels {
    Level strict, relaxed;
};

// The simulated offspring assigned at one pair of thresholds.
struct SimulatedThreshold {
    double p, llr;             // the thresholds
    long long assigned = 0;    // simulated offspring assigned at these thresholds
    long long false_count = 0; // of which falsely
};

struct Simulation {
    long long simulated_count = 0;
    double missing_rate = 0; // share of loci with a missing allele, in the table
    std::vector<double> p_thresholds, llr_thresholds;
    std::vector<SimulatedThreshold> grid; // by p threshold, then by llr threshold
    Levels chosen_levels;
};

// One locus of the marker summary. A value that cannot be computed (no
// typed individual, fewer than two allele copies) is NaN and written NA.
struct LocusSummary {
    long long typed_count = 0; // individuals typed at both alleles
    int alleles = 0;           // alleles of the frequency table
    double ho = 0;             // observed heterozygosity, among the typed
    double he = 0;             // expected heterozygosity (unbiased)
    double pic = 0;            // polymorphic information content
    double ne1 = 1;            // non-exclusion probability, first parent
    double ne2 = 1;            // non-exclusion probability, second parent
    double nepp = 1;           // non-exclusion probability, parent pair
    double null_frequency = 0; // estimated null-allele frequency
};

} // namespace parentage
