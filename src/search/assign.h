// The assignment of one offspring, made from its result: the parents a lab
// would publish, how sure the likelihoods are of them, and how each
// assigned parent fares against the relatives that could stand in its
// place. One row of the assignments file.
#pragma once

#include <string>

#include "search/context.h"
#include "search/report.h"
#include "search/score.h"

enum class confiance { none, relaxed, strict };

struct attribution {
    // The assigned parents (population positions, -1 none): the best pair's
    // two members when the offspring has a pair, else the likeliest mother
    // alone and the likeliest father alone (when their probability is
    // above 0).
    int mere = -1, pere = -1;
    bool has_pair = false;
    // The best pair (when `paire`): its probability, counts, and the
    // second best pair's probability (NaN when there is none).
    double p_paire = 0, p_seconde = 0;
    int e1m = 0, e1f = 0, e2 = 0;
    // The relationship check of each assigned parent (NaN when none), its
    // likeliest relationship, and for a pair the trio check of each member.
    double llr_mere = 0, llr_pere = 0, trio_mere = 0, trio_pere = 0;
    Relationship rel_mere = Relationship::parent, rel_pere = Relationship::parent;
    // What the levels are judged on: the pair's probability, or the least
    // of the single parents'; and for a pair the lesser of its two trio
    // checks, else the least of the checks of the assigned parents.
    double p = 0, controle = 0;
    confiance niveau = confiance::none;
};

// The assignment of offspring r.i. The level is judged with ctx.seuils.
attribution attribuer(const contexte& ctx, const resultat& r);

// The level an assignment reaches with `s`.
confiance juger(const niveaux& s, double p, double controle);

// The header line of the assignments file, and one row.
extern const char* const entete_attributions;
void ligne_attribution(const contexte& ctx, const resultat& r, const attribution& a, texte& t);
