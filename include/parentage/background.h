// A run on a thread of its own, for a program whose own thread must stay
// free while it goes on: an interpreter that takes the user's interrupt
// (Ctrl-C) on its main thread, and may not be called from the run's
// threads.
//
//     parentage::CollectedMessages messages;
//     parentage::Results results;
//     const bool ended = parentage::run_in_background(
//         [&](const std::atomic<bool>& cancel) {
//             parentage::RunOptions o;
//             o.cancel = &cancel;
//             results = parentage::run(settings, messages, o);
//         },
//         [&] { return user_interrupted(); });
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <parentage/messages.h>

namespace parentage {

// A sink that keeps the warnings and the notes of a run, to be shown once
// it is over (the console and progress lines are dropped). Safe from any
// thread.
class CollectedMessages : public MessageSink {
  public:
    void warning(std::string_view text) override {
        const std::lock_guard<std::mutex> guard(lock_);
        warnings_.emplace_back(text);
    }
    void note(std::string_view text) override {
        const std::lock_guard<std::mutex> guard(lock_);
        notes_.emplace_back(text);
    }
    void console(std::string_view, bool) override {}

    std::vector<std::string> warnings() const {
        const std::lock_guard<std::mutex> guard(lock_);
        return warnings_;
    }
    std::vector<std::string> notes() const {
        const std::lock_guard<std::mutex> guard(lock_);
        return notes_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> warnings_, notes_;
};

// Calls job(cancel) on a thread of its own and waits for it, calling
// interrupted() on the calling thread every `period` meanwhile. Once that
// returns true, `cancel` is set (the job gives it to its run as
// RunOptions::cancel: the run stops at the next offspring and writes
// nothing), the job is waited for, and false is returned. True when the
// job ended by itself; an exception it threw is thrown again here, as one
// thrown by interrupted() is, once the job has stopped.
template <typename Job, typename Check>
bool run_in_background(Job job, Check interrupted,
                       std::chrono::milliseconds period = std::chrono::milliseconds(50)) {
    std::atomic<bool> cancel{false};
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            job(static_cast<const std::atomic<bool>&>(cancel));
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard<std::mutex> guard(lock);
        done = true;
        ended.notify_all();
    });
    bool stopped = false;
    try {
        std::unique_lock<std::mutex> l(lock);
        while (!ended.wait_for(l, period, [&] { return done; })) {
            l.unlock();
            const bool stop = interrupted();
            l.lock();
            if (stop) {
                stopped = true;
                break;
            }
        }
    } catch (...) {
        cancel.store(true);
        worker.join();
        throw;
    }
    if (stopped) cancel.store(true);
    worker.join();
    if (stopped) return false;
    if (error) std::rethrow_exception(error);
    return true;
}

} // namespace parentage
