// Date compatibility of an offspring with a candidate parent, on the dates
// alone.
#pragma once

// The date conditions of individu::test_date for one role, on the dates
// alone: offspring born ob and dead od, candidate born cb and dead cd (-1.0
// when unknown), least parental age a and least time a2 from the birth to
// the parent's death; and the greatest parental age at the birth, amax (0 or
// less: no limit). Returns 1 when compatible, 0 when not. Inline so that the
// searches can scan a compact table of dates.
inline int dates_compatibles(double ob, double od, double cb, double cd, double a, double a2,
                             double amax) {
    const double inconnue = -1.0;
    // Each condition needs both of its dates; the differences are compared
    // strictly, so a difference equal to its threshold is accepted.
    if (ob != inconnue && cd != inconnue && cd - ob < a2) return 0;
    if (cb != inconnue && cd != inconnue && cd - cb < a) return 0;
    if (ob != inconnue && cb != inconnue && ob - cb < a) return 0;
    if (cb != inconnue && od != inconnue && od - cb < a) return 0;
    // Too old at the birth: needs both births (the offspring's death bounds
    // its birth from above only, which says nothing about the age).
    if (amax > 0 && ob != inconnue && cb != inconnue && ob - cb > amax) return 0;
    return 1;
}
