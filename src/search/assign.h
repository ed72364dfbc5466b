// The assignment of one offspring, made from its result: the parents a lab
// would publish, how sure the likelihoods are of them, and how each
// assigned parent fares against the relatives that could stand in its
// place.
#pragma once

#include <string>

#include <parentage/results.h>

#include "search/context.h"
#include "search/score.h"

namespace parentage {

// The assignment of offspring r.i. The level is judged with ctx.thresholds.
Assignment assign(const SearchContext& ctx, const OffspringResult& r);

// The level an assignment reaches with `s`.
Confidence judge(const Levels& s, double p, double check);

} // namespace parentage
