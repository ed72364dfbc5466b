/*
 * Turns the counts of a search into one progress line, redrawn at most every 250 ms. The steady
 * clock gives both the elapsed time and the pause between drawings, so a change of the system's
 * date affects neither.
 */
#include "common/progress.h"

#include <cstdio>
#include <string>

namespace parentage {

namespace {
// Lines are redrawn at most this often.
constexpr std::chrono::milliseconds interval{250};

// A duration in whole seconds as m:ss, or h:mm:ss from an hour on.
std::string format_duration(double seconds) {
    // Rounded before the choice of form, so 3599.6 s gives 1:00:00, not 59:60; a negative time
    // gives 0:00.
    const long long s = seconds > 0 ? static_cast<long long>(seconds + 0.5) : 0;
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}
} // namespace

Progress::Progress(long long total, Messages& messages, bool shown)
    : messages_(messages), shown_(shown), total_(total), begin_(Clock::now()) {}

void Progress::advance_(long long done, long long pairs) {
    const Clock::time_point t = Clock::now();
    if (drawn_ && t - last_ < interval) return;
    last_ = t;
    drawn_ = true;
    const double elapsed = std::chrono::duration<double>(t - begin_).count();
    std::string line = "parentage: " + std::to_string(done) + " of " + std::to_string(total_) +
                       " offspring, " + std::to_string(pairs) + " pairs, " +
                       format_duration(elapsed) + " elapsed";
    // Assumes a constant pace: 25 of 100 done in 10 s leaves 10 * 75 / 25 = 30 s. Testing done > 0
    // avoids a division by zero.
    if (done > 0 && done < total_)
        line += ", about " +
                format_duration(elapsed * static_cast<double>(total_ - done) /
                                static_cast<double>(done)) +
                " left";
    messages_.progress(line);
}

void Progress::finish() {
    if (!drawn_) return;
    messages_.progress("");
    drawn_ = false;
}

} // namespace parentage
