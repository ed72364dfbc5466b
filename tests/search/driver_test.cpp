// The driver commits every offspring once, in population order, whatever
// the number of threads; with many pairs per offspring the text waiting to
// be committed stays within the window's bytes; and an error of the writer
// ends the search (no thread left waiting for its turn).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common.h"
#include "random_genotypes.h"
#include "search/context.h"
#include "search/driver.h"
#include "settings/settings.h"

using namespace parentage;

namespace {

// Each offspring counts as a kilobyte of text; the consumer keeps the
// order of the committed offspring and their pair counts, and the most text
// added and not yet committed at any time.
class Recorder : public OffspringConsumer {
  public:
    static constexpr std::size_t offspring_bytes = 1024;

    struct Part : Chunk {
        std::vector<std::pair<int, int>> offspring; // position, pairs
        std::size_t size = 0;
        void clear() override {
            offspring.clear();
            size = 0;
        }
        std::size_t bytes() const override { return size; }
        long long pairs_ = 0;
        long long pairs() const override { return pairs_; }
    };

    std::unique_ptr<Chunk> new_chunk() const override {
        ++chunks;
        return std::make_unique<Part>();
    }
    void add(const OffspringResult& r, Chunk& chunk) const override {
        Part& p = static_cast<Part&>(chunk);
        p.offspring.emplace_back(r.i, static_cast<int>(r.pairs.size()));
        p.size += offspring_bytes;
        p.pairs_ += static_cast<long long>(r.pairs.size());
        const std::size_t now = waiting += offspring_bytes;
        std::size_t seen = most_waiting.load();
        while (now > seen && !most_waiting.compare_exchange_weak(seen, now)) {
        }
    }
    void commit(const Chunk& chunk) override {
        if (fail_at >= 0 && commits == fail_at) throw std::runtime_error("disk full");
        ++commits;
        const Part& p = static_cast<const Part&>(chunk);
        waiting -= p.size;
        written.insert(written.end(), p.offspring.begin(), p.offspring.end());
        pairs_ += p.pairs();
    }
    long long pairs() const override { return pairs_; }

    std::vector<std::pair<int, int>> written;
    int commits = 0, fail_at = -1;
    mutable std::atomic<int> chunks{0};
    mutable std::atomic<std::size_t> waiting{0}, most_waiting{0};

  private:
    long long pairs_ = 0;
};

class DriverTest : public SettingsTable {
  protected:
    // Founders and generations of offspring at 60 SNPs, enough offspring
    // for chunks of many of them.
    void SetUp() override {
        std::mt19937 rng(22);
        const std::vector<int> allele_counts(60, 2);
        settings.locus_count = 60;
        settings.max_incompatible = 3;
        settings.mother_min_age = 1;
        settings.father_min_age = 1;
        settings.mother_min_survival = 0;
        settings.father_min_survival = -1;
        const std::vector<Draw> t = draw(rng, n, allele_counts);
        std::vector<Individual> groups[3];
        for (int i = 0; i < n; ++i) {
            Individual ind;
            ind.genotype = t[static_cast<std::size_t>(i)].genotype;
            ind.id = std::to_string(i);
            ind.birth = 2000 + t[static_cast<std::size_t>(i)].generation;
            ind.death = -1.0;
            const int g = i % 3 == 2 ? 1 : 0;
            ind.sex = "FMN"[g];
            groups[g].push_back(ind);
        }
        for (int g = 0; g < 3; ++g) {
            nb[g] = static_cast<int>(groups[g].size());
            pop.insert(pop.end(), groups[g].begin(), groups[g].end());
        }
    }

    static constexpr int n = 1200;
    std::vector<Individual> pop;
    int nb[3] = {};
};

TEST_F(DriverTest, SameOrderAtEveryThreadCountWithinTheWindowsBytes) {
    const SearchContext ctx(settings, pop, nb, nullptr, 7);
    Progress progress(n, messages, false);
    Recorder one;
    run_search(ctx, 0, n, 1, one, progress);
    ASSERT_EQ(one.written.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) ASSERT_EQ(one.written[static_cast<std::size_t>(i)].first, i);
    long long pairs = 0;
    for (const auto& w : one.written) pairs += w.second;
    ASSERT_GT(pairs, n);

    struct window_case {
        int threads;
        std::size_t bytes;
    };
    for (const window_case c : {window_case{2, default_window_bytes}, window_case{2, 8 * 1024},
                                window_case{7, 8 * 1024}, window_case{3, 1}}) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, window " + std::to_string(c.bytes));
        Recorder many;
        run_search(ctx, 0, n, c.threads, many, progress, c.bytes);
        EXPECT_EQ(many.written, one.written);
        // Beyond the window, at most a part (a quarter of the window) and an
        // offspring for each chunk of the window and each thread.
        const std::size_t chunks = static_cast<std::size_t>(5 * c.threads);
        EXPECT_LE(many.most_waiting.load(),
                  c.bytes + chunks * (c.bytes / 4 + Recorder::offspring_bytes));
    }
}

TEST_F(DriverTest, AWritersErrorEndsTheSearch) {
    const SearchContext ctx(settings, pop, nb, nullptr, 7);
    Progress progress(n, messages, false);
    for (const int threads : {1, 2, 7}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        Recorder failing;
        failing.fail_at = 1;
        EXPECT_THROW(run_search(ctx, 0, n, threads, failing, progress, 4096), std::runtime_error);
        EXPECT_EQ(failing.commits, 1);
    }
}

} // namespace
