#include "search/driver.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace parentage {

namespace {

// Text is handed to the files in pieces of about this size.
constexpr std::size_t piece = std::size_t{1} << 20;

void single_thread(const SearchContext& ctx, int begin, int end, OffspringConsumer& output,
                   Progress& progress) {
    Workspace ws;
    OffspringResult r;
    const std::unique_ptr<OffspringConsumer::Chunk> t = output.new_chunk();
    score_range(ctx, ws, begin, end, r, [&](const OffspringResult& scored) {
        output.add(scored, *t);
        if (t->bytes() >= piece || scored.i + 1 == end) {
            output.commit(*t);
            t->clear();
        }
        progress.advance(scored.i + 1 - begin, output.pairs() + t->pairs());
    });
}

// The pool: chunk k of offspring goes to whichever thread asks first, into
// slot k % window; the calling thread writes the slots in order and frees
// each for chunk k + window. A chunk's text goes to the calling thread in
// parts of about `piece` bytes as it grows, and the parts not yet written,
// with the finished chunks, hold at most about window_bytes: past it, a
// thread waits before handing over a part until the chunks before its own
// are written (the thread of the chunk being written never waits). So many
// pair lines per offspring take no more memory than the window allows,
// whatever the chunk size, and the threads still run ahead of the writing.
class Pool {
  public:
    Pool(const SearchContext& ctx, int begin, int end, int threads, OffspringConsumer& output,
         Progress& progress, std::size_t window_bytes)
        : ctx_(ctx), begin_(begin), end_(end), output_(output), progress_(progress),
          window_bytes_(window_bytes),
          piece_(std::min(piece, std::max<std::size_t>(1, window_bytes / 4))) {
        const long long n = end - begin;
        // Chunks small enough to share uneven offspring among the threads,
        // large enough to cost nothing to hand out.
        size_ = static_cast<int>(
            std::clamp<long long>(n / (static_cast<long long>(threads) * 64), 1, 512));
        nb_ = static_cast<int>((n + size_ - 1) / size_);
        window_ = std::max(4, 4 * threads);
        spare_most_ = static_cast<std::size_t>(2 * threads);
        slots_.resize(static_cast<std::size_t>(window_));
        for (Slot& c : slots_) c.text = output.new_chunk();
        workers_.reserve(static_cast<std::size_t>(threads));
        try {
            for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { work_loop(); });
        } catch (...) {
            stop_with();
            throw;
        }
    }
    ~Pool() { stop_with(); }

    void write_all() {
        for (int k = 0; k < nb_; ++k) {
            Slot& c = slots_[static_cast<std::size_t>(k % window_)];
            for (;;) {
                std::unique_ptr<OffspringConsumer::Chunk> part;
                {
                    std::unique_lock<std::mutex> v(lock_);
                    ready_.wait(v, [&] {
                        return error_ || (c.chunk == k && (c.done || !c.parts.empty()));
                    });
                    if (error_) break;
                    // The parts handed over come before the rest of the chunk.
                    if (!c.parts.empty()) {
                        part = std::move(c.parts.front());
                        c.parts.erase(c.parts.begin());
                    }
                }
                const bool last = part == nullptr;
                const OffspringConsumer::Chunk& text = last ? *c.text : *part;
                const std::size_t size = text.bytes();
                try {
                    output_.commit(text);
                    if (!last) part->clear();
                } catch (...) {
                    const std::lock_guard<std::mutex> v(lock_);
                    if (!error_) error_ = std::current_exception();
                    break;
                }
                {
                    const std::lock_guard<std::mutex> v(lock_);
                    pending_ -= size;
                    if (!last) {
                        if (spare_.size() < spare_most_) spare_.push_back(std::move(part));
                    } else {
                        c.done = false;
                        c.chunk = -1;
                        written_ = k + 1;
                    }
                }
                free_.notify_all();
                if (last) break;
            }
            if (error_) break;
            progress_.advance(std::min(end_ - begin_, (k + 1) * size_), output_.pairs());
        }
        stop_with();
        if (error_) std::rethrow_exception(error_);
    }

