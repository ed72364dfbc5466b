// The decisions of one offspring, made from its result: the likeliest
// mother alone, the likeliest father alone and the likeliest pair, each with
// the evidence it rests on (probability, LOD against unsampled parents, gap
// to the next candidate, loci compared, mismatches, relationship check);
// then, once the simulation has set the levels, the level of each and the
// parents published from them.
#pragma once

#include <parentage/results.h>

#include "search/context.h"
#include "search/score.h"

namespace parentage {

// The three decisions of offspring r.i, not yet judged (their levels none).
Assignment assign(const SearchContext& ctx, const OffspringResult& r);

// The level a decision of probability p and relationship check `check`
// reaches with `s`.
Confidence judge(const Levels& s, double p, double check);

// Judges the decisions of `a` with `levels` and publishes its parents: for
// each role the individual named at the higher level by the role's own
// decision or by the pair's (the pair's on a tie), at relaxed or better;
// an individual of unknown sex named in both roles is published in the one
// where it stands higher, and the other role takes its next choice.
void publish(Assignment& a, const RoleLevels& levels);

// The level and false share of `a` from its published parents: those of
// the weaker one (none when nothing is published).
void settle_level(Assignment& a);

// Whether the decision of `role` named `x` rightly, when the offspring's
// true mother and father are `mother` and `father` (-1: not in the table):
// an individual of unknown sex (from `unknown_from` on) is right in either
// role; a pair is right when it holds both, in their roles or, both of
// unknown sex, in either order.
bool decided_rightly(const Decision& d, Role role, int mother, int father, int unknown_from);

} // namespace parentage
