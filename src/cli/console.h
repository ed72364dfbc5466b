// The command line's message sink: warnings and notes on standard error,
// flushed at once so that they keep their place beside the console lines;
// the console lines on standard output; the progress line drawn in place on
// standard error (carriage return, the text cut to the terminal's width,
// erase to the end of the line), erased before any other message. Into a
// file or a pipe (--progress without a terminal), the progress is a plain
// line now and then instead, with no control character.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include <parentage/messages.h>

namespace parentage {

class ConsoleSink : public MessageSink {
  public:
    ConsoleSink();
    void warning(std::string_view text) override;
    void note(std::string_view text) override;
    void console(std::string_view text, bool flush) override;
    void progress(std::string_view line) override;

  private:
    bool progress_shown_ = false;
    std::size_t width_; // the terminal's width, less one
    bool terminal_;     // standard error is a terminal
    std::chrono::steady_clock::time_point last_line_{};
    bool line_written_ = false;
};

} // namespace parentage