  private:
    struct Stopped {};

    struct Slot {
        int chunk = -1;    // the chunk the slot holds (-1: none)
        bool done = false; // `text` holds the end of the chunk
        // The chunk's text so far, and the parts handed over before it, in
        // order.
        std::unique_ptr<OffspringConsumer::Chunk> text;
        std::vector<std::unique_ptr<OffspringConsumer::Chunk>> parts;
    };

    void work_loop() {
        Workspace ws;
        OffspringResult r;
        try {
            for (;;) {
                const int k = next_.fetch_add(1);
                if (k >= nb_) return;
                Slot& c = slots_[static_cast<std::size_t>(k % window_)];
                {
                    std::unique_lock<std::mutex> v(lock_);
                    free_.wait(v, [&] { return finished_ || k < written_ + window_; });
                    if (finished_) return;
                    c.chunk = k;
                }
                c.text->clear();
                const int d = begin_ + k * size_;
                const int f = std::min(end_, d + size_);
                score_range(ctx_, ws, d, f, r, [&](const OffspringResult& scored) {
                    output_.add(scored, *c.text);
                    if (scored.i + 1 < f && c.text->bytes() >= piece_) hand_over(c, k);
                });
                {
                    const std::lock_guard<std::mutex> v(lock_);
                    pending_ += c.text->bytes();
                    c.done = true;
                }
                ready_.notify_all();
            }
        } catch (const Stopped&) {
            return;
        } catch (...) {
            {
                const std::lock_guard<std::mutex> v(lock_);
                if (!error_) error_ = std::current_exception();
                finished_ = true;
            }
            ready_.notify_all();
            free_.notify_all();
        }
    }

    // Hands the text of chunk k (slot c) so far to the calling thread, once
    // the window has room for it, or once the previous part is written when
    // chunk k is the one being written.
    void hand_over(Slot& c, int k) {
        std::unique_ptr<OffspringConsumer::Chunk> next;
        {
            std::unique_lock<std::mutex> v(lock_);
            // The chunk being written waits only for its previous part, so
            // that it never runs ahead of a slow disk either.
            free_.wait(v, [&] {
                return finished_ || (k == written_ ? c.parts.empty() : pending_ < window_bytes_);
            });
            // The pool stopped (on another thread's error): the chunk is left
            // unfinished.
            if (finished_) throw Stopped{};
            pending_ += c.text->bytes();
            c.parts.push_back(std::move(c.text));
            if (!spare_.empty()) {
                next = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        ready_.notify_all();
        c.text = next ? std::move(next) : output_.new_chunk();
    }

    void stop_with() {
        {
            const std::lock_guard<std::mutex> v(lock_);
            finished_ = true;
        }
        free_.notify_all();
        for (std::thread& t : workers_)
            if (t.joinable()) t.join();
    }

    const SearchContext& ctx_;
    const int begin_, end_;
    OffspringConsumer& output_;
    Progress& progress_;
    const std::size_t window_bytes_, piece_;
    int size_ = 1, nb_ = 0, window_ = 4;
    std::size_t spare_most_ = 4;
    std::size_t pending_ = 0; // bytes of the parts and finished chunks not yet written
    std::vector<std::unique_ptr<OffspringConsumer::Chunk>> spare_; // written parts, emptied
    std::vector<Slot> slots_;
    std::vector<std::thread> workers_;
    std::atomic<int> next_{0};
    std::mutex lock_;
    std::condition_variable ready_, free_;
    int written_ = 0;
    bool finished_ = false;
    std::exception_ptr error_;
};

} // namespace

void run_search(const SearchContext& ctx, int begin, int end, int threads,
                OffspringConsumer& output, Progress& progress, std::size_t window_bytes) {
    if (end <= begin) return;
    if (threads <= 1) {
        single_thread(ctx, begin, end, output, progress);
        return;
    }
    Pool p(ctx, begin, end, threads, output, progress, window_bytes);
    p.write_all();
}

} // namespace parentage
