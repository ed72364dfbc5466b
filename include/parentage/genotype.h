// The alleles of one individual, two per locus, -1 for a missing allele,
// held compactly: each allele is a code into the individual's own list of
// the distinct values it has, in as few bits as that list needs (2 bits
// for up to 3 values, as a SNP genotype has, 4 bits for up to 15, 8 bits
// for up to 255; beyond that the values themselves). 500 SNPs take about
// 260 bytes where a vector of ints takes 4,000.
//
// It reads as a std::vector<int> of the alleles: size(), operator[],
// begin()/end(), comparison with a vector, and conversion to one. A write
// (set(), or assigning through operator[]) codes the whole genotype again:
// fill a vector and assign it at once where many alleles change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <vector>

namespace parentage {

class Genotype {
  public:
    Genotype() = default;
    Genotype(std::size_t count, int value) { assign(count, value); }
    Genotype(const std::vector<int>& alleles) { encode(alleles.data(), alleles.size()); }
    Genotype(std::initializer_list<int> alleles) { encode(alleles.begin(), alleles.size()); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Allele i (0 <= i < size()).
    int operator[](std::size_t i) const {
        if (bits_ == 32) return value_word(i);
        const std::size_t bit = i * bits_;
        const unsigned code =
            static_cast<unsigned>(words_[dictionary_words() + bit / 64] >> (bit % 64)) &
            ((1u << bits_) - 1);
        return code == 0 ? -1 : dictionary_value(code - 1);
    }

    // Allele i, for a write: `g[i] = v` is g.set(i, v).
    class Reference {
      public:
        Reference(Genotype& g, std::size_t i) : g_(g), i_(i) {}
        operator int() const { return static_cast<const Genotype&>(g_)[i_]; }
        Reference& operator=(int value) {
            g_.set(i_, value);
            return *this;
        }
        Reference& operator=(const Reference& r) { return *this = static_cast<int>(r); }

      private:
        Genotype& g_;
        std::size_t i_;
    };
    Reference operator[](std::size_t i) { return Reference(*this, i); }

    void set(std::size_t i, int value);
    void assign(std::size_t count, int value);
    template <typename It> void assign(It first, It last) {
        const std::vector<int> v(first, last);
        encode(v.data(), v.size());
    }
    // Keeps the first `count` alleles; alleles added are missing.
    void resize(std::size_t count);

    // The alleles, into out[0..size()).
    void copy_to(int* out) const;
    // The alleles, into `out` (resized to size()).
    void values(std::vector<int>& out) const {
        out.resize(size_);
        copy_to(out.data());
    }
    std::vector<int> values() const {
        std::vector<int> v;
        values(v);
        return v;
    }
    operator std::vector<int>() const { return values(); }

    // Bits per allele (2, 4, 8, or 32 where the values are kept as they are).
    int bits_per_allele() const { return bits_; }

    class const_iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = int;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = int;
        const_iterator() = default;
        const_iterator(const Genotype* g, std::size_t i) : g_(g), i_(i) {}
        int operator*() const { return (*g_)[i_]; }
        int operator[](difference_type d) const {
            return (*g_)[static_cast<std::size_t>(static_cast<difference_type>(i_) + d)];
        }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator t = *this;
            ++i_;
            return t;
        }
        const_iterator& operator--() {
            --i_;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator t = *this;
            --i_;
            return t;
        }
        const_iterator& operator+=(difference_type d) {
            i_ = static_cast<std::size_t>(static_cast<difference_type>(i_) + d);
            return *this;
        }
        const_iterator& operator-=(difference_type d) { return *this += -d; }
        friend const_iterator operator+(const_iterator a, difference_type d) { return a += d; }
        friend const_iterator operator+(difference_type d, const_iterator a) { return a += d; }
        friend const_iterator operator-(const_iterator a, difference_type d) { return a -= d; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.i_ == b.i_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.i_ <=> b.i_;
        }

      private:
        const Genotype* g_ = nullptr;
        std::size_t i_ = 0;
    };
    using iterator = const_iterator;
    using value_type = int;
    using size_type = std::size_t;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    // The coding is a function of the alleles alone: equal alleles, equal
    // words.
    friend bool operator==(const Genotype& a, const Genotype& b) {
        return a.size_ == b.size_ && a.bits_ == b.bits_ && a.distinct_ == b.distinct_ &&
               a.words_ == b.words_;
    }
    friend bool operator==(const Genotype& a, const std::vector<int>& b);

  private:
    void encode(const int* v, std::size_t n);
    bool encode_few(const int* v, std::size_t n);
    std::size_t dictionary_words() const { return (distinct_ + 1u) / 2; }
    int dictionary_value(unsigned k) const { return value_word(k); }
    // The k-th 32-bit value of the words (of the list of values, or of the
    // values themselves when bits_ is 32).
    int value_word(std::size_t k) const {
        const std::uint32_t half = static_cast<std::uint32_t>(words_[k / 2] >> (32 * (k % 2)));
        return static_cast<int>(half);
    }

    // The list of distinct values (two a word), then the codes; code 0 is a
    // missing allele, code k + 1 the list's value k.
    std::vector<std::uint64_t> words_;
    std::uint32_t size_ = 0;
    std::uint16_t distinct_ = 0;
    std::uint8_t bits_ = 2;
};

// The alleles, space-separated.
std::ostream& operator<<(std::ostream& os, const Genotype& g);

} // namespace parentage
