/*
 * Writes messages and a rewritable status line to standard error under one mutex, and counts the
 * warnings. A message first clears a status line still on show, which then stays away until etat
 * is called again.
 */
#include "log.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <system_error>

namespace {
std::mutex verrou;
std::atomic<long long> count{0};
bool etat_visible = false; // under verrou

// Back to the start of the line, and the line cleared.
constexpr const char* effacer = "\r\x1b[K";
} // namespace

void warn(const std::string& texte) {
    count.fetch_add(1, std::memory_order_relaxed);
    signaler(texte);
}

void signaler(const std::string& texte) {
    const std::lock_guard<std::mutex> garde(verrou);
    if (etat_visible) std::cerr << effacer;
    etat_visible = false;
    std::cerr << texte << std::flush;
}

void etat(const std::string& line) {
    const std::lock_guard<std::mutex> garde(verrou);
    // Clearing a status that is not on show writes nothing, not even the escape sequence.
    if (line.empty() && !etat_visible) return;
    std::cerr << effacer << line << std::flush;
    etat_visible = !line.empty();
}

long long avertissements() {
    return count.load(std::memory_order_relaxed);
}

std::string avec_raison(const std::string& texte, int err) {
    return texte + ": " + std::generic_category().message(err);
}
