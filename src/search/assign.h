// The assignment of one offspring, made from its result: the parents a lab
// would publish, how sure the likelihoods are of them, and how each
// assigned parent fares against the relatives that could stand in its
// place. One row of the assignments file.
#pragma once

#include <string>

#include "output/result_lines.h"
#include "search/context.h"
#include "search/score.h"

namespace parentage {

enum class Confidence { none, relaxed, strict };

struct Assignment {
    // The assigned parents (population positions, -1 none): the best pair's
    // two members when the offspring has a pair, else the likeliest mother
    // alone and the likeliest father alone (when their probability is
    // above 0).
    int mother = -1, father = -1;
    bool has_pair = false;
    // The best pair (when `paire`): its probability, counts, and the
    // second best pair's probability (NaN when there is none).
    double p_pair = 0, p_second = 0;
    int e1m = 0, e1f = 0, e2 = 0;
    // The relationship check of each assigned parent (NaN when none), its
    // likeliest relationship, and for a pair the trio check of each member.
    double mother_llr = 0, father_llr = 0, mother_trio = 0, father_trio = 0;
    Relationship mother_relation = Relationship::parent, father_relation = Relationship::parent;
    // What the levels are judged on: the pair's probability, or the least
    // of the single parents'; and for a pair the lesser of its two trio
    // checks, else the least of the checks of the assigned parents.
    double p = 0, check = 0;
    Confidence level = Confidence::none;
};

// The assignment of offspring r.i. The level is judged with ctx.seuils.
Assignment assign(const SearchContext& ctx, const OffspringResult& r);

// The level an assignment reaches with `s`.
Confidence judge(const Levels& s, double p, double check);

// The header line of the assignments file, and one row.
extern const char* const assignments_header;
void assignment_row(const SearchContext& ctx, const OffspringResult& r, const Assignment& a,
                    Text& t);

} // namespace parentage
