// Work spread over threads: the number of threads a run uses, and a loop
// over a range of items cut into blocks, one thread a block at a time.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// The threads a run uses: the `threads` setting when it is above 0, else
// the CPUs this process may run on (its affinity mask, so a job given two
// cores of a node uses two), at least 1.
int thread_count();

// Calls f(debut, fin) over blocks covering [0, n), on up to `fils` threads
// (the calling one among them); the blocks go to whichever thread is free.
// Returns when every block is done; an exception thrown by f is thrown
// again here, once every thread has stopped.
template <typename F> void for_blocks(long long n, int threads, long long bloc, F f) {
    if (n <= 0) return;
    bloc = std::max(1LL, bloc);
    const long long block_count = (n + bloc - 1) / bloc;
    const int t = static_cast<int>(std::min<long long>(std::max(1, threads), block_count));
    if (t == 1) {
        f(0LL, n);
        return;
    }
    std::atomic<long long> next{0};
    std::exception_ptr erreur;
    std::mutex verrou;
    const auto travail = [&] {
        try {
            for (long long b; (b = next.fetch_add(1)) < block_count;)
                f(b * bloc, std::min(n, (b + 1) * bloc));
        } catch (...) {
            const std::lock_guard<std::mutex> garde(verrou);
            if (!erreur) erreur = std::current_exception();
            next.store(block_count);
        }
    };
    std::vector<std::thread> aides;
    aides.reserve(static_cast<std::size_t>(t - 1));
    try {
        for (int k = 1; k < t; ++k) aides.emplace_back(travail);
    } catch (...) {
        // No thread could be started: the work is done with those there are.
    }
    travail();
    for (std::thread& a : aides) a.join();
    if (erreur) std::rethrow_exception(erreur);
}
