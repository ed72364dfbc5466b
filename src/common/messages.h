// The messages of one run, through the sink its caller gave: warnings are
// counted, so that the end of a run can say how many there were, and every
// call is made one at a time whatever thread it comes from. The texts are
// written as given, line ends included.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <parentage/messages.h>

namespace parentage {

class Messages {
  public:
    explicit Messages(MessageSink& sink) : sink_(sink) {}
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;

    // A warning: a problem the run went on with.
    void warn(std::string_view text);
    // A message for standard error that is not a warning (a note, a count,
    // the reason a run stops).
    void note(std::string_view text);
    // Console text (standard output); `flush` as MessageSink::console.
    void console(std::string_view text, bool flush = false);
    // The progress line; empty: erase it.
    void progress(std::string_view line);
    // The warnings given so far.
    long long warnings() const { return warnings_.load(std::memory_order_relaxed); }

    // The warnings and notes given so far, in order, for the log and the
    // report (the console lines and the progress line are not kept). At
    // most `kept_limit` of them are kept; the others are counted.
    struct Kept {
        bool warning;
        std::string text;
    };
    std::vector<Kept> kept() const;
    long long kept_dropped() const;
    static constexpr std::size_t kept_limit = 1000;

  private:
    void keep(bool warning, std::string_view text);
    MessageSink& sink_;
    mutable std::mutex lock_;
    std::atomic<long long> warnings_{0};
    std::vector<Kept> kept_;
    long long not_kept_ = 0;
};

// "text: reason", with the system's reason for the error number `err`.
std::string with_reason(const std::string& text, int err);

} // namespace parentage
