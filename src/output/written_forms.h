// The written form of every individual in the result files (identifier
// right-aligned in 8 characters, dates when the table has those columns,
// other columns, each followed by a TAB), side by side in population order
// (the searches list candidates in that order, so the lines read them in
// turn), with room after the last so that a copy may move 16 bytes at a
// time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <parentage/settings.h>

#include <parentage/results.h>

#include "input/individual.h"
#include "population/population.h"

namespace parentage {

class WrittenForms {
  public:
    // The forms of the first `n` individuals of `pop`, made on `threads`
    // threads.
    WrittenForms(const Settings& settings, const std::vector<Individual>& pop, int n, int threads);
    std::string_view form(int i) const {
        const std::size_t d = begin_[static_cast<std::size_t>(i)];
        return {text_.data() + d, begin_[static_cast<std::size_t>(i) + 1] - d};
    }
    static constexpr std::size_t margin = 16;

  private:
    std::string text_;
    std::vector<std::size_t> begin_; // n + 1 offsets
};

// What the result lines read besides the results themselves: the
// population's written forms and identifiers, the lookup of declared
// parents, and the settings that shape the lines.
struct LineContext {
    const Settings& settings;
    const std::vector<Individual>& pop;
    int n;           // individuals
    int nb01;        // females and males (the rest are of unknown sex)
    bool likelihood; // the likelihood search: probabilities in the lines
    const IdLookup& lookup;
    const WrittenForms& forms;
    bool simulated; // the simulation set the assignments' levels

    // Position of the declared parent `name` in the population, or n when
    // there is none (the literal "NA", or an identifier that matches nobody).
    int declared_parent(const std::string& name) const { return name == "NA" ? n : lookup(name); }
};

} // namespace parentage
