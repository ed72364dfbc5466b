#include "search/score.h"

#include <algorithm>
#include <bit>

namespace {

using candidat = espace::candidat;

std::size_t count_of(int n) {
    return static_cast<std::size_t>(n > 0 ? n : 0);
}

// The candidates in increasing population position: a sort when they are
// few, else through a bit set of the positions (cleared as it is read).
void ranger_par_position(const contexte& ctx, espace& ws) {
    std::vector<candidat>& c = ws.candidats;
    if (c.size() < 64) {
        std::sort(c.begin(), c.end(),
                  [](const candidat& a, const candidat& b) { return a.j < b.j; });
        return;
    }
    if (ws.vus.size() < count_of(ctx.n) / 64 + 1) ws.vus.assign(count_of(ctx.n) / 64 + 1, 0);
    if (ws.par_position.size() < count_of(ctx.n)) ws.par_position.resize(count_of(ctx.n));
    for (const candidat& x : c) {
        const std::size_t j = static_cast<std::size_t>(x.j);
        ws.par_position[j] = x;
        ws.vus[j / 64] |= std::uint64_t{1} << (j % 64);
    }
    c.clear();
    for (std::size_t w = 0; w < ws.vus.size(); ++w) {
        for (std::uint64_t b = ws.vus[w]; b != 0; b &= b - 1)
            c.push_back(ws.par_position[w * 64 + static_cast<std::size_t>(std::countr_zero(b))]);
        ws.vus[w] = 0;
    }
}

// The candidates of offspring i that its dates allow and whose single count
// is within max_incomp, in increasing population position, with their
// roles and shared alleles; the numbers of date-compatible candidate
// mothers and fathers, and with `deux` those that are both (of unknown sex,
// allowed in either role).
void trouver_candidats(const contexte& ctx, espace& ws, int i, int& n_mere, int& n_pere,
                       long long* deux = nullptr) {
    const int o = ctx.geno.rang(i);
    const index_dates::list l = ctx.dates.plages(i, ws.tampon_plages);
    n_mere = l.n_mere;
    n_pere = l.n_pere;
    if (deux != nullptr) {
        *deux = 0;
        for (const plage* p = l.debut; p != l.fin; ++p)
            if (p->mere && p->pere)
                *deux += p->fin - p->debut - (p->debut <= o && o < p->fin ? 1 : 0);
    }
    if (ws.passants.size() < count_of(ctx.n)) ws.passants.resize(count_of(ctx.n));
    ws.candidats.clear();
    for (const plage* p = l.debut; p != l.fin; ++p) {
        const int k =
            ctx.k.scan(ctx.geno, o, p->debut, p->fin, o, ctx.max_incomp, ws.passants.data());
        for (int t = 0; t < k; ++t) {
            const PassingCandidate& x = ws.passants[static_cast<std::size_t>(t)];
            ws.candidats.push_back(
                {x.rang, ctx.geno.position_of(x.rang), x.exclu, p->mere, p->pere});
        }
    }
    // A simulated offspring's own candidates, kept out of the date index.
    if (ctx.prives != nullptr) {
        const individu& od = ctx.pop[static_cast<std::size_t>(i)];
        for (const int j : ctx.prives->de[static_cast<std::size_t>(i)]) {
            const individu& c = ctx.pop[static_cast<std::size_t>(j)];
            const bool mere = j < ctx.nb0 || j >= ctx.nb01 ? od.test_date(c, 'F') != 0 : false;
            const bool pere = j >= ctx.nb0 ? od.test_date(c, 'M') != 0 : false;
            n_mere += mere;
            n_pere += pere;
            if (!mere && !pere) continue;
            const int r = ctx.geno.rang(j);
            PassingCandidate x{};
            if (ctx.k.scan(ctx.geno, o, r, r + 1, o, ctx.max_incomp, &x) == 1)
                ws.candidats.push_back({x.rang, j, x.exclu, mere, pere});
        }
    }
    ranger_par_position(ctx, ws);
    const std::size_t nc = ws.candidats.size();
    ws.meres.clear();
    ws.peres.clear();
    ws.place_mere.assign(nc, -1);
    ws.place_pere.assign(nc, -1);
    ws.g.resize(nc);
    for (std::size_t c = 0; c < nc; ++c) {
        const candidat& x = ws.candidats[c];
        if (x.mere) {
            ws.place_mere[c] = static_cast<int>(ws.meres.size());
            ws.meres.push_back(static_cast<int>(c));
        }
        if (x.pere) {
            ws.place_pere[c] = static_cast<int>(ws.peres.size());
            ws.peres.push_back(static_cast<int>(c));
        }
        ws.g[c] = ctx.k.communs(ctx.geno, o, x.rang);
    }
}

// The candidate at population position j, or -1.
int candidat_en(const espace& ws, int j) {
    const auto it = std::lower_bound(ws.candidats.begin(), ws.candidats.end(), j,
                                     [](const candidat& a, int v) { return a.j < v; });
    return it != ws.candidats.end() && it->j == j ? static_cast<int>(it - ws.candidats.begin())
                                                  : -1;
}

// The pair-test planes of every candidate, and the fathers grouped by single
// count (each group in father order), their planes side by side.
void preparer_paires(const contexte& ctx, espace& ws, int i) {
    const PackedGenotypes& g = ctx.geno;
    const int o = g.rang(i);
    const std::size_t w = 2 * static_cast<std::size_t>(g.mots_paire());
    ws.k1.resize(count_of(g.words()));
    ws.k2.resize(count_of(g.words()));
    pair_masks(g, o, ws.k1.data(), ws.k2.data());
    ws.plans.resize(w * ws.candidats.size());
    for (std::size_t c = 0; c < ws.candidats.size(); ++c)
        pair_planes(g, o, ws.candidats[c].rang, ws.k1.data(), ws.k2.data(),
                    ws.plans.data() + w * c);
    // Counts run from 0 to the largest of the fathers' (at most max_incomp).
    int most = 0;
    for (const int c : ws.peres) most = std::max(most, ws.candidats[static_cast<std::size_t>(c)].e);
    ws.seau_debut.assign(count_of(most) + 2, 0);
    for (const int c : ws.peres)
        ++ws.seau_debut[static_cast<std::size_t>(ws.candidats[static_cast<std::size_t>(c)].e) + 1];
    for (std::size_t e = 1; e < ws.seau_debut.size(); ++e) ws.seau_debut[e] += ws.seau_debut[e - 1];
    ws.seau.resize(ws.peres.size());
    ws.plans_seau.resize(w * ws.peres.size());
    ws.place.assign(ws.seau_debut.begin(), ws.seau_debut.end());
    for (std::size_t k = 0; k < ws.peres.size(); ++k) {
        const std::size_t c = static_cast<std::size_t>(ws.peres[k]);
        const std::size_t s =
            static_cast<std::size_t>(ws.place[static_cast<std::size_t>(ws.candidats[c].e)]++);
        ws.seau[s] = static_cast<int>(k);
        std::copy_n(ws.plans.data() + w * c, w, ws.plans_seau.data() + w * s);
    }
    if (ws.positions.size() < ws.peres.size()) {
        ws.positions.resize(ws.peres.size());
        ws.sommes.resize(ws.peres.size());
    }
}

// The fathers (places in ws.peres) that pair with candidate c as mother
// within max_incomp, with the pair counts, in increasing place, into
// ws.trouves. A father of single count ef is tried only when e + ef is
// within max_incomp.
void peres_de(const contexte& ctx, espace& ws, int c) {
    const std::size_t w = 2 * static_cast<std::size_t>(ctx.geno.mots_paire());
    const candidat& m = ws.candidats[static_cast<std::size_t>(c)];
    const int rest = ctx.max_incomp - m.e;
    const int most = static_cast<int>(ws.seau_debut.size()) - 2;
    const std::uint64_t* xm = ws.plans.data() + w * static_cast<std::size_t>(c);
    ws.trouves.clear();
    for (int ef = 0; ef <= rest && ef <= most; ++ef) {
        const int d = ws.seau_debut[static_cast<std::size_t>(ef)];
        const int nb = ws.seau_debut[static_cast<std::size_t>(ef) + 1] - d;
        if (nb == 0) continue;
        const int k =
            ctx.k.paires(xm, ws.plans_seau.data() + w * static_cast<std::size_t>(d), nb,
                         ctx.geno.mots_paire(), rest - ef, ws.positions.data(), ws.sommes.data());
        for (int t = 0; t < k; ++t) {
            const int kf =
                ws.seau[static_cast<std::size_t>(d + ws.positions[static_cast<std::size_t>(t)])];
            if (ws.peres[static_cast<std::size_t>(kf)] == c) continue; // never paired with itself
            ws.trouves.emplace_back(kf, m.e + ef + ws.sommes[static_cast<std::size_t>(t)]);
        }
    }
    std::sort(ws.trouves.begin(), ws.trouves.end());
}

// Pair count of candidates a and b (either order), or max_incomp + 1 when
// above max_incomp.
int compte_paire(const contexte& ctx, const espace& ws, int a, int b) {
    const candidat& x = ws.candidats[static_cast<std::size_t>(a)];
    const candidat& y = ws.candidats[static_cast<std::size_t>(b)];
    const int rest = ctx.max_incomp - x.e - y.e;
    if (rest < 0) return ctx.max_incomp + 1;
    const std::size_t w = 2 * static_cast<std::size_t>(ctx.geno.mots_paire());
    int pos = 0, s = 0;
    const int k = ctx.k.paires(ws.plans.data() + w * static_cast<std::size_t>(a),
                               ws.plans.data() + w * static_cast<std::size_t>(b), 1,
                               ctx.geno.mots_paire(), rest, &pos, &s);
    return k == 1 ? x.e + y.e + s : ctx.max_incomp + 1;
}

// ---- the likelihood search ----

void score_vraisemblance(const contexte& ctx, espace& ws, int i, resultat& r) {
    int n_mere = 0, n_pere = 0;
    long long deux = 0;
    trouver_candidats(ctx, ws, i, n_mere, n_pere, ctx.attribuer ? &deux : nullptr);
    const LikelihoodFactors& fact = *ctx.fact;
    const int o = ctx.geno.rang(i);
    const std::size_t nm = ws.meres.size(), np = ws.peres.size();
    const auto rang_de = [&](int c) { return ws.candidats[static_cast<std::size_t>(c)].rang; };

    const Likelihood prob0 = fact.no_parent_likelihood(o, ws.x);
    ws.prob1m.assign(nm, Likelihood());
    ws.prob1p.assign(np, Likelihood());
    ws.probt1.assign(nm, Likelihood());
    ws.probt2.assign(np, Likelihood());
    if (nm > 0 && np > 0) preparer_paires(ctx, ws, i);

    // Single-parent likelihoods: of the mothers, then of the fathers that
    // are not also mothers (an individual of unknown sex listed both ways
    // has the same likelihood in either role).
    ws.ranks.clear();
    for (const int c : ws.meres) ws.ranks.push_back(rang_de(c));
    for (const int c : ws.peres)
        if (ws.place_mere[static_cast<std::size_t>(c)] < 0) ws.ranks.push_back(rang_de(c));
    // With every parent sampled the weights of unsampled parents are 0, so
    // a single-parent likelihood only decides whether its candidate is
    // listed (it is multiplied by 0 everywhere else): only whether it is 0
    // is needed then.
    const bool tous_echantillonnes = 1 - ctx.sampling_rate == 0.0;
    ws.simples.resize(ws.ranks.size());
    const int nr = static_cast<int>(ws.ranks.size());
    if (fact.batch_pays(nr)) {
        fact.prepare(o, ws.table);
        if (tous_echantillonnes)
            fact.zero_or_not(ws.table, ws.ranks.data(), nr, ws.simples.data());
        else
            fact.single_likelihoods(ws.table, ws.ranks.data(), nr, ws.simples.data(), ws.x);
    } else {
        for (std::size_t t = 0; t < ws.ranks.size(); ++t)
            ws.simples[t] = fact.single_likelihood(o, ws.ranks[t], ws.x);
    }
    std::copy_n(ws.simples.begin(), nm, ws.prob1m.begin());
    for (std::size_t kf = 0, t = nm; kf < np; ++kf) {
        const int jm = ws.place_mere[static_cast<std::size_t>(ws.peres[kf])];
        ws.prob1p[kf] = jm >= 0 ? ws.prob1m[static_cast<std::size_t>(jm)] : ws.simples[t++];
    }

    // Mothers and pairs, in mother then father order.
    Likelihood probm, prob_tot;
    ws.paires.clear();
    ws.debut_paires.assign(1, 0);
    for (std::size_t jm = 0; jm < nm; ++jm) {
        const int c = ws.meres[jm];
        probm += ws.prob1m[jm];
        if (np > 0) {
            peres_de(ctx, ws, c);
            for (const auto& [kf, e2] : ws.trouves) {
                const Likelihood p2 = fact.pair_likelihood(
                    o, rang_de(c), rang_de(ws.peres[static_cast<std::size_t>(kf)]), ws.x);
                prob_tot += p2;
                ws.probt1[jm] += p2;
                ws.probt2[static_cast<std::size_t>(kf)] += p2;
                ws.paires.push_back({static_cast<int>(jm), kf, e2, p2});
            }
        }
        ws.debut_paires.push_back(ws.paires.size());
    }
    // Fathers alone.
    Likelihood probp;
    for (std::size_t kf = 0; kf < np; ++kf) probp += ws.prob1p[kf];

    // Weights of the mothers and fathers that were not sampled.
    const double nn_mere = (n_mere + 1) * (1 - ctx.sampling_rate) / ctx.sampling_rate;
    const double nn_pere = (n_pere + 1) * (1 - ctx.sampling_rate) / ctx.sampling_rate;
    const Likelihood normalize =
        probm * nn_pere + prob_tot + probp * nn_mere + prob0 * nn_mere * nn_pere;
    // A normaliser of 0 (every likelihood 0 and no unsampled parent) gives
    // no defined probability: such values are written as 0.
    const auto sur_total = [&](const Likelihood& v) {
        return normalize.nulle() ? 0.0 : (v / normalize).valeur();
    };
    // The likelihood of the pair (mother place jm, father place kf); 0 when
    // it was not scored.
    const auto prob2 = [&](std::size_t jm, int kf) {
        const auto b = ws.paires.begin() + static_cast<std::ptrdiff_t>(ws.debut_paires[jm]);
        const auto e = ws.paires.begin() + static_cast<std::ptrdiff_t>(ws.debut_paires[jm + 1]);
        const auto it =
            std::lower_bound(b, e, kf, [](const espace::ScoredPair& p, int v) { return p.kf < v; });
        return it != e && it->kf == kf ? it->p2 : Likelihood();
    };

    r.i = i;
    r.candidats = static_cast<int>(ws.candidats.size());
    r.n_mere = n_mere;
    r.n_pere = n_pere;
    r.meres_compatibles = static_cast<int>(nm);
    r.peres_compatibles = static_cast<int>(np);
    r.paires.clear();
    r.meres.clear();
    r.peres.clear();
    r.paires_compatibles = static_cast<int>(ws.paires.size());
    // Pairs the dates allow: a mother and a father, not one individual twice.
    r.paires_datees = static_cast<long long>(n_mere) * n_pere - deux;
    r.meilleure_mere = r.meilleur_pere = resultat::alone();
    if (ctx.attribuer) {
        // The mother and father probabilities whatever the other parent, as
        // the files write them when no other parent is declared.
        for (std::size_t jm = 0; jm < nm; ++jm) {
            if (ws.prob1m[jm].nulle()) continue;
            const double v = nn_pere == 0.0 && prob_tot.nulle()
                                 ? 0.0
                                 : sur_total(ws.probt1[jm] + ws.prob1m[jm] * nn_pere);
            const std::size_t c = static_cast<std::size_t>(ws.meres[jm]);
            if (r.meilleure_mere.x < 0 || v > r.meilleure_mere.p)
                r.meilleure_mere = {ws.candidats[c].j, v, ws.candidats[c].e, ws.g[c]};
        }
        for (std::size_t kf = 0; kf < np; ++kf) {
            if (ws.prob1p[kf].nulle()) continue;
            const double v = nn_mere == 0.0 && prob_tot.nulle()
                                 ? 0.0
                                 : sur_total(ws.probt2[kf] + ws.prob1p[kf] * nn_mere);
            const std::size_t c = static_cast<std::size_t>(ws.peres[kf]);
            if (r.meilleur_pere.x < 0 || v > r.meilleur_pere.p)
                r.meilleur_pere = {ws.candidats[c].j, v, ws.candidats[c].e, ws.g[c]};
        }
    }
    for (std::size_t jm = 0; jm < nm; ++jm) {
        if (ws.prob1m[jm].nulle()) continue;
        const candidat& m = ws.candidats[static_cast<std::size_t>(ws.meres[jm])];
        const int gm = ws.g[static_cast<std::size_t>(ws.meres[jm])];
        for (std::size_t x = ws.debut_paires[jm]; x < ws.debut_paires[jm + 1]; ++x) {
            const espace::ScoredPair& p = ws.paires[x];
            const int cf = ws.peres[static_cast<std::size_t>(p.kf)];
            const candidat& f = ws.candidats[static_cast<std::size_t>(cf)];
            r.paires.push_back({m.j, f.j, m.e, gm, f.e, ws.g[static_cast<std::size_t>(cf)], p.e2,
                                sur_total(p.p2)});
        }
    }

    const individu& od = ctx.pop[static_cast<std::size_t>(i)];
    // Mother file: the declared father, when the table has that column and
    // he is in the population, and his place among the candidate fathers.
    {
        const int p = ctx.father_col == 0 ? ctx.n : ctx.parent_declare(od.pere);
        const int cp = p == ctx.n ? -1 : candidat_en(ws, p);
        const int kk = cp < 0 ? -1 : ws.place_pere[static_cast<std::size_t>(cp)];
        for (std::size_t jm = 0; jm < nm; ++jm) {
            if (ws.prob1m[jm].nulle()) continue;
            const int c = ws.meres[jm];
            const candidat& x = ws.candidats[static_cast<std::size_t>(c)];
            const int g = ws.g[static_cast<std::size_t>(c)];
            if (ctx.father_col != 0 && p != ctx.n) {
                const Likelihood p2 = kk < 0 ? Likelihood() : prob2(jm, kk);
                if (p2.nulle()) continue;
                const std::size_t sk = static_cast<std::size_t>(kk);
                const double v = (p2 / (ws.probt2[sk] + ws.prob1p[sk] * nn_mere)).valeur();
                r.meres.push_back({x.j, ligne_parent::declare, p, x.e, g, v});
            } else {
                const double v = nn_pere == 0.0 && prob_tot.nulle()
                                     ? 0.0
                                     : sur_total(ws.probt1[jm] + ws.prob1m[jm] * nn_pere);
                r.meres.push_back(
                    {x.j, ctx.father_col == 0 ? ligne_parent::single : ligne_parent::inconnu, ctx.n,
                     x.e, g, v});
            }
        }
    }
    // Father file, the mirror.
    {
        const int q = ctx.mother_col == 0 ? ctx.n : ctx.parent_declare(od.mere);
        const int cq = q == ctx.n ? -1 : candidat_en(ws, q);
        const int kk = cq < 0 ? -1 : ws.place_mere[static_cast<std::size_t>(cq)];
        for (std::size_t kf = 0; kf < np; ++kf) {
            if (ws.prob1p[kf].nulle()) continue;
            const int c = ws.peres[kf];
            const candidat& x = ws.candidats[static_cast<std::size_t>(c)];
            const int g = ws.g[static_cast<std::size_t>(c)];
            if (ctx.mother_col != 0 && q != ctx.n) {
                const Likelihood p2 =
                    kk < 0 ? Likelihood()
                           : prob2(static_cast<std::size_t>(kk), static_cast<int>(kf));
                if (p2.nulle()) continue;
                const std::size_t sk = static_cast<std::size_t>(kk);
                const double v = (p2 / (ws.probt1[sk] + ws.prob1m[sk] * nn_pere)).valeur();
                r.peres.push_back({x.j, ligne_parent::declare, q, x.e, g, v});
            } else {
                const double v = nn_mere == 0.0 && prob_tot.nulle()
                                     ? 0.0
                                     : sur_total(ws.probt2[kf] + ws.prob1p[kf] * nn_mere);
                r.peres.push_back(
                    {x.j, ctx.mother_col == 0 ? ligne_parent::single : ligne_parent::inconnu, ctx.n,
                     x.e, g, v});
            }
        }
    }
}

// ---- the exclusion-only search ----

void score_exclusion(const contexte& ctx, espace& ws, int i, resultat& r) {
    int n_mere = 0, n_pere = 0;
    trouver_candidats(ctx, ws, i, n_mere, n_pere);
    preparer_paires(ctx, ws, i);
    r.i = i;
    r.candidats = 0;
    r.n_mere = n_mere;
    r.n_pere = n_pere;
    r.meres_compatibles = static_cast<int>(ws.meres.size());
    r.peres_compatibles = static_cast<int>(ws.peres.size());
    r.paires.clear();
    r.meres.clear();
    r.peres.clear();
    const individu& od = ctx.pop[static_cast<std::size_t>(i)];
    const int kp = ctx.parent_declare(od.pere);
    const int km = ctx.parent_declare(od.mere);
    const int ckp = kp == ctx.n ? -1 : candidat_en(ws, kp);
    const int ckm = km == ctx.n ? -1 : candidat_en(ws, km);
    // Whether the pair count of j (first member) with k was computed: both
    // within max_incomp, and the second member taken from the males and
    // unknown sex for a female, from unknown sex for a male, from everyone
    // for unknown sex.
    const auto teste = [&](int cj, int ck) {
        if (cj < 0 || ck < 0 || cj == ck) return false;
        const int j = ws.candidats[static_cast<std::size_t>(cj)].j;
        const int k = ws.candidats[static_cast<std::size_t>(ck)].j;
        const int debut = j < ctx.nb0 ? ctx.nb0 : j < ctx.nb01 ? ctx.nb01 : 0;
        return k >= debut;
    };
    for (std::size_t c = 0; c < ws.candidats.size(); ++c) {
        const candidat& x = ws.candidats[c];
        const int cj = static_cast<int>(c);
        const int g = ws.g[c];
        if (x.mere || x.pere) ++r.candidats;
        if (x.mere) {
            peres_de(ctx, ws, cj);
            for (const auto& [kf, e2] : ws.trouves) {
                const int cf = ws.peres[static_cast<std::size_t>(kf)];
                const candidat& f = ws.candidats[static_cast<std::size_t>(cf)];
                r.paires.push_back(
                    {x.j, f.j, x.e, g, f.e, ws.g[static_cast<std::size_t>(cf)], e2, 0.0});
            }
            if (kp == ctx.n) {
                r.meres.push_back({x.j, ligne_parent::inconnu, ctx.n, x.e, g, 0.0});
            } else if (teste(cj, ckp)) {
                const int e2 = compte_paire(ctx, ws, cj, ckp);
                if (e2 <= ctx.max_incomp)
                    r.meres.push_back({x.j, ligne_parent::declare, kp, e2, g, 0.0});
            }
        }
        if (x.pere) {
            if (km == ctx.n) {
                r.peres.push_back({x.j, ligne_parent::inconnu, ctx.n, x.e, g, 0.0});
            } else if (teste(ckm, cj)) {
                const int e2 = compte_paire(ctx, ws, ckm, cj);
                if (e2 <= ctx.max_incomp)
                    r.peres.push_back({x.j, ligne_parent::declare, km, e2, g, 0.0});
            }
        }
    }
}

} // namespace

void score(const contexte& ctx, espace& ws, int i, resultat& r) {
    if (ctx.sorte == recherche::likelihood)
        score_vraisemblance(ctx, ws, i, r);
    else
        score_exclusion(ctx, ws, i, r);
}
