#include "search/score.h"

#include <algorithm>
#include <bit>

namespace parentage {

namespace {

using Candidate = Workspace::Candidate;

std::size_t count_of(int n) {
    return static_cast<std::size_t>(n > 0 ? n : 0);
}

// The candidates in increasing population position: a sort when they are
// few, else through a bit set of the positions (cleared as it is read).
void sort_by_position(const SearchContext& ctx, Workspace& ws) {
    std::vector<Candidate>& c = ws.candidates;
    if (c.size() < 64) {
        std::sort(c.begin(), c.end(),
                  [](const Candidate& a, const Candidate& b) { return a.j < b.j; });
        return;
    }
    if (ws.position_bits.size() < count_of(ctx.n) / 64 + 1)
        ws.position_bits.assign(count_of(ctx.n) / 64 + 1, 0);
    if (ws.by_position.size() < count_of(ctx.n)) ws.by_position.resize(count_of(ctx.n));
    for (const Candidate& x : c) {
        const std::size_t j = static_cast<std::size_t>(x.j);
        ws.by_position[j] = x;
        ws.position_bits[j / 64] |= std::uint64_t{1} << (j % 64);
    }
    c.clear();
    for (std::size_t w = 0; w < ws.position_bits.size(); ++w) {
        for (std::uint64_t b = ws.position_bits[w]; b != 0; b &= b - 1)
            c.push_back(ws.by_position[w * 64 + static_cast<std::size_t>(std::countr_zero(b))]);
        ws.position_bits[w] = 0;
    }
}

// The candidates of offspring i that its dates allow and whose single count
// is within max_incomp, in increasing population position, with their
// roles and shared alleles; the numbers of date-compatible candidate
// mothers and fathers, and with `both` those that are both (of unknown sex,
// allowed in either role).
void find_candidates(const SearchContext& ctx, Workspace& ws, int i, int& n_mothers, int& n_fathers,
                     long long* both = nullptr) {
    const int o = ctx.geno.rank(i);
    const DateIndex::list l = ctx.dates.runs(i, ws.run_buffer);
    n_mothers = l.n_mothers;
    n_fathers = l.n_fathers;
    if (both != nullptr) {
        *both = 0;
        for (const RankRun* p = l.begin; p != l.end; ++p)
            if (p->mother && p->father)
                *both += p->end - p->begin - (p->begin <= o && o < p->end ? 1 : 0);
    }
    ws.candidates.clear();
    if (i >= ws.screened_begin && i < ws.screened_end) {
        ws.candidates.swap(ws.screened[static_cast<std::size_t>(i - ws.screened_begin)]);
    } else {
        if (ws.passing.size() < count_of(ctx.n)) ws.passing.resize(count_of(ctx.n));
        for (const RankRun* p = l.begin; p != l.end; ++p) {
            const int k = ctx.k.scan(ctx.geno, o, p->begin, p->end, o, ctx.max_incompatible,
                                     ws.passing.data());
            for (int t = 0; t < k; ++t) {
                const PassingCandidate& x = ws.passing[static_cast<std::size_t>(t)];
                ws.candidates.push_back(
                    {x.rank, ctx.geno.position_of(x.rank), x.excluded, p->mother, p->father});
            }
        }
    }
    // A simulated offspring's own candidates, kept out of the date index,
    // and the individuals hidden from it.
    if (ctx.private_candidates != nullptr) {
        const Individual& od = ctx.pop[static_cast<std::size_t>(i)];
        if (!ctx.private_candidates->hidden.empty())
            for (const int j : ctx.private_candidates->hidden[static_cast<std::size_t>(i)]) {
                if (j < 0) continue;
                const Individual& c = ctx.pop[static_cast<std::size_t>(j)];
                const bool mother =
                    (j < ctx.nb0 || j >= ctx.nb01) && test_date(od, c, 'F', ctx.date_rules) != 0;
                const bool father = j >= ctx.nb0 && test_date(od, c, 'M', ctx.date_rules) != 0;
                n_mothers -= mother;
                n_fathers -= father;
                if (both != nullptr && mother && father) --*both;
                std::erase_if(ws.candidates, [&](const Candidate& x) { return x.j == j; });
            }
        for (const int j : ctx.private_candidates->of[static_cast<std::size_t>(i)]) {
            const Individual& c = ctx.pop[static_cast<std::size_t>(j)];
            const bool mother =
                j < ctx.nb0 || j >= ctx.nb01 ? test_date(od, c, 'F', ctx.date_rules) != 0 : false;
            const bool father = j >= ctx.nb0 ? test_date(od, c, 'M', ctx.date_rules) != 0 : false;
            n_mothers += mother;
            n_fathers += father;
            if (!mother && !father) continue;
            const int r = ctx.geno.rank(j);
            PassingCandidate x{};
            if (ctx.k.scan(ctx.geno, o, r, r + 1, o, ctx.max_incompatible, &x) == 1)
                ws.candidates.push_back({x.rank, j, x.excluded, mother, father});
        }
        if (!ctx.private_candidates->counted.empty()) {
            const std::array<int, 2>& c =
                ctx.private_candidates->counted[static_cast<std::size_t>(i)];
            n_mothers += c[0];
            n_fathers += c[1];
        }
    }
    sort_by_position(ctx, ws);
    const std::size_t nc = ws.candidates.size();
    ws.mothers.clear();
    ws.fathers.clear();
    ws.mother_place.assign(nc, -1);
    ws.father_place.assign(nc, -1);
    ws.g.resize(nc);
    for (std::size_t c = 0; c < nc; ++c) {
        const Candidate& x = ws.candidates[c];
        if (x.mother) {
            ws.mother_place[c] = static_cast<int>(ws.mothers.size());
            ws.mothers.push_back(static_cast<int>(c));
        }
        if (x.father) {
            ws.father_place[c] = static_cast<int>(ws.fathers.size());
            ws.fathers.push_back(static_cast<int>(c));
        }
        ws.g[c] = ctx.k.shared(ctx.geno, o, x.rank);
    }
}

// The candidate at population position j, or -1.
int candidate_at(const Workspace& ws, int j) {
    const auto it = std::lower_bound(ws.candidates.begin(), ws.candidates.end(), j,
                                     [](const Candidate& a, int v) { return a.j < v; });
    return it != ws.candidates.end() && it->j == j ? static_cast<int>(it - ws.candidates.begin())
                                                   : -1;
}

// The pair-test planes of every candidate, and the fathers grouped by single
// count (each group in father order), their planes side by side.
void prepare_pairs(const SearchContext& ctx, Workspace& ws, int i) {
    const PackedGenotypes& g = ctx.geno;
    const int o = g.rank(i);
    const std::size_t w = 2 * static_cast<std::size_t>(g.pair_words());
    ws.k1.resize(count_of(g.words()));
    ws.k2.resize(count_of(g.words()));
    pair_masks(g, o, ws.k1.data(), ws.k2.data());
    ws.planes.resize(w * ws.candidates.size());
    for (std::size_t c = 0; c < ws.candidates.size(); ++c)
        pair_planes(g, o, ws.candidates[c].rank, ws.k1.data(), ws.k2.data(),
                    ws.planes.data() + w * c);
    // Counts run from 0 to the largest of the fathers' (at most max_incomp).
    int most = 0;
    for (const int c : ws.fathers)
        most = std::max(most, ws.candidates[static_cast<std::size_t>(c)].e);
    ws.bucket_begin.assign(count_of(most) + 2, 0);
    for (const int c : ws.fathers)
        ++ws.bucket_begin[static_cast<std::size_t>(ws.candidates[static_cast<std::size_t>(c)].e) +
                          1];
    for (std::size_t e = 1; e < ws.bucket_begin.size(); ++e)
        ws.bucket_begin[e] += ws.bucket_begin[e - 1];
    ws.bucket.resize(ws.fathers.size());
    ws.bucket_planes.resize(w * ws.fathers.size());
    ws.place.assign(ws.bucket_begin.begin(), ws.bucket_begin.end());
    for (std::size_t k = 0; k < ws.fathers.size(); ++k) {
        const std::size_t c = static_cast<std::size_t>(ws.fathers[k]);
        const std::size_t s =
            static_cast<std::size_t>(ws.place[static_cast<std::size_t>(ws.candidates[c].e)]++);
        ws.bucket[s] = static_cast<int>(k);
        std::copy_n(ws.planes.data() + w * c, w, ws.bucket_planes.data() + w * s);
    }
    if (ws.positions.size() < ws.fathers.size()) {
        ws.positions.resize(ws.fathers.size());
        ws.sums.resize(ws.fathers.size());
    }
}

// The fathers (places in ws.fathers) that pair with candidate c as mother
// within max_incomp, with the pair counts, in increasing place, into
// ws.found. A father of single count ef is tried only when e + ef is
// within max_incomp.
void fathers_of(const SearchContext& ctx, Workspace& ws, int c) {
    const std::size_t w = 2 * static_cast<std::size_t>(ctx.geno.pair_words());
    const Candidate& m = ws.candidates[static_cast<std::size_t>(c)];
    const int rest = ctx.max_incompatible - m.e;
    const int most = static_cast<int>(ws.bucket_begin.size()) - 2;
    const std::uint64_t* xm = ws.planes.data() + w * static_cast<std::size_t>(c);
    ws.found.clear();
    for (int ef = 0; ef <= rest && ef <= most; ++ef) {
        const int d = ws.bucket_begin[static_cast<std::size_t>(ef)];
        const int nb = ws.bucket_begin[static_cast<std::size_t>(ef) + 1] - d;
        if (nb == 0) continue;
        const int k =
            ctx.k.pairs(xm, ws.bucket_planes.data() + w * static_cast<std::size_t>(d), nb,
                        ctx.geno.pair_words(), rest - ef, ws.positions.data(), ws.sums.data());
        for (int t = 0; t < k; ++t) {
            const int kf =
                ws.bucket[static_cast<std::size_t>(d + ws.positions[static_cast<std::size_t>(t)])];
            if (ws.fathers[static_cast<std::size_t>(kf)] == c) continue; // never paired with itself
            ws.found.emplace_back(kf, m.e + ef + ws.sums[static_cast<std::size_t>(t)]);
        }
    }
    std::sort(ws.found.begin(), ws.found.end());
}

// Pair count of candidates a and b (either order), or max_incomp + 1 when
// above max_incomp.
int pair_count(const SearchContext& ctx, const Workspace& ws, int a, int b) {
    const Candidate& x = ws.candidates[static_cast<std::size_t>(a)];
    const Candidate& y = ws.candidates[static_cast<std::size_t>(b)];
    const int rest = ctx.max_incompatible - x.e - y.e;
    if (rest < 0) return ctx.max_incompatible + 1;
    const std::size_t w = 2 * static_cast<std::size_t>(ctx.geno.pair_words());
    int pos = 0, s = 0;
    const int k = ctx.k.pairs(ws.planes.data() + w * static_cast<std::size_t>(a),
                              ws.planes.data() + w * static_cast<std::size_t>(b), 1,
                              ctx.geno.pair_words(), rest, &pos, &s);
    return k == 1 ? x.e + y.e + s : ctx.max_incompatible + 1;
}

// ---- the likelihood search ----

// What the assignments read of one role's candidates: the likeliest two by
// probability (the first met on a tie) and the three largest LODs.
void keep_best(OffspringResult::Best& best, OffspringResult::Best& second,
               std::array<OffspringResult::Lod, 3>& lods, const OffspringResult::Best& b) {
    if (best.x < 0 || b.p > best.p) {
        second = best;
        best = b;
    } else if (second.x < 0 || b.p > second.p) {
        second = b;
    }
    for (std::size_t k = 0; k < lods.size(); ++k)
        if (lods[k].x < 0 || b.lod > lods[k].lod) {
            for (std::size_t t = lods.size() - 1; t > k; --t) lods[t] = lods[t - 1];
            lods[k] = {b.x, b.lod};
            break;
        }
}

void assignment_values(const SearchContext& ctx, const Workspace& ws, OffspringResult& r,
                       const Likelihood& prob0, const Likelihood& normalize,
                       const Likelihood& probm, const Likelihood& probp, const Likelihood& prob_tot,
                       double unsampled_mothers, double unsampled_fathers) {
    r.best_mother = r.best_father = r.second_mother = r.second_father = OffspringResult::Best();
    r.mother_lods = r.father_lods = {};
    const bool defined = !prob0.is_zero();
    const double log_prob0 = prob0.log10();
    const auto lod = [&](const Likelihood& v) { return defined ? v.log10() - log_prob0 : NAN; };
    r.pair_lod_shift = defined && !normalize.is_zero() ? normalize.log10() - log_prob0 : NAN;
    r.mother_ratio_sum = defined ? lod(probm) : -HUGE_VAL;
    r.father_ratio_sum = defined ? lod(probp) : -HUGE_VAL;
    const auto over_total = [&](const Likelihood& v) {
        return normalize.is_zero() ? 0.0 : (v / normalize).value();
    };
    const Individual& od = ctx.pop[static_cast<std::size_t>(r.i)];
    const int declared_mother = ctx.mother_column == 0 ? ctx.n : ctx.declared_parent(od.mother);
    const int declared_father = ctx.father_column == 0 ? ctx.n : ctx.declared_parent(od.father);
    r.declared_mother_listed = r.declared_father_listed = false;
    // The mother and father probabilities whatever the other parent, as the
    // files write them when no other parent is declared.
    for (std::size_t jm = 0; jm < ws.mothers.size(); ++jm) {
        if (ws.prob1m[jm].is_zero()) continue;
        const double v = unsampled_fathers == 0.0 && prob_tot.is_zero()
                             ? 0.0
                             : over_total(ws.probt1[jm] + ws.prob1m[jm] * unsampled_fathers);
        const std::size_t c = static_cast<std::size_t>(ws.mothers[jm]);
        keep_best(r.best_mother, r.second_mother, r.mother_lods,
                  {ws.candidates[c].j, v, ws.candidates[c].e, ws.g[c], lod(ws.prob1m[jm])});
        r.declared_mother_listed =
            r.declared_mother_listed || ws.candidates[c].j == declared_mother;
    }
    for (std::size_t kf = 0; kf < ws.fathers.size(); ++kf) {
        if (ws.prob1p[kf].is_zero()) continue;
        const double v = unsampled_mothers == 0.0 && prob_tot.is_zero()
                             ? 0.0
                             : over_total(ws.probt2[kf] + ws.prob1p[kf] * unsampled_mothers);
        const std::size_t c = static_cast<std::size_t>(ws.fathers[kf]);
        keep_best(r.best_father, r.second_father, r.father_lods,
                  {ws.candidates[c].j, v, ws.candidates[c].e, ws.g[c], lod(ws.prob1p[kf])});
        r.declared_father_listed =
            r.declared_father_listed || ws.candidates[c].j == declared_father;
    }
}

void score_likelihood(const SearchContext& ctx, Workspace& ws, int i, OffspringResult& r) {
    int n_mothers = 0, n_fathers = 0;
    long long both = 0;
    find_candidates(ctx, ws, i, n_mothers, n_fathers, ctx.make_assignments ? &both : nullptr);
    const LikelihoodFactors& fact = *ctx.fact;
    const int o = ctx.geno.rank(i);
    const std::size_t nm = ws.mothers.size(), np = ws.fathers.size();
    const auto rank_of = [&](int c) { return ws.candidates[static_cast<std::size_t>(c)].rank; };

    const Likelihood prob0 = fact.no_parent_likelihood(o, ws.x);
    ws.prob1m.assign(nm, Likelihood());
    ws.prob1p.assign(np, Likelihood());
    ws.probt1.assign(nm, Likelihood());
    ws.probt2.assign(np, Likelihood());
    if (nm > 0 && np > 0) prepare_pairs(ctx, ws, i);

    // Single-parent likelihoods: of the mothers, then of the fathers that
    // are not also mothers (an individual of unknown sex listed both ways
    // has the same likelihood in either role).
    ws.ranks.clear();
    for (const int c : ws.mothers) ws.ranks.push_back(rank_of(c));
    for (const int c : ws.fathers)
        if (ws.mother_place[static_cast<std::size_t>(c)] < 0) ws.ranks.push_back(rank_of(c));
    // With every parent sampled the weights of unsampled parents are 0, so
    // a single-parent likelihood only decides whether its candidate is
    // listed (it is multiplied by 0 everywhere else): only whether it is 0
    // is needed then.
    // (The assignments read every single likelihood: their LODs.)
    const bool all_sampled = 1 - ctx.sampling_rate == 0.0 && !ctx.make_assignments;
    ws.singles.resize(ws.ranks.size());
    const int nr = static_cast<int>(ws.ranks.size());
    if (fact.batch_pays(nr)) {
        fact.prepare(o, ws.table);
        if (all_sampled)
            fact.zero_or_not(ws.table, ws.ranks.data(), nr, ws.singles.data());
        else
            fact.single_likelihoods(ws.table, ws.ranks.data(), nr, ws.singles.data(), ws.x);
    } else {
        for (std::size_t t = 0; t < ws.ranks.size(); ++t)
            ws.singles[t] = fact.single_likelihood(o, ws.ranks[t], ws.x);
    }
    std::copy_n(ws.singles.begin(), nm, ws.prob1m.begin());
    for (std::size_t kf = 0, t = nm; kf < np; ++kf) {
        const int jm = ws.mother_place[static_cast<std::size_t>(ws.fathers[kf])];
        ws.prob1p[kf] = jm >= 0 ? ws.prob1m[static_cast<std::size_t>(jm)] : ws.singles[t++];
    }

    // Mothers and pairs, in mother then father order.
    Likelihood probm, prob_tot;
    ws.pairs.clear();
    ws.pair_begin.assign(1, 0);
    for (std::size_t jm = 0; jm < nm; ++jm) {
        const int c = ws.mothers[jm];
        probm += ws.prob1m[jm];
        if (np > 0) {
            fathers_of(ctx, ws, c);
            for (const auto& [kf, e2] : ws.found) {
                const Likelihood p2 = fact.pair_likelihood(
                    o, rank_of(c), rank_of(ws.fathers[static_cast<std::size_t>(kf)]), ws.x);
                prob_tot += p2;
                ws.probt1[jm] += p2;
                ws.probt2[static_cast<std::size_t>(kf)] += p2;
                ws.pairs.push_back({static_cast<int>(jm), kf, e2, p2});
            }
        }
        ws.pair_begin.push_back(ws.pairs.size());
    }
    // Fathers alone.
    Likelihood probp;
    for (std::size_t kf = 0; kf < np; ++kf) probp += ws.prob1p[kf];

    // Weights of the mothers and fathers that were not sampled.
    const double unsampled_mothers = (n_mothers + 1) * (1 - ctx.sampling_rate) / ctx.sampling_rate;
    const double unsampled_fathers = (n_fathers + 1) * (1 - ctx.sampling_rate) / ctx.sampling_rate;
    const Likelihood normalize = probm * unsampled_fathers + prob_tot + probp * unsampled_mothers +
                                 prob0 * unsampled_mothers * unsampled_fathers;
    // A normalize of 0 (every likelihood 0 and no unsampled parent) gives
    // no defined probability: such values are written as 0.
    const auto over_total = [&](const Likelihood& v) {
        return normalize.is_zero() ? 0.0 : (v / normalize).value();
    };
    // The likelihood of the pair (mother place jm, father place kf); 0 when
    // it was not scored.
    const auto prob2 = [&](std::size_t jm, int kf) {
        const auto b = ws.pairs.begin() + static_cast<std::ptrdiff_t>(ws.pair_begin[jm]);
        const auto e = ws.pairs.begin() + static_cast<std::ptrdiff_t>(ws.pair_begin[jm + 1]);
        const auto it = std::lower_bound(
            b, e, kf, [](const Workspace::ScoredPair& p, int v) { return p.kf < v; });
        return it != e && it->kf == kf ? it->p2 : Likelihood();
    };

    r.i = i;
    r.candidates = static_cast<int>(ws.candidates.size());
    r.n_mothers = n_mothers;
    r.n_fathers = n_fathers;
    r.compatible_mothers = static_cast<int>(nm);
    r.compatible_fathers = static_cast<int>(np);
    r.pairs.clear();
    r.mothers.clear();
    r.fathers.clear();
    r.compatible_pairs = static_cast<int>(ws.pairs.size());
    // Pairs the dates allow: a mother and a father, not one individual twice.
    r.dated_pairs = static_cast<long long>(n_mothers) * n_fathers - both;
    if (ctx.make_assignments)
        assignment_values(ctx, ws, r, prob0, normalize, probm, probp, prob_tot, unsampled_mothers,
                          unsampled_fathers);
    for (std::size_t jm = 0; jm < nm; ++jm) {
        if (ws.prob1m[jm].is_zero()) continue;
        const Candidate& m = ws.candidates[static_cast<std::size_t>(ws.mothers[jm])];
        const int gm = ws.g[static_cast<std::size_t>(ws.mothers[jm])];
        for (std::size_t x = ws.pair_begin[jm]; x < ws.pair_begin[jm + 1]; ++x) {
            const Workspace::ScoredPair& p = ws.pairs[x];
            const int cf = ws.fathers[static_cast<std::size_t>(p.kf)];
            const Candidate& f = ws.candidates[static_cast<std::size_t>(cf)];
            r.pairs.push_back({m.j, f.j, m.e, gm, f.e, ws.g[static_cast<std::size_t>(cf)], p.e2,
                               over_total(p.p2)});
        }
    }

    const Individual& od = ctx.pop[static_cast<std::size_t>(i)];
    // Mother file: the declared father, when the table has that column and
    // he is in the population, and his place among the candidate fathers.
    {
        const int p = ctx.father_column == 0 ? ctx.n : ctx.declared_parent(od.father);
        const int cp = p == ctx.n ? -1 : candidate_at(ws, p);
        const int kk = cp < 0 ? -1 : ws.father_place[static_cast<std::size_t>(cp)];
        for (std::size_t jm = 0; jm < nm; ++jm) {
            if (ws.prob1m[jm].is_zero()) continue;
            const int c = ws.mothers[jm];
            const Candidate& x = ws.candidates[static_cast<std::size_t>(c)];
            const int g = ws.g[static_cast<std::size_t>(c)];
            if (ctx.father_column != 0 && p != ctx.n) {
                const Likelihood p2 = kk < 0 ? Likelihood() : prob2(jm, kk);
                if (p2.is_zero()) continue;
                const std::size_t sk = static_cast<std::size_t>(kk);
                const double v = (p2 / (ws.probt2[sk] + ws.prob1p[sk] * unsampled_mothers)).value();
                r.mothers.push_back({x.j, ParentLine::declared, p, x.e, g, v});
            } else {
                const double v =
                    unsampled_fathers == 0.0 && prob_tot.is_zero()
                        ? 0.0
                        : over_total(ws.probt1[jm] + ws.prob1m[jm] * unsampled_fathers);
                r.mothers.push_back(
                    {x.j, ctx.father_column == 0 ? ParentLine::single : ParentLine::unknown, ctx.n,
                     x.e, g, v});
            }
        }
    }
    // Father file, the mirror.
    {
        const int q = ctx.mother_column == 0 ? ctx.n : ctx.declared_parent(od.mother);
        const int cq = q == ctx.n ? -1 : candidate_at(ws, q);
        const int kk = cq < 0 ? -1 : ws.mother_place[static_cast<std::size_t>(cq)];
        for (std::size_t kf = 0; kf < np; ++kf) {
            if (ws.prob1p[kf].is_zero()) continue;
            const int c = ws.fathers[kf];
            const Candidate& x = ws.candidates[static_cast<std::size_t>(c)];
            const int g = ws.g[static_cast<std::size_t>(c)];
            if (ctx.mother_column != 0 && q != ctx.n) {
                const Likelihood p2 =
                    kk < 0 ? Likelihood()
                           : prob2(static_cast<std::size_t>(kk), static_cast<int>(kf));
                if (p2.is_zero()) continue;
                const std::size_t sk = static_cast<std::size_t>(kk);
                const double v = (p2 / (ws.probt1[sk] + ws.prob1m[sk] * unsampled_fathers)).value();
                r.fathers.push_back({x.j, ParentLine::declared, q, x.e, g, v});
            } else {
                const double v =
                    unsampled_mothers == 0.0 && prob_tot.is_zero()
                        ? 0.0
                        : over_total(ws.probt2[kf] + ws.prob1p[kf] * unsampled_mothers);
                r.fathers.push_back(
                    {x.j, ctx.mother_column == 0 ? ParentLine::single : ParentLine::unknown, ctx.n,
                     x.e, g, v});
            }
        }
    }
}

// ---- the exclusion-only search ----

void score_exclusion(const SearchContext& ctx, Workspace& ws, int i, OffspringResult& r) {
    int n_mothers = 0, n_fathers = 0;
    find_candidates(ctx, ws, i, n_mothers, n_fathers);
    prepare_pairs(ctx, ws, i);
    r.i = i;
    r.candidates = 0;
    r.n_mothers = n_mothers;
    r.n_fathers = n_fathers;
    r.compatible_mothers = static_cast<int>(ws.mothers.size());
    r.compatible_fathers = static_cast<int>(ws.fathers.size());
    r.pairs.clear();
    r.mothers.clear();
    r.fathers.clear();
    const Individual& od = ctx.pop[static_cast<std::size_t>(i)];
    const int kp = ctx.declared_parent(od.father);
    const int km = ctx.declared_parent(od.mother);
    const int ckp = kp == ctx.n ? -1 : candidate_at(ws, kp);
    const int ckm = km == ctx.n ? -1 : candidate_at(ws, km);
    // Whether the pair count of j (first member) with k was computed: both
    // within max_incomp, and the second member taken from the males and
    // unknown sex for a female, from unknown sex for a male, from everyone
    // for unknown sex.
    const auto tested = [&](int cj, int ck) {
        if (cj < 0 || ck < 0 || cj == ck) return false;
        const int j = ws.candidates[static_cast<std::size_t>(cj)].j;
        const int k = ws.candidates[static_cast<std::size_t>(ck)].j;
        const int begin = j < ctx.nb0 ? ctx.nb0 : j < ctx.nb01 ? ctx.nb01 : 0;
        return k >= begin;
    };
    for (std::size_t c = 0; c < ws.candidates.size(); ++c) {
        const Candidate& x = ws.candidates[c];
        const int cj = static_cast<int>(c);
        const int g = ws.g[c];
        if (x.mother || x.father) ++r.candidates;
        if (x.mother) {
            fathers_of(ctx, ws, cj);
            for (const auto& [kf, e2] : ws.found) {
                const int cf = ws.fathers[static_cast<std::size_t>(kf)];
                const Candidate& f = ws.candidates[static_cast<std::size_t>(cf)];
                r.pairs.push_back(
                    {x.j, f.j, x.e, g, f.e, ws.g[static_cast<std::size_t>(cf)], e2, 0.0});
            }
            if (kp == ctx.n) {
                r.mothers.push_back({x.j, ParentLine::unknown, ctx.n, x.e, g, 0.0});
            } else if (tested(cj, ckp)) {
                const int e2 = pair_count(ctx, ws, cj, ckp);
                if (e2 <= ctx.max_incompatible)
                    r.mothers.push_back({x.j, ParentLine::declared, kp, e2, g, 0.0});
            }
        }
        if (x.father) {
            if (km == ctx.n) {
                r.fathers.push_back({x.j, ParentLine::unknown, ctx.n, x.e, g, 0.0});
            } else if (tested(ckm, cj)) {
                const int e2 = pair_count(ctx, ws, ckm, cj);
                if (e2 <= ctx.max_incompatible)
                    r.fathers.push_back({x.j, ParentLine::declared, km, e2, g, 0.0});
            }
        }
    }
}

} // namespace

namespace {
// Ranks screened together: their genotypes' first words (the planes across
// the ranks) stay in the core's cache while every offspring of the batch
// scans them.
constexpr int screen_block = 4096;
// The most offspring screened together, and the most candidates their lists
// may hold at once.
constexpr int screen_most = 512;
constexpr std::size_t screen_cells = std::size_t{1} << 20;
} // namespace

void screen(const SearchContext& ctx, Workspace& ws, int begin, int end) {
    const std::size_t count = count_of(end - begin);
    ws.screened_begin = begin;
    ws.screened_end = end;
    if (ws.screened.size() < count) ws.screened.resize(count);
    if (ws.screen_runs.size() < count) ws.screen_runs.resize(count);
    const std::size_t room = count_of(screen_block) + 8;
    if (ws.passing.size() < group_size * room) ws.passing.resize(group_size * room);
    // Offspring with the same runs (those of one key of dates) are scanned
    // side by side, group_size at a time.
    struct Group {
        const RankRun* p;
        const RankRun* end;
        int members;
        int o[group_size];
        std::size_t k[group_size];
    };
    std::vector<Group> groups;
    int first = ctx.n, last = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const int i = begin + static_cast<int>(k);
        const DateIndex::list l = ctx.dates.runs(i, ws.screen_runs[k]);
        ws.screened[k].clear();
        if (l.begin == l.end) continue;
        first = std::min(first, l.begin->begin);
        last = std::max(last, (l.end - 1)->end);
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) {
            return x.p == l.begin && x.end == l.end && x.members < group_size;
        });
        if (g == groups.end()) g = groups.insert(groups.end(), Group{l.begin, l.end, 0, {}, {}});
        g->o[g->members] = ctx.geno.rank(i);
        g->k[g->members] = k;
        ++g->members;
    }
    PassingCandidate* outputs[group_size];
    for (int h = 0; h < group_size; ++h)
        outputs[h] = ws.passing.data() + static_cast<std::size_t>(h) * room;
    int found[group_size];
    // With the sliced scan, each offspring's list is made once, and the
    // blocks are its tiles: every group scans one tile while it is in the
    // core's first cache.
    const bool sliced = ctx.k.scan_sliced != nullptr;
    if (sliced) {
        if (ws.slice_lists.size() < count) ws.slice_lists.resize(count);
        for (const Group& g : groups)
            for (int h = 0; h < g.members; ++h)
                slice_list(ctx.geno, g.o[h], ws.slice_lists[g.k[h]]);
    }
    const int block = sliced ? PackedGenotypes::slice_ranks : screen_block;
    const SliceList* lists[group_size];
    for (int b = sliced ? first / block * block : first; b < last; b += block) {
        const int block_end = std::min(last, b + block);
        for (Group& g : groups)
            for (; g.p != g.end && g.p->begin < block_end; ++g.p) {
                const int from = std::max(b, g.p->begin), to = std::min(block_end, g.p->end);
                if (sliced) {
                    for (int h = 0; h < g.members; ++h) lists[h] = &ws.slice_lists[g.k[h]];
                    ctx.k.scan_sliced(ctx.geno, g.o, lists, g.members, from, to,
                                      ctx.max_incompatible, outputs, found);
                } else {
                    ctx.k.scan_group(ctx.geno, g.o, g.members, from, to, ctx.max_incompatible,
                                     outputs, found);
                }
                for (int h = 0; h < g.members; ++h) {
                    std::vector<Candidate>& out = ws.screened[g.k[h]];
                    for (int t = 0; t < found[h]; ++t) {
                        const PassingCandidate& x = outputs[h][t];
                        out.push_back({x.rank, ctx.geno.position_of(x.rank), x.excluded,
                                       g.p->mother, g.p->father});
                    }
                }
                if (g.p->end > block_end) break; // the run goes on in the next block
            }
    }
    // The next batch: as many offspring as lists of this one's largest
    // size fit in screen_cells.
    std::size_t largest = 0;
    for (std::size_t k = 0; k < count; ++k) largest = std::max(largest, ws.screened[k].size());
    ws.screen_batch = static_cast<int>(
        std::clamp<std::size_t>(screen_cells / (largest + 1), 1, count_of(screen_most)));
}

void score(const SearchContext& ctx, Workspace& ws, int i, OffspringResult& r) {
    if (ctx.kind == SearchKind::likelihood)
        score_likelihood(ctx, ws, i, r);
    else
        score_exclusion(ctx, ws, i, r);
}

} // namespace parentage
