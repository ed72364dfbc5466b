#include "common/messages.h"

#include <system_error>

namespace parentage {

void Messages::warn(std::string_view text) {
    warnings_.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> guard(lock_);
    sink_.warning(text);
}

void Messages::note(std::string_view text) {
    const std::lock_guard<std::mutex> guard(lock_);
    sink_.note(text);
}

void Messages::console(std::string_view text, bool flush) {
    const std::lock_guard<std::mutex> guard(lock_);
    sink_.console(text, flush);
}

void Messages::progress(std::string_view line) {
    const std::lock_guard<std::mutex> guard(lock_);
    sink_.progress(line);
}

std::string with_reason(const std::string& text, int err) {
    return text + ": " + std::generic_category().message(err);
}

} // namespace parentage
