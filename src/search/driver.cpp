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
    for (int i = begin; i < end; ++i) {
        ctx.stop_if_cancelled();
        score(ctx, ws, i, r);
        output.add(r, *t);
        if (t->bytes() >= piece || i + 1 == end) {
            output.commit(*t);
            t->clear();
        }
        progress.advance(i + 1 - begin, output.pairs() + t->pairs());
    }
}

// The pool: chunk k of offspring goes to whichever thread asks first, into
// slot k % fenetre; the calling thread writes the slots in order and frees
// each for chunk k + fenetre.
class Pool {
  public:
    Pool(const SearchContext& ctx, int begin, int end, int threads, OffspringConsumer& output,
         Progress& progress)
        : ctx_(ctx), begin_(begin), end_(end), output_(output), progress_(progress) {
        const long long n = end - begin;
        // Chunks small enough to share uneven offspring among the threads,
        // large enough to cost nothing to hand out.
        size_ = static_cast<int>(
            std::clamp<long long>(n / (static_cast<long long>(threads) * 64), 1, 64));
        nb_ = static_cast<int>((n + size_ - 1) / size_);
        window_ = std::max(4, 4 * threads);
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
            {
                std::unique_lock<std::mutex> v(lock_);
                ready_.wait(v, [&] { return error_ || (c.chunk == k && c.done); });
                if (error_) break;
            }
            try {
                output_.commit(*c.text);
            } catch (...) {
                const std::lock_guard<std::mutex> v(lock_);
                if (!error_) error_ = std::current_exception();
                break;
            }
            {
                const std::lock_guard<std::mutex> v(lock_);
                c.done = false;
                c.chunk = -1;
                written_ = k + 1;
            }
            free_.notify_all();
            progress_.advance(std::min(end_ - begin_, (k + 1) * size_), output_.pairs());
        }
        stop_with();
        if (error_) std::rethrow_exception(error_);
    }

  private:
    struct Slot {
        int chunk = -1;
        bool done = false;
        std::unique_ptr<OffspringConsumer::Chunk> text;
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
                }
                c.text->clear();
                const int d = begin_ + k * size_;
                const int f = std::min(end_, d + size_);
                for (int i = d; i < f; ++i) {
                    ctx_.stop_if_cancelled();
                    score(ctx_, ws, i, r);
                    output_.add(r, *c.text);
                }
                {
                    const std::lock_guard<std::mutex> v(lock_);
                    c.chunk = k;
                    c.done = true;
                }
                ready_.notify_all();
            }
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
    int size_ = 1, nb_ = 0, window_ = 4;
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
                OffspringConsumer& output, Progress& progress) {
    if (end <= begin) return;
    if (threads <= 1) {
        single_thread(ctx, begin, end, output, progress);
        return;
    }
    Pool p(ctx, begin, end, threads, output, progress);
    p.write_all();
}

} // namespace parentage
