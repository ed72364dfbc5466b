// Which candidates the dates allow, found by groups of equal dates.
//
// The date test of a candidate depends only on the birth and death dates of
// the offspring and the candidate. The candidates of each sex group
// (females, males, unknown sex) are stored by rank in order of their (birth,
// death) key, unknown births first, then by population position; so the
// members of one key are a run of ranks, and each offspring tests a key
// once for all its members. Keys are in increasing birth, so the keys that
// an offspring born at t can accept as parents of least age a are a prefix
// (those born at most t - a, rounding keeps t - birth decreasing in birth):
// the test runs on that prefix only.
//
// For each distinct key of an offspring, the runs of ranks its dates allow
// and the roles they take are made once when the keys are few enough, and
// reused by every offspring of that key; with more keys they are made for
// each offspring.
#pragma once

#include <vector>

#include "input/individual.h"
#include "kernels/dates.h"

namespace parentage {

// Ranks [begin, end) that the dates let through for one offspring, and the
// roles in which they do: as mother, as father (both for individuals of
// unknown sex that pass both tests).
struct RankRun {
    int begin, end;
    bool mother, father;
};

class DateIndex {
  public:
    // `all_unknown`: every individual of unknown sex is listed whatever
    // the dates (with the roles the dates allow, possibly none), as the
    // exclusion-only search tests them.
    // `excluded` (by population position, or null): individuals that are no
    // candidate of any offspring; they take the last ranks of their sex
    // group.
    DateIndex(const std::vector<Individual>& pop, const int nb[3], const DateRules& rules,
              bool all_unknown, const std::vector<char>* excluded = nullptr);

    // Population positions by rank.
    const std::vector<int>& order() const { return order_; }

    // The runs of ranks for offspring i (population position), and the
    // numbers of candidate mothers and fathers among them (the offspring
    // itself left out). Uses `buffer` when the runs are made on the spot.
    struct list {
        const RankRun* begin;
        const RankRun* end;
        int n_mothers, n_fathers;
    };
    list runs(int i, std::vector<RankRun>& buffer) const;

  private:
    // A run of ranks sharing one key, within one sex group.
    struct group {
        double birth, death;
        int begin, end;
    };
    struct block {
        std::vector<group> groups;
    };
    void build(double ob, double od, std::vector<RankRun>& output, int& n_mothers,
               int& n_fathers) const;

    DateRules rules_;
    int n_;
    int nb0_, nb01_;
    bool all_unknown_;
    std::vector<char> excluded_;
    std::vector<int> order_;
    block groups_[3]; // females, males, unknown sex
    // Per offspring: its key, and when cached the runs of each key.
    std::vector<int> key_;
    std::vector<double> key_birth_, key_death_;
    std::vector<std::size_t> key_begin_; // empty when the runs are not kept
    std::vector<RankRun> runs_;
    std::vector<int> n_mothers_, n_fathers_;
};

} // namespace parentage
