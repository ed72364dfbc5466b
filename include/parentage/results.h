// What a run finds, in memory: for every offspring its candidate pairs,
// mothers and fathers with their values, and its assignment; the marker
// summary; the simulated confidence levels. Individuals are named by their
// position in the population (females, then males, then unknown sex, each
// group in the order of the input), which Results::individuals gives.
#pragma once

#include <array>
#include <cmath>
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

    // ---- with the assignments (likelihood search) ----
    // The pairs within max_incomp, and the pairs the dates allow.
    int compatible_pairs = 0;
    long long dated_pairs = 0;
    // A candidate of one role: its probability whatever the other parent,
    // its single count and shared alleles, and its LOD: log10 of the
    // likelihood of the offspring with this parent and an unsampled other
    // against two unsampled parents.
    struct Best {
        int x = -1; // population position, -1: none
        double p = 0;
        int e = 0, g = 0;
        double lod = 0;
    };
    // The likeliest mother and father alone (largest probability, the first
    // met on a tie), and the next likeliest other individual of each role.
    Best best_mother, best_father, second_mother, second_father;
    // The three largest LODs of each role's candidates, largest first (x =
    // -1 past the candidates), for the gap between a candidate and the next.
    struct Lod {
        int x = -1;
        double lod = -HUGE_VAL;
    };
    std::array<Lod, 3> mother_lods{}, father_lods{};
    // A pair's LOD is log10 of its probability plus this (NaN when the
    // offspring's likelihoods are all 0).
    double pair_lod_shift = 0;
    // log10 of the sum, over the candidates of each role within max_incomp,
    // of their likelihood ratios (10^LOD): -inf when there is none.
    double mother_ratio_sum = -HUGE_VAL, father_ratio_sum = -HUGE_VAL;
    // Whether the declared mother and father (in the table) are among the
    // candidates within max_incomp of their role.
    bool declared_mother_listed = false, declared_father_listed = false;

    bool without() const { return pairs.empty() && mothers.empty() && fathers.empty(); }
};

// How a candidate parent and an offspring are related, on their genotypes.
enum class Relationship : int { parent = 0, full_sibling = 1, second_degree = 2, unrelated = 3 };

enum class Confidence { none, relaxed, strict };

// The three decisions of an offspring, each judged on its own evidence.
enum class Role : int { mother = 0, father = 1, pair = 2 };

// One decision: the likeliest mother alone, the likeliest father alone, or
// the likeliest pair, with what it rests on and the level it reaches.
struct Decision {
    // The candidate (population positions, -1: none): the mother of a
    // mother decision, the father of a father decision, both of a pair.
    int mother = -1, father = -1;
    double p = NAN;     // its probability
    double lod = NAN;   // log10 likelihood ratio against unsampled parents
    double delta = NAN; // LOD minus the next candidate's (the LOD itself when alone)
    int compared = 0;   // loci typed in the offspring and the candidate(s)
    int mismatches = 0; // loci at which the candidate (the pair) is incompatible
    // The relationship check: for a parent alone, log10 ratio of
    // parent-offspring to the likeliest other relationship, and that
    // likeliest relationship; for a pair, the lesser of its trio checks.
    double check = NAN;
    Relationship relation = Relationship::parent;
    // The level reached and the simulated false share of that level alone
    // (NaN: none, or no simulation).
    Confidence level = Confidence::none;
    double fdr = NAN;
    bool made() const { return mother >= 0 || father >= 0; }
};

// The assignment of one offspring: its three decisions, and the parents a
// lab would publish from them.
struct Assignment {
    int offspring = -1;
    Decision mother_decision, father_decision, pair_decision;
    // For the pair: the second best pair's probability (NaN when there is
    // none), and each member against a second-degree relative of the
    // offspring in its place (log10 ratios of the trios).
    double second_pair_p = NAN;
    double mother_trio = NAN, father_trio = NAN;
    // The published parents (-1: none): each assigned at relaxed or better
    // by its own decision or by the pair's, with that level and its false
    // share; `level` and `fdr` are those of the weaker published parent.
    int mother = -1, father = -1;
    Role mother_from = Role::mother, father_from = Role::father; // the deciding decision
    Confidence mother_level = Confidence::none, father_level = Confidence::none;
    double mother_fdr = NAN, father_fdr = NAN;
    Confidence level = Confidence::none;
    double fdr = NAN;
    // A published parent dropped because it made an individual a parent of
    // its own parent or ancestor (a loop of assignments).
    bool mother_dropped = false, father_dropped = false;
    // The counts behind the decisions.
    int mothers_dated = 0, fathers_dated = 0;
    long long pairs_dated = 0;
    int mothers_compatible = 0, fathers_compatible = 0, pairs_compatible = 0;
    bool declared_mother_listed = false, declared_father_listed = false;
};

// A confidence level of one kind of decision: a decision reaches it when
// its probability is at least `p` and its relationship check at least
// `llr`; `fdr` is the share of false decisions the simulation found at
// that level alone (for the relaxed level, among those that reach it but
// not the strict one). Not `defined` when no simulation ran, or when no
// threshold kept the false decisions low enough.
struct Level {
    bool defined = false;
    double p = 0, llr = 0, fdr = 0;
};
struct Levels {
    Level strict, relaxed;
};
// The levels of the three kinds of decision, by Role.
using RoleLevels = std::array<Levels, 3>;

// The simulated decisions of one kind at one pair of thresholds.
struct SimulatedThreshold {
    double p, llr;             // the thresholds
    long long assigned = 0;    // simulated decisions that reach them
    long long false_count = 0; // of which false
};

struct Simulation {
    long long simulated_count = 0;
    double missing_rate = 0; // share of loci with a missing allele, in the table
    // The share of offspring whose mother (father) is in the table, among
    // those with a date-compatible candidate: estimated on `estimated_on`
    // offspring of the table, and given to the simulated offspring.
    double mother_share = 1, father_share = 1;
    long long estimated_on = 0;
    std::vector<double> p_thresholds, llr_thresholds;
    // By Role: the grid (by p threshold, then by llr threshold), the
    // simulated offspring with a decision of that kind, and the levels.
    std::array<std::vector<SimulatedThreshold>, 3> grids;
    std::array<long long, 3> decided{};
    RoleLevels levels{};
};

// An individual of the input left out of the population because it has
// more than max_missing missing allele values.
struct DroppedIndividual {
    std::string id;
    int missing_alleles = 0;
};

// One locus of the marker summary. A value that cannot be computed (no
// typed individual, fewer than two allele copies) is NaN and written NA.
struct LocusSummary {
    std::string name;          // as the input names it (empty: it names none)
    long long typed_count = 0; // individuals typed at both alleles
    int alleles = 0;           // alleles of the frequency table
    double ho = 0;             // observed heterozygosity, among the typed
    double he = 0;             // expected heterozygosity (unbiased)
    double pic = 0;            // polymorphic information content
    double ne1 = 1;            // non-exclusion probability, first parent
    double ne2 = 1;            // non-exclusion probability, second parent
    double nepp = 1;           // non-exclusion probability, parent pair
    double null_frequency = 0; // estimated null-allele frequency
    // Hardy-Weinberg test of the typed individuals' genotypes: exact for two
    // alleles, a Markov-chain estimate of the exact test for more (NaN: fewer
    // than two alleles seen).
    double hwe_p = NAN;
};

} // namespace parentage
