/*
 * Packs a list of int alleles, with -1 for missing, into 64-bit words: first a dictionary of the
 * distinct values, two to a word, then one small code per entry, where 0 means missing and k + 1
 * means dictionary value k. Encoding tries a one-pass 2-bit form first and falls back to 4 or 8
 * bits, or to plain 32-bit values with no dictionary. Changes to single entries or to the length
 * decode everything and encode it again, so width and dictionary follow the current values.
 */
#include <parentage/genotype.h>

#include <algorithm>
#include <ostream>

namespace parentage {

namespace {
// A value as the low or high half of a word.
std::uint64_t half_word(int v, std::size_t k) {
    // Going through uint32_t stops a negative value from sign-extending over the other half of the
    // word.
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)) << (32 * (k % 2));
}
} // namespace

// A genotype of at most three values (a SNP's), coded in one pass; false
// when it has more, `words` then to be coded again.
bool Genotype::encode_few(const int* v, std::size_t n) {
    int list[3];
    unsigned d = 0;
    // One dictionary word is set aside before the number of values is known; it is dropped or
    // joined by a second at the end.
    words_.assign(1 + (n + 31) / 32, 0);
    std::uint64_t* codes = words_.data() + 1;
    for (std::size_t i = 0; i < n; ++i) {
        const int x = v[i];
        unsigned code;
        if (x == -1)
            continue;
        else if (d > 0 && x == list[0])
            code = 1;
        else if (d > 1 && x == list[1])
            code = 2;
        else if (d > 2 && x == list[2])
            code = 3;
        else if (d < 3) {
            list[d++] = x;
            code = d;
        } else
            return false;
        // Entry 33, for example, lands in word 1, bits 2 and 3. Missing entries were skipped and
        // stay 0.
        codes[i / 32] |= static_cast<std::uint64_t>(code) << (2 * (i % 32));
    }
    bits_ = 2;
    distinct_ = static_cast<std::uint16_t>(d);
    // The list's words: none, one, or two for three values.
    if (d == 0) {
        words_.erase(words_.begin());
        return true;
    }
    words_[0] = half_word(list[0], 0) | (d > 1 ? half_word(list[1], 1) : 0);
    // Inserting moves the codes up one word and may reallocate, so it has to come after the last
    // write through `codes`.
    if (d == 3) words_.insert(words_.begin() + 1, half_word(list[2], 0));
    return true;
}

void Genotype::encode(const int* v, std::size_t n) {
    size_ = static_cast<std::uint32_t>(n);
    if (encode_few(v, n)) return;
    // The distinct values in order of first appearance, found through a
    // small open-addressed table; past 255 of them the values are kept as
    // they are.
    constexpr std::size_t slots = 512;
    int keys[slots];
    std::int16_t found[slots];
    std::fill(found, found + slots, std::int16_t{-1});
    int list[255];
    std::size_t d = 0;
    thread_local std::vector<std::uint8_t> code_of;
    code_of.assign(n, 0);
    bool many = false;
    for (std::size_t i = 0; i < n && !many; ++i) {
        const int x = v[i];
        if (x == -1) continue;
        // The top 9 bits of the 32-bit product give a slot from 0 to 511. At most 255 slots fill,
        // so probing ends.
        std::size_t slot = (static_cast<std::uint32_t>(x) * 2654435761u) >> 23;
        while (found[slot] >= 0 && keys[slot] != x) slot = (slot + 1) & (slots - 1);
        if (found[slot] < 0) {
            // Codes 1 to 255 use up a byte beside 0 for missing, so a 256th distinct value forces
            // the plain form.
            if (d == 255) {
                many = true;
                break;
            }
            keys[slot] = x;
            found[slot] = static_cast<std::int16_t>(d);
            list[d++] = x;
        }
        code_of[i] = static_cast<std::uint8_t>(found[slot] + 1);
    }
    words_.clear();
    if (many) {
        bits_ = 32;
        distinct_ = 0;
        words_.assign((n + 1) / 2, 0);
        // Here -1 is stored as itself, since there are no codes.
        for (std::size_t i = 0; i < n; ++i) words_[i / 2] |= half_word(v[i], i);
        return;
    }
    // The width must hold d + 1 codes: 15 values fit in 4 bits, 16 need 8.
    bits_ = d <= 3 ? 2 : d <= 15 ? 4 : 8;
    distinct_ = static_cast<std::uint16_t>(d);
    const std::size_t head = dictionary_words();
    const std::size_t per_word = 64 / bits_;
    words_.assign(head + (n + per_word - 1) / per_word, 0);
    for (std::size_t k = 0; k < d; ++k) words_[k / 2] |= half_word(list[k], k);
    std::uint64_t* codes = words_.data() + head;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t bit = i * bits_;
        codes[bit / 64] |= static_cast<std::uint64_t>(code_of[i]) << (bit % 64);
    }
}

void Genotype::copy_to(int* out) const {
    if (bits_ == 32) {
        for (std::size_t i = 0; i < size_; ++i) out[i] = value_word(i);
        return;
    }
    int table[256];
    table[0] = -1;
    for (unsigned k = 0; k < distinct_; ++k) table[k + 1] = dictionary_value(k);
    const std::uint64_t* codes = words_.data() + dictionary_words();
    const unsigned b = bits_;
    const std::uint64_t mask = (std::uint64_t{1} << b) - 1;
    const std::size_t per_word = 64 / b;
    std::size_t i = 0;
    for (std::size_t w = 0; i < size_; ++w) {
        std::uint64_t x = codes[w];
        // The last word may be only partly filled, so the count also stops at size_.
        const std::size_t stop = std::min<std::size_t>(size_, i + per_word);
        for (; i < stop; ++i, x >>= b) out[i] = table[x & mask];
    }
}

void Genotype::assign(std::size_t count, int value) {
    if (value == -1) {
        // Gives the same state as encoding all -1, without building the list.
        size_ = static_cast<std::uint32_t>(count);
        bits_ = 2;
        distinct_ = 0;
        words_.assign((count + 31) / 32, 0);
        return;
    }
    const std::vector<int> v(count, value);
    encode(v.data(), v.size());
}

void Genotype::set(std::size_t i, int value) {
    // A new value can change the dictionary and the code width, so one entry costs a full recode;
    // `i` must be below the size.
    std::vector<int> v = values();
    v[i] = value;
    encode(v.data(), v.size());
}

void Genotype::resize(std::size_t count) {
    if (count == size_) return;
    std::vector<int> v = values();
    // Added entries are missing; values cut off also leave the dictionary.
    v.resize(count, -1);
    encode(v.data(), v.size());
}

bool operator==(const Genotype& a, const std::vector<int>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

std::ostream& operator<<(std::ostream& os, const Genotype& g) {
    for (std::size_t i = 0; i < g.size(); ++i) os << (i > 0 ? " " : "") << g[i];
    return os;
}

} // namespace parentage
