// The messages of one run, through the sink its caller gave: warnings are
// counted, so that the end of a run can say how many there were, and every
// call is made one at a time whatever thread it comes from. The texts are
// written as given, line ends included.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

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

  private:
    MessageSink& sink_;
    std::mutex lock_;
    std::atomic<long long> warnings_{0};
};

// "text: reason", with the system's reason for the error number `err`.
std::string with_reason(const std::string& text, int err);

} // namespace parentage
