#include "common/messages.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <system_error>

namespace parentage {

namespace {
std::mutex lock;
std::atomic<long long> count{0};
bool status_shown = false; // under verrou

// Back to the start of the line, and the line cleared.
constexpr const char* erase = "\r\x1b[K";
} // namespace

void warn(const std::string& text) {
    count.fetch_add(1, std::memory_order_relaxed);
    tell(text);
}

void tell(const std::string& text) {
    const std::lock_guard<std::mutex> guard(lock);
    if (status_shown) std::cerr << erase;
    status_shown = false;
    std::cerr << text << std::flush;
}

void draw_status(const std::string& line) {
    const std::lock_guard<std::mutex> guard(lock);
    if (line.empty() && !status_shown) return;
    std::cerr << erase << line << std::flush;
    status_shown = !line.empty();
}

long long warning_count() {
    return count.load(std::memory_order_relaxed);
}

std::string with_reason(const std::string& text, int err) {
    return text + ": " + std::generic_category().message(err);
}

} // namespace parentage
