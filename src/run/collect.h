// The scored offspring kept in memory, for a run that writes no file: each
// thread copies its offspring's results (and assignments) into its chunk,
// and the chunks are appended to the run's results in population order.
#pragma once

#include <memory>
#include <vector>

#include <parentage/run.h>

#include "search/assign.h"
#include "search/context.h"
#include "search/driver.h"

namespace parentage {

class Collector : public OffspringConsumer {
  public:
    Collector(const SearchContext& ctx, Results& results) : ctx_(ctx), results_(results) {}

    struct Kept : Chunk {
        std::vector<OffspringResult> offspring;
        std::vector<Assignment> assignments;
        long long pair_lines = 0;
        void clear() override {
            offspring.clear();
            assignments.clear();
            pair_lines = 0;
        }
        std::size_t bytes() const override { return offspring.size() * 256; }
        long long pairs() const override { return pair_lines; }
    };

    std::unique_ptr<Chunk> new_chunk() const override { return std::make_unique<Kept>(); }
    void add(const OffspringResult& r, Chunk& chunk) const override {
        Kept& k = static_cast<Kept&>(chunk);
        k.offspring.push_back(r);
        k.pair_lines += static_cast<long long>(r.pairs.size());
        if (ctx_.make_assignments) k.assignments.push_back(assign(ctx_, r));
    }
    void commit(const Chunk& chunk) override {
        const Kept& k = static_cast<const Kept&>(chunk);
        results_.offspring.insert(results_.offspring.end(), k.offspring.begin(), k.offspring.end());
        results_.assignments.insert(results_.assignments.end(), k.assignments.begin(),
                                    k.assignments.end());
        pairs_ += k.pair_lines;
    }
    long long pairs() const override { return pairs_; }

  private:
    const SearchContext& ctx_;
    Results& results_;
    long long pairs_ = 0;
};

} // namespace parentage
