#include "common/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/messages.h"

namespace parentage {

namespace {
bool active = false;

// Lines are redrawn at most this often.
constexpr std::chrono::milliseconds interval{250};

// A duration in whole seconds as m:ss, or h:mm:ss from an hour on.
std::string format_duration(double seconds_) {
    const long long s = seconds_ > 0 ? static_cast<long long>(seconds_ + 0.5) : 0;
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}
} // namespace

void enable_progress(bool yes) {
    active = yes;
}

Progress::Progress(long long total) : active_(active), total_(total), begin_(Clock::now()) {
    // A line longer than the terminal would wrap, and the carriage return
    // would then redraw only its last part: it is cut to the width.
    winsize w{};
    if (active_ && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 1)
        width_ = static_cast<std::size_t>(w.ws_col) - 1;
}

void Progress::advance_(long long done, long long pairs) {
    const Clock::time_point t = Clock::now();
    if (drawn_ && t - last_ < interval) return;
    last_ = t;
    drawn_ = true;
    const double elapsed = std::chrono::duration<double>(t - begin_).count();
    std::string line = "parentage: " + std::to_string(done) + " of " + std::to_string(total_) +
                       " offspring, " + std::to_string(pairs) + " pairs, " +
                       format_duration(elapsed) + " elapsed";
    if (done > 0 && done < total_)
        line += ", about " +
                format_duration(elapsed * static_cast<double>(total_ - done) /
                                static_cast<double>(done)) +
                " left";
    if (line.size() > width_) line.resize(width_);
    draw_status(line);
}

void Progress::finish() {
    if (!drawn_) return;
    draw_status("");
    drawn_ = false;
}

} // namespace parentage
