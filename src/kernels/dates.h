// Date compatibility of an offspring with a candidate parent, on the dates
// alone.
#pragma once

#include <parentage/settings.h>

#include "input/individual.h"

namespace parentage {

// The date conditions of test_date for one role, on the dates
// alone: offspring born ob and dead od, candidate born cb and dead cd (-1.0
// when unknown), least parental age a and least time a2 from the birth to
// the parent's death; and the greatest parental age at the birth, max_age (0 or
// less: no limit). Returns 1 when compatible, 0 when not. Inline so that the
// searches can scan a compact table of dates.
inline int dates_compatible(double ob, double od, double cb, double cd, double a, double a2,
                            double max_age) {
    const double unknown_date = -1.0;
    // Each condition needs both of its dates; the differences are compared
    // strictly, so a difference equal to its threshold is accepted.
    if (ob != unknown_date && cd != unknown_date && cd - ob < a2) return 0;
    if (cb != unknown_date && cd != unknown_date && cd - cb < a) return 0;
    if (ob != unknown_date && cb != unknown_date && ob - cb < a) return 0;
    if (cb != unknown_date && od != unknown_date && od - cb < a) return 0;
    // Too old at the birth: needs both births (the offspring's death bounds
    // its birth from above only, which says nothing about the age).
    if (max_age > 0 && ob != unknown_date && cb != unknown_date && ob - cb > max_age) return 0;
    return 1;
}

// The date settings of both roles.
struct DateRules {
    double mother_min_age, mother_min_survival, mother_max_age;
    double father_min_age, father_min_survival, father_max_age;
    explicit DateRules(const Settings& s)
        : mother_min_age(s.mother_min_age), mother_min_survival(s.mother_min_survival),
          mother_max_age(s.mother_max_age), father_min_age(s.father_min_age),
          father_min_survival(s.father_min_survival), father_max_age(s.father_max_age) {}
};

// Whether the dates allow `candidate` as the offspring's parent of sex `sex`
// ('F' mother, 'M' father; any other sex: 1 whatever the dates).
inline int test_date(const Individual& offspring, const Individual& candidate, char sex,
                     const DateRules& r) {
    if (sex == 'F')
        return dates_compatible(offspring.birth, offspring.death, candidate.birth, candidate.death,
                                r.mother_min_age, r.mother_min_survival, r.mother_max_age);
    if (sex == 'M')
        return dates_compatible(offspring.birth, offspring.death, candidate.birth, candidate.death,
                                r.father_min_age, r.father_min_survival, r.father_max_age);
    return 1;
}

} // namespace parentage
