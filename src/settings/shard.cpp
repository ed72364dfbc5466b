/*
 * Parses a job's share of a run, written as "2/3", and works out from it the range of offspring to
 * score and the names of the job's files. Division in block relies on n being at least 1, which
 * parse_shard ensures.
 */
#include "settings/shard.h"

#include <charconv>
#include <limits>

namespace parentage {

namespace {
// A whole number of digits alone, at least 1, that fits an int.
std::optional<int> positive_number(std::string_view s) {
    if (s.empty() || s.size() > 10) return std::nullopt;
    for (const char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    long long v = 0;
    // At most ten digits get here, so the value fits a long long and the conversion cannot
    // overflow; the int limit is tested next.
    std::from_chars(s.data(), s.data() + s.size(), v);
    if (v < 1 || v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(v);
}
} // namespace

std::optional<Shard> parse_shard(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::optional<int> k = positive_number(text.substr(0, slash));
    const std::optional<int> n = positive_number(text.substr(slash + 1));
    if (!k || !n || *k > *n) return std::nullopt;
    return Shard{*k, *n};
}

Bounds block(Shard t, int total) {
    const long long q = total / t.n, r = total % t.n;
    const long long k = t.k - 1;
    // Earlier blocks hold k * q offspring plus one for each longer block: 10 offspring in 3 blocks
    // give [0, 4), [4, 7) and [7, 10).
    const long long begin = k * q + (k < r ? k : r);
    const long long size = q + (k < r ? 1 : 0);
    return {static_cast<int>(begin), static_cast<int>(begin + size)};
}

std::string shard_name(const std::string& name, int k) {
    const std::size_t slash = name.find_last_of('/');
    const std::size_t file_start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.find_last_of('.');
    std::string suffix(1, '.'); // ("." + ... trips a false -Wrestrict in GCC 12)
    suffix += std::to_string(k);
    // A dot in a folder name (res.d/pair) comes before file_start, so the suffix goes at the end.
    if (dot == std::string::npos || dot <= file_start) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

std::string mark_name(const std::string& pair) {
    return pair + ".done";
}

} // namespace parentage
