/*
 * Puts the texts of one run through its sink one at a time: warn, note, console and progress take
 * the same lock, so calls from several threads do not overlap in the sink. Warnings and notes are
 * also stored, in the order they took the lock.
 */
#include "common/messages.h"

#include <system_error>

namespace parentage {

// Needs lock_ held by the caller. Once 1000 texts are stored, later ones only raise not_kept_,
// which bounds the memory.
void Messages::keep(bool warning, std::string_view text) {
    if (kept_.size() < kept_limit)
        kept_.push_back({warning, std::string(text)});
    else
        ++not_kept_;
}

void Messages::warn(std::string_view text) {
    warnings_.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> guard(lock_);
    keep(true, text);
    sink_.warning(text);
}

void Messages::note(std::string_view text) {
    const std::lock_guard<std::mutex> guard(lock_);
    keep(false, text);
    sink_.note(text);
}

std::vector<Messages::Kept> Messages::kept() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return kept_;
}

long long Messages::kept_dropped() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return not_kept_;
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
