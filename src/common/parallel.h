// Work spread over threads: the number of threads a run uses, and a loop
// over a range of items cut into blocks, one thread a block at a time.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace parentage {

// The CPUs this process may run on (its affinity mask, so a job given two
// cores of a node uses two), at least 1.
int usable_cpus();

// The most threads a run starts: this many for each CPU it may use. More
// would only share the same CPUs (the results are the same for any number),
// and a value such as 100000 would use up the system's processes.
inline constexpr int threads_per_cpu = 8;

// The threads a run uses: `setting` (the `threads` setting) when it is above
// 0, at most threads_per_cpu times usable_cpus(); else usable_cpus().
inline int thread_count(int setting) {
    const int cpus = usable_cpus();
    return setting > 0 ? std::min(setting, threads_per_cpu * cpus) : cpus;
}

// Calls f(begin, end) over blocks covering [0, n), on up to `threads` threads
// (the calling one among them); the blocks go to whichever thread is free.
// Returns when every block is done; an exception thrown by f is thrown
// again here, once every thread has stopped.
template <typename F> void for_blocks(long long n, int threads, long long block, F f) {
    if (n <= 0) return;
    block = std::max(1LL, block);
    const long long block_count = (n + block - 1) / block;
    const int t = static_cast<int>(std::min<long long>(std::max(1, threads), block_count));
    if (t == 1) {
        f(0LL, n);
        return;
    }
    std::atomic<long long> next{0};
    std::exception_ptr error;
    std::mutex lock;
    const auto work = [&] {
        try {
            for (long long b; (b = next.fetch_add(1)) < block_count;)
                f(b * block, std::min(n, (b + 1) * block));
        } catch (...) {
            const std::lock_guard<std::mutex> guard(lock);
            if (!error) error = std::current_exception();
            next.store(block_count);
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(t - 1));
    try {
        for (int k = 1; k < t; ++k) helpers.emplace_back(work);
    } catch (...) {
        // No thread could be started: the work is done with those there are.
    }
    work();
    for (std::thread& a : helpers) a.join();
    if (error) std::rethrow_exception(error);
}

} // namespace parentage
