// How far the searches have got: one line on standard error, drawn in place
// a few times a second (offspring done of the total, pairs so far, time
// elapsed and an estimate of the time left) and erased when the search ends.
// It is drawn only when the command line or a terminal asks for it, so that
// logs and piped output never hold it.
#pragma once

#include <chrono>
#include <cstddef>

// Whether the lines are drawn at all; off until the command line turns it on.
void activer_progression(bool oui);

class progression {
  public:
    // A search over `total` offspring.
    explicit progression(long long total);
    ~progression() { finish(); }
    progression(const progression&) = delete;
    progression& operator=(const progression&) = delete;

    // `faits` offspring done, `paires` pairs found so far. Meant to be called
    // after every offspring, from one thread: it costs a test when nothing is
    // drawn, a clock reading otherwise.
    void advance(long long faits, long long pairs) {
        if (actif_) avancer_(faits, pairs);
    }
    // Erases the line (again: nothing).
    void finish();

  private:
    using horloge = std::chrono::steady_clock;
    void avancer_(long long faits, long long pairs);

    bool actif_;
    long long total_;
    horloge::time_point debut_;
    horloge::time_point dernier_{};
    bool dessine_ = false;
    std::size_t width_ = static_cast<std::size_t>(-1); // the terminal's width, less one
};
