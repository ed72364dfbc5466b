/*
 * Turns a "K/N" text into a checked tranche, from which bloc computes a half-open range of
 * positions; nom_tranche and nom_marque derive file names by text alone, without touching the
 * disk.
 */
#include "shards.h"

#include <charconv>
#include <limits>

namespace {
// A whole number of digits alone, at least 1, that fits an int.
std::optional<int> entier_positif(std::string_view s) {
    // Ten characters are enough for the largest int and keep the conversion below from
    // overflowing; leading zeros count, so "007" gives 7 but eleven digits are refused.
    if (s.empty() || s.size() > 10) return std::nullopt;
    for (const char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    long long v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    if (v < 1 || v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(v);
}
} // namespace

std::optional<tranche> lire_tranche(std::string_view texte) {
    const std::size_t barre = texte.find('/');
    if (barre == std::string_view::npos) return std::nullopt;
    const std::optional<int> k = entier_positif(texte.substr(0, barre));
    // A second slash stays in this half and fails the digit test; a final slash leaves it empty,
    // refused too.
    const std::optional<int> n = entier_positif(texte.substr(barre + 1));
    if (!k || !n || *k > *n) return std::nullopt;
    return tranche{*k, *n};
}

Bounds bloc(tranche t, int total) {
    const long long q = total / t.n, r = total % t.n;
    const long long k = t.k - 1;
    // With total below t.n, q is 0 and the last blocks are empty: 2 over 3 gives [0, 1), [1, 2),
    // [2, 2).
    const long long begin = k * q + (k < r ? k : r);
    const long long size = q + (k < r ? 1 : 0);
    return {static_cast<int>(begin), static_cast<int>(begin + size)};
}

std::string nom_tranche(const std::string& nom, int k) {
    const std::size_t barre = nom.find_last_of('/');
    const std::size_t debut_fichier = barre == std::string::npos ? 0 : barre + 1;
    const std::size_t point = nom.find_last_of('.');
    std::string suffixe(1, '.'); // ("." + ... trips a false -Wrestrict in GCC 12)
    suffixe += std::to_string(k);
    if (point == std::string::npos || point <= debut_fichier) return nom + suffixe;
    return nom.substr(0, point) + suffixe + nom.substr(point);
}

// The ending follows any extension: pair.3.txt gives pair.3.txt.done.
std::string nom_marque(const std::string& pair) {
    return pair + ".done";
}
