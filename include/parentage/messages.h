// Where a run's messages go. The library writes nothing to a stream of its
// own: every line the command line shows goes through the sink its caller
// gives, which may run on any of the run's threads (one call at a time).
#pragma once

#include <string_view>

namespace parentage {

class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // A problem the run went on with (counted in the run summary); the
    // command line writes it on standard error.
    virtual void warning(std::string_view text) = 0;
    // Any other message for standard error: a note, a count the survey
    // found, the reason a run stops.
    virtual void note(std::string_view text) = 0;
    // The console lines the command line writes on standard output (the
    // population counts, one line per pair, "completed"). `flush`: the text
    // ends a step of the run and should be seen now.
    virtual void console(std::string_view text, bool flush) = 0;
    // The one line telling how far the search has got, drawn in place of
    // the previous one; an empty line erases it. Only called when the run
    // was asked to show its progress.
    virtual void progress(std::string_view) {}
};

// A sink that drops everything.
class NullSink : public MessageSink {
  public:
    void warning(std::string_view) override {}
    void note(std::string_view) override {}
    void console(std::string_view, bool) override {}
};

} // namespace parentage
