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

#include <parentage/results.h>

#include "genotypes/allele_probabilities.h"
#include "search/context.h"

namespace parentage {

// One thread's scratch space, grown to the largest offspring met and reused.
struct Workspace {
    // A candidate within max_incomp: rank, population position, single
    // count, and the roles the dates allow.
    struct Candidate {
        int rank, j, e;
        bool mother, father;
    };
    // A pair found for the current offspring: mother and father positions
    // in the lists `mothers` and `fathers`, pair count, likelihood.
    struct ScoredPair {
        int jm, kf, e2;
        Likelihood p2;
    };
    std::vector<RankRun> run_buffer;
    std::vector<PassingCandidate> passing;
    std::vector<Candidate> candidates;        // in increasing population position
    std::vector<std::uint64_t> position_bits; // to put them in that order
    std::vector<Candidate> by_position;
    std::vector<int> mothers, fathers;            // the candidates in each role
    std::vector<int> mother_place, father_place;  // by candidate: place in mothers / fathers, or -1
    std::vector<int> g;                           // shared alleles, by candidate
    std::vector<std::uint64_t> planes;            // pair-test planes, by candidate
    std::vector<std::uint64_t> k1, k2;            // the offspring's masks
    std::vector<int> bucket_begin, bucket, place; // fathers grouped by single count
    std::vector<std::uint64_t> bucket_planes;     // their planes, in that order
    std::vector<int> positions, sums;             // kernel output
    std::vector<std::pair<int, int>> found;       // fathers of one mother: (kf, e2)
    std::vector<ScoredPair> pairs;
    std::vector<std::size_t> pair_begin; // by mother place
    std::vector<Likelihood> prob1m, prob1p, probt1, probt2;
    std::vector<double> x;                // one likelihood factor a locus
    std::vector<int> ranks;               // candidates whose single likelihood is needed
    std::vector<Likelihood> singles;      // and that likelihood
    LikelihoodFactors::SingleTable table; // the offspring's single factors

    // The candidates of the date index's runs within max_incomp, screened
    // ahead for the offspring [screened_begin, screened_end) (screen()), in
    // rank order, each offspring's own list.
    int screened_begin = 0, screened_end = 0;
    std::vector<std::vector<Candidate>> screened;
    std::vector<std::vector<RankRun>> screen_runs; // the runs of each, when made on the spot
    std::vector<SliceList> slice_lists;            // the sliced scan's list of each
    int screen_batch = 1;                          // offspring screened together next
};

// Scores offspring i (population position) into r.
void score(const SearchContext& ctx, Workspace& ws, int i, OffspringResult& r);

// Screens the offspring [begin, end) together against the candidates of
// their runs, block of ranks by block, so that each block's genotypes are
// read from memory once for all of them; score() then takes their lists.
void screen(const SearchContext& ctx, Workspace& ws, int begin, int end);

// Scores the offspring [begin, end) in order, each into r and then handed
// to take(r), screening them in batches (as many together as their lists
// of candidates allow); stops (throws) before an offspring once the run is
// cancelled.
template <typename F>
void score_range(const SearchContext& ctx, Workspace& ws, int begin, int end, OffspringResult& r,
                 F take) {
    for (int i = begin; i < end; ++i) {
        ctx.stop_if_cancelled();
        if (i < ws.screened_begin || i >= ws.screened_end)
            screen(ctx, ws, i, std::min(end, i + ws.screen_batch));
        score(ctx, ws, i, r);
        take(r);
    }
    ws.screened_begin = ws.screened_end = 0;
}

} // namespace parentage
