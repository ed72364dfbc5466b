// How far a search has got: one line (offspring done of the total, pairs so
// far, time elapsed and an estimate of the time left), given to the run's
// messages a few times a second and erased when the search ends. Only when
// the run was asked to show it, so that logs and piped output never hold
// it.
#pragma once

#include <chrono>

#include "common/messages.h"

namespace parentage {

class Progress {
  public:
    // A search over `total` offspring; nothing is drawn unless `shown`.
    Progress(long long total, Messages& messages, bool shown);
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` offspring done, `pairs` pairs found so far. Meant to be called
    // after every offspring, from one thread: it costs a test when nothing is
    // drawn, a clock reading otherwise.
    void advance(long long done, long long pairs) {
        if (shown_) advance_(done, pairs);
    }
    // Erases the line (again: nothing).
    void finish();

  private:
    using Clock = std::chrono::steady_clock;
    void advance_(long long done, long long pairs);

    Messages& messages_;
    bool shown_;
    long long total_;
    Clock::time_point begin_;
    Clock::time_point last_{};
    bool drawn_ = false;
};

} // namespace parentage
