// Likelihoods that keep their digits at any scale: the likelihood of a
// genotype over a thousand loci is far below the smallest double.
#pragma once

#include <algorithm>
#include <cmath>

namespace parentage {

// A non-negative likelihood of any size, m x 2^e. The likelihood of a
// genotype over a thousand loci is far below the smallest double; kept
// plainly it becomes 0 and its candidates vanish from the results. Here m
// stays within [2^-500, 2^500] (brought back by exact powers of two when it
// leaves it), far inside the normal range of doubles, so no operation can
// overflow or underflow m: while the plain double computation stays in the
// normal range too, every operation gives its value bit for bit (and e is
// 0 while it stays within [2^-500, 2^500]); beyond, it goes on where the
// plain one would have lost every digit.
class Likelihood {
  public:
    Likelihood() = default; // 0
    explicit Likelihood(double x) { *this = Likelihood(1.0, 0) * x; }

    // As a double: the value itself while it is in range, else 0.
    double value() const {
        if (e_ == 0) return m_;
        return std::ldexp(m_, static_cast<int>(std::clamp<long long>(e_, -100000, 100000)));
    }
    bool is_zero() const { return m_ == 0.0; }
    // log10 of the value at any scale; -inf for 0.
    double log10() const {
        if (m_ == 0.0) return -HUGE_VAL;
        return std::log10(m_) + static_cast<double>(e_) * 0.30102999566398119521;
    }

    friend Likelihood operator*(Likelihood a, double x) {
        if (x >= 0x1p-500 && x <= 0x1p500) {
            a.m_ *= x;
        } else { // x = xm 2^xe, xm in [0.5, 1)
            int xe = 0;
            a.m_ *= std::frexp(x, &xe);
            a.e_ += xe;
        }
        a.normalize();
        return a;
    }
    friend Likelihood operator/(Likelihood a, const Likelihood& b) {
        a.m_ /= b.m_;
        a.e_ -= b.e_;
        a.normalize();
        return a;
    }
    friend Likelihood operator+(Likelihood a, Likelihood b) {
        if (b.m_ == 0.0) return a;
        if (a.m_ == 0.0) return b;
        if (a.e_ < b.e_) std::swap(a, b);
        // b at a's scale; where that leaves the normal range, b is below
        // 2^-522 times a and adds nothing.
        const long long d = b.e_ - a.e_;
        a.m_ += d == 0 ? b.m_ : d < -1100 ? 0.0 : std::ldexp(b.m_, static_cast<int>(d));
        a.normalize();
        return a;
    }
    Likelihood& operator+=(const Likelihood& b) { return *this = *this + b; }

    // 1 * x[0] * x[1] * ... * x[n - 1], multiplied from the left: the value
    // of that many operator* (for factors that are not negative). Runs of
    // factors within [2^-60, 2^60] are multiplied as plain doubles and the
    // scale is brought back after each run of eight: from m in [2^-500,
    // 2^500] the partial products stay far inside the normal range, where a
    // rounding does not depend on the scale, so every product rounds as in
    // operator*.
    // The same step by step, for kernels that form several products side by
    // side: `multiply_in_range` with factors within [2^-60, 2^60], and `rescale`
    // after at most eight of them.
    void multiply_in_range(double x) { m_ *= x; }
    void rescale() { normalize(); }

    static Likelihood product(const double* x, int n) {
        Likelihood p(1.0, 0);
        for (int k = 0; k < n;) {
            const int end = std::min(n, k + 8);
            bool in_range = true;
            for (int t = k; t < end; ++t) in_range = in_range && x[t] >= 0x1p-60 && x[t] <= 0x1p60;
            if (in_range) {
                for (int t = k; t < end; ++t) p.m_ *= x[t];
                p.normalize();
                k = end;
            } else {
                p = p * x[k];
                ++k;
            }
        }
        return p;
    }

  private:
    Likelihood(double m, long long e) : m_(m), e_(e) {}
    void normalize() {
        if (m_ == 0.0) {
            e_ = 0;
        } else if (!(m_ >= 0x1p-500 && m_ <= 0x1p500) && std::isfinite(m_)) {
            int k = 0;
            m_ = std::frexp(m_, &k);
            e_ += k;
        }
    }

    double m_ = 0.0;
    long long e_ = 0;
};

} // namespace parentage
