#include "search/simulation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/parallel.h"
#include "search/assign.h"
#include "search/score.h"

namespace parentage {

namespace {

// splitmix64: a stream of draws fixed by the seed and the offspring's
// number, the same on every platform.
class Random {
  public:
    Random(std::uint64_t seed_value, std::uint64_t stream)
        : x_(seed_value * 0x9E3779B97F4A7C15ULL ^ (stream + 0x632BE59BD9B4E019ULL)) {
        next();
    }
    std::uint64_t next() {
        std::uint64_t z = (x_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }
    // 0 .. n - 1, for 0 < n < 2^31
    int whole_number(int n) {
        return static_cast<int>(((next() >> 32) * static_cast<std::uint64_t>(n)) >> 32);
    }

  private:
    std::uint64_t x_;
};

// Drawing alleles from the frequency table.
class AlleleDraw {
  public:
    explicit AlleleDraw(const AlleleProbabilities& freq)
        : freq_(freq), cumulative_(freq.prob1.size()) {
        for (std::size_t l = 0; l < cumulative_.size(); ++l) {
            double s = 0;
            for (const double f : freq.prob1[l]) cumulative_[l].push_back(s += f);
        }
    }
    // An allele value at locus l (-1 when the locus has none).
    int draw(std::size_t l, Random& h) const {
        const std::vector<double>& c = cumulative_[l];
        if (c.empty()) return -1;
        const double u = h.uniform() * c.back();
        const std::size_t k =
            static_cast<std::size_t>(std::upper_bound(c.begin(), c.end(), u) - c.begin());
        return freq_.allele_values[l][std::min(k, c.size() - 1)];
    }

