// Running a search over every offspring: chunks of offspring scored and
// handed over (formatted, or kept) on a pool of threads, and committed
// strictly in population order, so that every file and the console are the
// same for any number of threads. Only a bounded window of finished chunks,
// bounded in bytes too, waits to be committed.
#pragma once

#include <cstddef>
#include <memory>

#include "common/progress.h"
#include "search/context.h"
#include "search/score.h"

namespace parentage {

// What receives the scored offspring: the result files' writer, or the
// collector of a run's results in memory.
class OffspringConsumer {
  public:
    // What one thread makes of a run of offspring, until it is committed.
    class Chunk {
      public:
        virtual ~Chunk() = default;
        virtual void clear() = 0;
        virtual std::size_t bytes() const = 0; // about what it holds
        virtual long long pairs() const = 0;   // pair lines in it
    };
    virtual ~OffspringConsumer() = default;
    virtual std::unique_ptr<Chunk> new_chunk() const = 0;
    // On the scoring threads, each into a chunk of its own: one offspring's
    // result, in population order within the chunk.
    virtual void add(const OffspringResult& r, Chunk& chunk) const = 0;
    // On the calling thread, chunk after chunk in population order.
    virtual void commit(const Chunk& chunk) = 0;
    // Pair lines committed so far.
    virtual long long pairs() const = 0;
};

// What the chunks waiting to be committed hold at most, in Chunk::bytes()
// (beyond it, one offspring's text per chunk).
inline constexpr std::size_t default_window_bytes = std::size_t{16} << 20;

// Scores the offspring [begin, end) on `threads` threads (1: on this thread
// alone) and commits them to `output`, telling `progress` how far it has
// got (offspring committed of end - begin). With several threads, the text
// waiting to be committed stays within about `window_bytes`, however many
// pair lines the offspring have.
void run_search(const SearchContext& ctx, int begin, int end, int threads,
                OffspringConsumer& output, Progress& progress,
                std::size_t window_bytes = default_window_bytes);

} // namespace parentage
