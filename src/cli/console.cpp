#include "cli/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>

namespace parentage {

namespace {
// Back to the start of the line, and the line cleared.
constexpr std::string_view erase = "\r\x1b[K";
} // namespace

ConsoleSink::ConsoleSink()
    : width_(static_cast<std::size_t>(-1)), terminal_(::isatty(STDERR_FILENO) == 1) {
    // A line longer than the terminal would wrap, and the carriage return
    // would then redraw only its last part: it is cut to the width.
    winsize w{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 1)
        width_ = static_cast<std::size_t>(w.ws_col) - 1;
}

void ConsoleSink::warning(std::string_view text) {
    note(text);
}

void ConsoleSink::note(std::string_view text) {
    if (progress_shown_) std::cerr << erase;
    progress_shown_ = false;
    std::cerr << text << std::flush;
}

void ConsoleSink::console(std::string_view text, bool flush) {
    std::cout << text;
    if (flush) std::cout.flush();
}

void ConsoleSink::progress(std::string_view line) {
    if (!terminal_) {
        // A log file gets a line every ten seconds, the first at once.
        const auto now = std::chrono::steady_clock::now();
        if (line.empty() || (line_written_ && now - last_line_ < std::chrono::seconds(10))) return;
        last_line_ = now;
        line_written_ = true;
        std::cerr << line << '\n' << std::flush;
        return;
    }
    if (line.empty() && !progress_shown_) return;
    std::cerr << erase << line.substr(0, width_) << std::flush;
    progress_shown_ = !line.empty();
}

} // namespace parentage