  private:
    const AlleleProbabilities& freq_;
    std::vector<std::vector<double>> cumulative_;
};

// The candidates of each role that may be drawn as relatives.
constexpr int max_relatives = 50;

struct SimulationParameters {
    int loci;
    double missing, error, sampling, relatives;
    int seed;
    const DateRules* dates;
    const Settings* settings; // those of the run
    const std::atomic<bool>* cancel;
};

// One allele passed on by a parent of genotype g at locus l (a missing
// one is drawn from the frequencies).
int transmit(const std::vector<int>& g, std::size_t l, Random& h, const AlleleDraw& t) {
    const int a = g[2 * l + static_cast<std::size_t>(h.whole_number(2))];
    return a < 0 ? t.draw(l, h) : a;
}

// The typing of a true genotype: a locus missing with the table's rate,
// each allele replaced by a random one with the error rate.
std::vector<int> type_with_errors(const std::vector<int>& truth, const SimulationParameters& p,
                                  Random& h, const AlleleDraw& t, int& missing_alleles) {
    std::vector<int> parsed(truth.size(), -1);
    missing_alleles = 0;
    for (std::size_t l = 0; l < static_cast<std::size_t>(p.loci); ++l) {
        if (h.uniform() < p.missing) {
            missing_alleles += 2;
            continue;
        }
        for (std::size_t c = 0; c < 2; ++c) {
            int a = truth[2 * l + c];
            if (a < 0 || h.uniform() < p.error) a = t.draw(l, h);
            parsed[2 * l + c] = a;
            if (a < 0) ++missing_alleles;
        }
    }
    return parsed;
}

struct SimulatedOffspring {
    Individual child;
    int truth[2] = {-1, -1}; // true mother and father (table positions), -1 absent
    bool has_parent[2] = {false, false};
    std::vector<Individual> relatives[2]; // relatives standing for each role
};

// One simulated offspring, from the table (`pop`, counts nb).
SimulatedOffspring draw_offspring(const std::vector<Individual>& pop, const int nb[3],
                                  const SimulationParameters& p, const AlleleDraw& t, Random& h,
                                  long long serial) {
    const int n = nb[0] + nb[1] + nb[2];
    const std::size_t loci = static_cast<std::size_t>(p.loci);
    SimulatedOffspring s;
    const Individual& pattern = pop[static_cast<std::size_t>(h.whole_number(n))];
    s.child.birth = pattern.birth;
    s.child.death = pattern.death;
    s.child.id = "simulated_" + std::to_string(serial + 1);
    s.child.sex = 'N';
    std::vector<int> genes[2];
    for (int role = 0; role < 2; ++role) {
        // The candidates of the role's sex (of unknown sex when there are
        // none), and one that the dates allow.
        int begin = role == 0 ? 0 : nb[0], end = role == 0 ? nb[0] : nb[0] + nb[1];
        if (end == begin) {
            begin = nb[0] + nb[1];
            end = n;
        }
        const char sex = role == 0 ? 'F' : 'M';
        // A candidate the dates allow, and how many of the role's
        // candidates the dates allow, estimated from the draws.
        int donor = -1, allowed = 0;
        const int attempts = end > begin ? 64 : 0;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            const int c = begin + h.whole_number(end - begin);
            if (test_date(s.child, pop[static_cast<std::size_t>(c)], sex, *p.dates) == 0) continue;
            ++allowed;
            if (donor < 0) donor = c;
        }
        const double candidates =
            attempts == 0 ? 0.0 : static_cast<double>(end - begin) * allowed / attempts;
        s.has_parent[role] = donor >= 0;
        std::vector<int>& g = genes[role];
        if (donor >= 0 && h.uniform() < p.sampling) {
            s.truth[role] = donor;
            g = pop[static_cast<std::size_t>(donor)].genotype;
        } else {
            g.assign(2 * loci, -1);
            for (std::size_t l = 0; l < loci; ++l) {
                g[2 * l] = t.draw(l, h);
                g[2 * l + 1] = t.draw(l, h);
            }
        }
        // Relatives of the parent among the candidates: a share
        // sim_related of the role's candidates (of the first 50).
        int count = 0;
        for (int k = static_cast<int>(std::min(candidates, static_cast<double>(max_relatives)));
             donor >= 0 && k > 0; --k)
            count += h.uniform() < p.relatives;
        for (int k = 0; k < count; ++k) {
            // A parent or another offspring of this parent (one allele
            // shared), or its full sibling (each allele shared with 1/2).
            const bool sibling = h.whole_number(3) == 2;
            std::vector<int> r(2 * loci, -1);
            for (std::size_t l = 0; l < loci; ++l) {
                if (sibling) {
                    for (std::size_t c = 0; c < 2; ++c) {
                        const int a = g[2 * l + c];
                        r[2 * l + c] = h.uniform() < 0.5 && a >= 0 ? a : t.draw(l, h);
                    }
                } else {
                    r[2 * l] = transmit(g, l, h, t);
                    r[2 * l + 1] = t.draw(l, h);
                }
            }
            Individual a;
            a.sex = sex;
            a.birth = pop[static_cast<std::size_t>(donor)].birth;
            a.death = pop[static_cast<std::size_t>(donor)].death;
            a.id = s.child.id + (role == 0 ? "_female_relative_" : "_male_relative_") +
                   std::to_string(k + 1);
            a.genotype = type_with_errors(r, p, h, t, a.missing_alleles);
            s.relatives[role].push_back(std::move(a));
        }
    }
    std::vector<int> truth(2 * loci);
    for (std::size_t l = 0; l < loci; ++l) {
        truth[2 * l] = transmit(genes[0], l, h, t);
        truth[2 * l + 1] = transmit(genes[1], l, h, t);
    }
    s.child.genotype = type_with_errors(truth, p, h, t, s.child.missing_alleles);
    return s;
}

// The individuals of `pop` are moved into the simulated population and
// back, whatever happens in between.
class BorrowedPopulation {
  public:
    BorrowedPopulation(std::vector<Individual>& pop, std::vector<Individual>& sim,
                       std::vector<int>& place)
        : pop_(pop), sim_(sim), place_(place) {}
    ~BorrowedPopulation() {
        for (std::size_t j = 0; j < place_.size(); ++j)
            pop_[j] = std::move(sim_[static_cast<std::size_t>(place_[j])]);
    }

