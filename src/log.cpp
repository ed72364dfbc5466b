#include "log.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <system_error>

namespace {
std::mutex verrou;
std::atomic<long long> compte{0};
} // namespace

void avertir(const std::string& texte) {
    compte.fetch_add(1, std::memory_order_relaxed);
    signaler(texte);
}

void signaler(const std::string& texte) {
    const std::lock_guard<std::mutex> garde(verrou);
    std::cerr << texte << std::flush;
}

long long avertissements() {
    return compte.load(std::memory_order_relaxed);
}

std::string avec_raison(const std::string& texte, int err) {
    return texte + ": " + std::generic_category().message(err);
}
