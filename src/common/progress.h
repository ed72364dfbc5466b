// How far the searches have got: one line on standard error, drawn in place
// a few times a second (offspring done of the total, pairs so far, time
// elapsed and an estimate of the time left) and erased when the search ends.
// It is drawn only when the command line or a terminal asks for it, so that
// logs and piped output never hold it.
#pragma once

#include <chrono>
#include <cstddef>

namespace parentage {

// Whether the lines are drawn at all; off until the command line turns it on.
void enable_progress(bool yes);

class Progress {
  public:
    // A search over `total` offspring.
    explicit Progress(long long total);
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `faits` offspring done, `paires` pairs found so far. Meant to be called
    // after every offspring, from one thread: it costs a test when nothing is
    // drawn, a clock reading otherwise.
    void advance(long long done, long long pairs) {
        if (active_) advance_(done, pairs);
    }
    // Erases the line (again: nothing).
    void finish();

  private:
    using Clock = std::chrono::steady_clock;
    void advance_(long long done, long long pairs);

    bool active_;
    long long total_;
    Clock::time_point begin_;
    Clock::time_point last_{};
    bool drawn_ = false;
    std::size_t width_ = static_cast<std::size_t>(-1); // the terminal's width, less one
};

} // namespace parentage