  private:
    std::vector<Individual>& pop_;
    std::vector<Individual>& sim_;
    std::vector<int>& place_;
};

const std::vector<double> p_grid = {0,    0.5,  0.6,  0.7,   0.8,   0.85,  0.9,
                                    0.95, 0.98, 0.99, 0.995, 0.999, 0.9999};
const std::vector<double> llr_grid = {-HUGE_VAL, -1, 0, 0.5, 1, 1.5, 2, 2.5, 3, 4, 5, 6};

// Simulated offspring begin .. begin + batch - 1, scored; what their
// assignments were, at their numbers.
void simulate_batch(std::vector<Individual>& pop, const int nb[3], const AlleleProbabilities& freq,
                    const SimulationParameters& p, const AlleleDraw& t, int begin, int batch,
                    int threads, std::vector<char>& assigned, std::vector<char>& right,
                    std::vector<double>& prob_of, std::vector<double>& check_of) {
    const int n = nb[0] + nb[1] + nb[2];
    // The simulated offspring, each from its own draws.
    std::vector<SimulatedOffspring> children(static_cast<std::size_t>(batch));
    for_blocks(batch, threads, 256, [&](long long d, long long f) {
        for (long long k = d; k < f; ++k) {
            const long long serial = begin + k;
            Random h(static_cast<std::uint64_t>(static_cast<std::int64_t>(p.seed)),
                     static_cast<std::uint64_t>(serial));
            children[static_cast<std::size_t>(k)] = draw_offspring(pop, nb, p, t, h, serial);
        }
    });

    // The simulated population: the females of the table and the female
    // relatives, the males and the male relatives, the individuals of
    // unknown sex and the simulated offspring.
    int nr[2] = {0, 0};
    for (const SimulatedOffspring& s : children)
        for (int role = 0; role < 2; ++role) nr[role] += static_cast<int>(s.relatives[role].size());
    const int nb_sim[3] = {nb[0] + nr[0], nb[1] + nr[1], nb[2] + batch};
    const int total = nb_sim[0] + nb_sim[1] + nb_sim[2];
    std::vector<int> place(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
        place[static_cast<std::size_t>(j)] = j < nb[0]           ? j
                                             : j < nb[0] + nb[1] ? j + nr[0]
                                                                 : j + nr[0] + nr[1];
    std::vector<Individual> sim(static_cast<std::size_t>(total));
    PrivateCandidates private_candidates;
    private_candidates.excluded.assign(static_cast<std::size_t>(total), 0);
    private_candidates.of.resize(static_cast<std::size_t>(total));
    std::vector<int> position(static_cast<std::size_t>(batch));
    {
        int next[2] = {nb[0], nb_sim[0] + nb[1]};
        for (int k = 0; k < batch; ++k) {
            SimulatedOffspring& s = children[static_cast<std::size_t>(k)];
            const int pos = nb_sim[0] + nb_sim[1] + nb[2] + k;
            position[static_cast<std::size_t>(k)] = pos;
            for (int role = 0; role < 2; ++role)
                for (Individual& a : s.relatives[role]) {
                    const int x = next[role]++;
                    sim[static_cast<std::size_t>(x)] = std::move(a);
                    private_candidates.excluded[static_cast<std::size_t>(x)] = 1;
                    private_candidates.of[static_cast<std::size_t>(pos)].push_back(x);
                }
            sim[static_cast<std::size_t>(pos)] = std::move(s.child);
            private_candidates.excluded[static_cast<std::size_t>(pos)] = 1;
        }
    }
    {
        for (int j = 0; j < n; ++j)
            sim[static_cast<std::size_t>(place[static_cast<std::size_t>(j)])] =
                std::move(pop[static_cast<std::size_t>(j)]);
        const BorrowedPopulation restored(pop, sim, place);
        SearchContext ctx(*p.settings, sim, nb_sim, &freq, threads, &private_candidates);
        ctx.cancel = p.cancel;
        ctx.make_assignments = true;
        if (!ctx.relationship_check) {
            ctx.relationship_check = std::make_unique<RelationshipCheck>(freq, p.error);
            ctx.relationship_check->tabulate(*ctx.classes);
        }
        for_blocks(batch, threads, 16, [&](long long d, long long f) {
            Workspace ws;
            OffspringResult r;
            for (long long k = d; k < f; ++k) {
                ctx.stop_if_cancelled();
                const std::size_t sk = static_cast<std::size_t>(k);
                score(ctx, ws, position[sk], r);
                const Assignment a = assign(ctx, r);
                if (a.mother < 0 && a.father < 0) continue;
                const SimulatedOffspring& s = children[sk];
                const std::size_t sn = static_cast<std::size_t>(begin) + sk;
                const int vm = s.truth[0] < 0 ? -1 : place[static_cast<std::size_t>(s.truth[0])];
                const int vp = s.truth[1] < 0 ? -1 : place[static_cast<std::size_t>(s.truth[1])];
                assigned[sn] = 1;
                right[sn] = (a.mother < 0 || a.mother == vm) && (a.father < 0 || a.father == vp);
                prob_of[sn] = a.p;
                check_of[sn] = a.check;
            }
        });
    }
}

} // namespace

Levels choose_levels(const std::vector<SimulatedThreshold>& grid) {
    Levels n;
    const auto choose = [&](double cap, Level& v) {
        long long best_true = 0;
        for (const SimulatedThreshold& s : grid) {
            // Too few assignments to tell a share of false ones as small
            // as the cap (fewer than 100 for 1%) give no level.
            if (static_cast<double>(s.assigned) * cap < 1.0) continue;
            const double fdr = static_cast<double>(s.false_count) / static_cast<double>(s.assigned);
            if (fdr > cap) continue;
            const long long true_count = s.assigned - s.false_count;
            if (true_count > best_true) {
                best_true = true_count;
                v = {true, s.p, s.llr, fdr};
            }
        }
    };
    choose(0.01, n.strict);
    choose(0.05, n.relaxed);
    return n;
}

Simulation simulate(const Settings& settings, std::vector<Individual>& pop, const int nb[3],
                    const AlleleProbabilities& freq, int count, int threads, int batch_size,
                    const std::atomic<bool>* cancel) {
    Simulation res;
    res.p_thresholds = p_grid;
    res.llr_thresholds = llr_grid;
    const int n = nb[0] + nb[1] + nb[2];
    if (n == 0 || count <= 0) return res;
    SimulationParameters p{};
    p.loci = settings.locus_count > 0 ? settings.locus_count : 0;
    p.error = settings.error_rate;
    p.sampling = settings.sampling_rate;
    p.relatives = settings.simulated_relatives;
    p.seed = settings.seed;
    const DateRules dates(settings);
    p.dates = &dates;
    p.settings = &settings;
    p.cancel = cancel;
    {
        long long missing_count = 0;
        for (int j = 0; j < n; ++j)
            for (std::size_t l = 0; l < static_cast<std::size_t>(p.loci); ++l) {
                const std::vector<int>& g = pop[static_cast<std::size_t>(j)].genotype;
                missing_count += g[2 * l] < 0 || g[2 * l + 1] < 0;
            }
        p.missing = p.loci == 0 ? 0.0
                                : static_cast<double>(missing_count) /
                                      (static_cast<double>(n) * static_cast<double>(p.loci));
        res.missing_rate = p.missing;
    }
    const AlleleDraw t(freq);

    // In batches, so that the simulated individuals held at once stay few
    // whatever their number; each offspring's draws depend on its number
    // alone, and its candidates are the table's and its own relatives, so
    // the batches change nothing.
    std::vector<char> right(static_cast<std::size_t>(count), 0);
    std::vector<char> assigned(static_cast<std::size_t>(count), 0);
    std::vector<double> prob_of(static_cast<std::size_t>(count), 0);
    std::vector<double> check_of(static_cast<std::size_t>(count), 0);
    batch_size = std::max(1, batch_size);
    for (int begin = 0; begin < count; begin += batch_size) {
        const int batch = std::min(batch_size, count - begin);
        simulate_batch(pop, nb, freq, p, t, begin, batch, threads, assigned, right, prob_of,
                       check_of);
    }

    res.simulated_count = count;
    for (const double sp : p_grid)
        for (const double sl : llr_grid) {
            SimulatedThreshold s{sp, sl};
            for (std::size_t k = 0; k < assigned.size(); ++k) {
                if (assigned[k] == 0 || !(prob_of[k] >= sp) || std::isnan(check_of[k]) ||
                    check_of[k] < sl)
                    continue;
                ++s.assigned;
                s.false_count += right[k] == 0;
            }
            res.grid.push_back(s);
        }
    res.chosen_levels = choose_levels(res.grid);
    return res;
}

} // namespace parentage
