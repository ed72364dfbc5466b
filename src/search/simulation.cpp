#include "search/simulation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>

#include "common/parallel.h"
#include "kernels/exclusion.h"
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
    // A fair coin, 64 tosses a draw.
    bool coin() {
        if (coins_left_ == 0) {
            coins_ = next();
            coins_left_ = 64;
        }
        --coins_left_;
        const bool heads = (coins_ & 1) != 0;
        coins_ >>= 1;
        return heads;
    }
    // 0 .. n - 1, for 0 < n < 2^31
    int whole_number(int n) {
        return static_cast<int>(((next() >> 32) * static_cast<std::uint64_t>(n)) >> 32);
    }

  private:
    std::uint64_t x_;
    std::uint64_t coins_ = 0;
    int coins_left_ = 0;
};

// Drawing alleles from the frequency table. The alleles of a locus are
// taken commonest first (equal frequencies: the smaller value first), not
// in the order the table met them: the same population gives the same
// draws whatever the order of its rows or of the alleles in its files (a
// table and the .bed or VCF made from it). The draw is the first allele whose
// cumulative frequency exceeds u = r x total, r uniform in [0, 1). A guide of
// 64 slots of r gives, for each slot, the first allele the search may end
// at: the slot's lowest u is formed as u is (its r times the total), and a
// rounded product never falls as r grows, so no allele before it can be the
// answer; the search goes on from there, which ends where a binary search
// of the whole list would, in a step or two.
class AlleleDraw {
  public:
    explicit AlleleDraw(const AlleleProbabilities& freq) {
        const std::size_t loci = freq.prob1.size();
        begin_.reserve(loci + 1);
        guide_.reserve(loci * slots);
        std::vector<std::size_t> order;
        for (std::size_t l = 0; l < loci; ++l) {
            const std::size_t first = cumulative_.size();
            begin_.push_back(first);
            const std::vector<double>& f = freq.prob1[l];
            const std::vector<int>& v = freq.allele_values[l];
            order.resize(f.size());
            for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
            std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return f[a] != f[b] ? f[a] > f[b] : v[a] < v[b];
            });
            double s = 0;
            for (const std::size_t k : order) {
                cumulative_.push_back(s += f[k]);
                values_.push_back(v[k]);
            }
            const std::size_t size = cumulative_.size() - first;
            for (std::size_t b = 0; b < slots; ++b) {
                std::size_t k = 0;
                if (size > 0) {
                    const double low = static_cast<double>(b) * 0x1p-6 * cumulative_.back();
                    while (k < size && cumulative_[first + k] <= low) ++k;
                }
                guide_.push_back(static_cast<std::uint32_t>(k));
            }
        }
        begin_.push_back(cumulative_.size());
    }
    // An allele value at locus l (-1 when the locus has none).
    int draw(std::size_t l, Random& h) const {
        const std::size_t first = begin_[l], size = begin_[l + 1] - first;
        if (size == 0) return -1;
        const double* c = cumulative_.data() + first;
        const double r = h.uniform();
        const double u = r * c[size - 1];
        std::size_t k = guide_[l * slots + static_cast<std::size_t>(r * 0x1p6)];
        while (k < size && c[k] <= u) ++k;
        return values_[first + std::min(k, size - 1)];
    }

  private:
    static constexpr std::size_t slots = 64;
    std::vector<int> values_;          // every locus's alleles, commonest first
    std::vector<double> cumulative_;   // their cumulative frequencies
    std::vector<std::size_t> begin_;   // where each locus's begin
    std::vector<std::uint32_t> guide_; // slots a locus
};

// The candidates of each role that may be drawn as relatives.
constexpr int max_relatives = 50;

// An offspring of the table that simulated offspring copy: its position,
// and for each role its likeliest candidate (-1: none), the chance that
// this candidate is its parent and the chance that its parent is in the
// table at all, under the estimated share of parents in the table, and
// whether any candidate is likelier than an unrelated individual (a
// relative of its parent may be among them).
struct Pattern {
    int i = 0;
    int best[2] = {-1, -1};
    double chance[2] = {0, 0};
    double present[2] = {-1, -1}; // -1: no candidate, the estimated share holds
    bool related[2] = {false, false};
};

struct SimulationParameters {
    int loci;
    double missing, error, relatives;
    double share[2]; // of the offspring whose mother (father) is in the table
    // of the offspring with a candidate likelier than an unrelated individual
    double related_share[2];
    int seed;
    const DateRules* dates;
    // The birth and death of each individual of the table, side by side:
    // the date tests of the draws read them at random.
    const std::vector<std::array<double, 2>>* lives;
    const Settings* settings; // those of the run
    const std::atomic<bool>* cancel;
    const std::vector<Pattern>* patterns;
    const SearchContext* table; // the table's context, whose tables the batches share (or null)
};

// The two alleles of genotype g at locus l, the smaller value first (a
// missing one first): what a parent passes on must not depend on the order
// the input wrote its alleles in.
int allele_of(const std::vector<int>& g, std::size_t l, std::size_t c) {
    const int a = g[2 * l], b = g[2 * l + 1];
    return c == 0 ? std::min(a, b) : std::max(a, b);
}

// One allele passed on by a parent of genotype g at locus l (a missing
// one is drawn from the frequencies).
int transmit(const std::vector<int>& g, std::size_t l, Random& h, const AlleleDraw& t) {
    const int a = allele_of(g, l, h.coin() ? 1 : 0);
    return a < 0 ? t.draw(l, h) : a;
}

// How many trials of chance q go by before the next success (geometric),
// at most `most`: rare events (a missing locus, a typing error) cost one
// draw each rather than one a trial.
std::size_t trials_before(double q, Random& h, std::size_t most) {
    if (!(q > 0)) return most;
    if (q >= 1) return 0;
    const double k = std::floor(std::log1p(-h.uniform()) / std::log1p(-q));
    return k < static_cast<double>(most) ? static_cast<std::size_t>(k) : most;
}

// The typing of a true genotype: a locus missing with the table's rate,
// each allele replaced by a random one with the error rate (in place).
std::vector<int> type_with_errors(std::vector<int>&& truth, const SimulationParameters& p,
                                  Random& h, const AlleleDraw& t, int& missing_alleles) {
    const std::size_t loci = static_cast<std::size_t>(p.loci);
    std::vector<int> parsed = std::move(truth);
    parsed.resize(2 * loci, -1);
    for (std::size_t l = trials_before(p.missing, h, loci); l < loci;
         l += 1 + trials_before(p.missing, h, loci))
        parsed[2 * l] = parsed[2 * l + 1] = -2;
    for (std::size_t a = trials_before(p.error, h, 2 * loci); a < 2 * loci;
         a += 1 + trials_before(p.error, h, 2 * loci))
        if (parsed[a] != -2) parsed[a] = t.draw(a / 2, h);
    missing_alleles = 0;
    for (std::size_t a = 0; a < 2 * loci; ++a) {
        if (parsed[a] == -1) parsed[a] = t.draw(a / 2, h); // an allele the truth lacks
        if (parsed[a] < 0) {
            parsed[a] = -1;
            ++missing_alleles;
        }
    }
    return parsed;
}

struct SimulatedOffspring {
    Individual child;
    int truth[2] = {-1, -1};  // true mother and father (table positions), -1 absent
    int hidden[2] = {-1, -1}; // a parent of the table hidden from the offspring, -1 none
    // whether the offspring it copies has a candidate likelier than an
    // unrelated individual, by role
    bool related[2] = {false, false};
    // Relatives of the parents among the candidates, by the group of their
    // sex (female, male, unknown): each has its parent's sex. Those beyond
    // max_incomp of the offspring are never its candidates: only the roles
    // their dates allow are counted (mothers, fathers).
    std::vector<Individual> relatives[3];
    std::array<int, 2> counted = {0, 0};
};

// The group of a sex: females, males, unknown sex.
std::size_t group_of(char sex) {
    return sex == 'F' ? 0 : sex == 'M' ? 1 : 2;
}

// One simulated offspring, from the table (`pop`, counts nb).
SimulatedOffspring draw_offspring(const std::vector<Individual>& pop, const int nb[3],
                                  const SimulationParameters& p, const AlleleDraw& t, Random& h,
                                  long long serial) {
    const int n = nb[0] + nb[1] + nb[2];
    const std::size_t loci = static_cast<std::size_t>(p.loci);
    SimulatedOffspring s;
    // The relatives drawn, with their typed alleles.
    std::vector<std::pair<Individual, std::vector<int>>> drawn;
    // The offspring copies one of the table: its dates, and as parents its
    // likeliest candidates as often as they are its parents, so that the
    // simulated families are sized as the table's and the candidates meet
    // the relatives they meet in the table (the half-siblings by a father
    // of many offspring, the grandparents).
    const Pattern* model = p.patterns->empty()
                               ? nullptr
                               : &(*p.patterns)[static_cast<std::size_t>(
                                     h.whole_number(static_cast<int>(p.patterns->size())))];
    const Individual& pattern =
        pop[static_cast<std::size_t>(model != nullptr ? model->i : h.whole_number(n))];
    s.child.birth = pattern.birth;
    s.child.death = pattern.death;
    s.child.id = "simulated_" + std::to_string(serial + 1);
    s.child.sex = 'N';
    std::vector<int> genes[2];
    int donors[2] = {-1, -1};
    double candidates_of[2] = {0, 0};
    for (int role = 0; role < 2; ++role) {
        // The candidates of the role's sex (of unknown sex when there are
        // none), and one that the dates allow.
        int begin = role == 0 ? 0 : nb[0], end = role == 0 ? nb[0] : nb[0] + nb[1];
        if (end == begin) {
            begin = nb[0] + nb[1];
            end = n;
        }
        // A candidate the dates allow (not the other parent, when both come
        // from the individuals of unknown sex), and how many of the role's
        // candidates the dates allow, estimated from the draws.
        int donor = -1, allowed = 0;
        const int attempts = end > begin ? 64 : 0;
        const double least_age = role == 0 ? p.dates->mother_min_age : p.dates->father_min_age;
        const double least_survival =
            role == 0 ? p.dates->mother_min_survival : p.dates->father_min_survival;
        const double most_age = role == 0 ? p.dates->mother_max_age : p.dates->father_max_age;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            const int c = begin + h.whole_number(end - begin);
            const std::array<double, 2>& life = (*p.lives)[static_cast<std::size_t>(c)];
            if (c == donors[0] || dates_compatible(s.child.birth, s.child.death, life[0], life[1],
                                                   least_age, least_survival, most_age) == 0)
                continue;
            ++allowed;
            if (donor < 0) donor = c;
        }
        const double candidates =
            attempts == 0 ? 0.0 : static_cast<double>(end - begin) * allowed / attempts;
        // The parent is in the table as often as the copied offspring's
        // own seems to be where no candidate is likelier than an unrelated
        // individual (a founder, an immigrant); elsewhere as often as the
        // estimated share leaves those offspring (the likeliest candidate
        // may as well be a relative of an absent parent as the parent, and
        // a chance of its own would take the relative for the parent), and
        // with no candidate as often as the estimated share says. The
        // parent in the table is then its likeliest candidate as often as
        // that one is its parent.
        const bool modelled = model != nullptr && model->present[role] >= 0;
        s.related[role] = modelled && model->related[role];
        const double present = !modelled          ? p.share[role]
                               : !s.related[role] ? model->present[role]
                                                  : p.related_share[role];
        const bool in_table = h.uniform() < present;
        if (modelled && model->best[role] >= 0 && model->best[role] != donors[0] &&
            h.uniform() * present < model->chance[role])
            donor = model->best[role];
        // An absent parent is an individual of the table hidden from the
        // offspring, so that its relatives in the table stand among the
        // candidates as they do for an unsampled parent; but where the
        // copied offspring has no candidate likelier than an unrelated
        // individual (a founder, an immigrant: its parent's relatives were
        // never sampled), it is an individual unrelated to the table.
        if (!in_table && modelled && !s.related[role]) donor = -1;
        // Its family is as large as the table's families are, seen from one
        // of their offspring: the hidden individual is the likeliest
        // candidate of an offspring of the table drawn at random, so that a
        // parent of many offspring is hidden as often as an unsampled one
        // leaves that many half-siblings among the candidates.
        if (!in_table && s.related[role])
            for (int attempt = 0; attempt < 64; ++attempt) {
                const int c = (*p.patterns)[static_cast<std::size_t>(h.whole_number(
                                                static_cast<int>(p.patterns->size())))]
                                  .best[role];
                if (c < begin || c >= end || c == donors[0]) continue;
                const std::array<double, 2>& life = (*p.lives)[static_cast<std::size_t>(c)];
                if (dates_compatible(s.child.birth, s.child.death, life[0], life[1], least_age,
                                     least_survival, most_age) == 0)
                    continue;
                donor = c;
                break;
            }
        std::vector<int>& g = genes[role];
        if (donor >= 0) {
            (in_table ? s.truth : s.hidden)[role] = donor;
            pop[static_cast<std::size_t>(donor)].genotype.values(g);
        } else {
            g.assign(2 * loci, -1);
            for (std::size_t l = 0; l < loci; ++l) {
                g[2 * l] = t.draw(l, h);
                g[2 * l + 1] = t.draw(l, h);
            }
        }
        donors[role] = donor;
        candidates_of[role] = candidates;
    }
    for (int role = 0; role < 2; ++role) {
        const int donor = donors[role];
        const std::vector<int>& g = genes[role];
        const std::vector<int>& other = genes[1 - role];
        // Relatives of the parent among the candidates: a share
        // sim_related of the role's candidates (of the first 50), of the
        // donor's sex and dates.
        int count = 0;
        const std::size_t trials = static_cast<std::size_t>(
            std::min(candidates_of[role], static_cast<double>(max_relatives)));
        for (std::size_t k = trials_before(p.relatives, h, trials); donor >= 0 && k < trials;
             k += 1 + trials_before(p.relatives, h, trials))
            ++count;
        const Individual& d = pop[static_cast<std::size_t>(std::max(donor, 0))];
        for (int k = 0; k < count; ++k) {
            // A parent or another offspring of this parent (one allele
            // shared), an older full sibling of the offspring (one allele
            // from each of its parents), or the parent's full sibling (each
            // allele shared with 1/2).
            const int kind = h.whole_number(3);
            std::vector<int> r(2 * loci, -1);
            for (std::size_t l = 0; l < loci; ++l) {
                if (kind == 2) {
                    for (std::size_t c = 0; c < 2; ++c) {
                        const int a = allele_of(g, l, c);
                        r[2 * l + c] = h.coin() && a >= 0 ? a : t.draw(l, h);
                    }
                } else {
                    r[2 * l] = transmit(g, l, h, t);
                    r[2 * l + 1] = kind == 1 ? transmit(other, l, h, t) : t.draw(l, h);
                }
            }
            Individual a;
            a.sex = d.sex;
            a.birth = d.birth;
            a.death = d.death;
            std::vector<int> typed = type_with_errors(std::move(r), p, h, t, a.missing_alleles);
            drawn.emplace_back(std::move(a), std::move(typed));
        }
    }
    // A parent of the table is known by its typed genotype, errors
    // included: what it passes on is redrawn at the error rate, so that
    // parent and offspring disagree as often as two typings of the true
    // genotypes do.
    std::vector<int> truth(2 * loci);
    for (std::size_t l = 0; l < loci; ++l)
        for (std::size_t role = 0; role < 2; ++role)
            truth[2 * l + role] = transmit(genes[role], l, h, t);
    for (std::size_t role = 0; role < 2; ++role)
        for (std::size_t l = trials_before(p.error, h, loci); donors[role] >= 0 && l < loci;
             l += 1 + trials_before(p.error, h, loci))
            truth[2 * l + role] = t.draw(l, h);
    const std::vector<int> typed =
        type_with_errors(std::move(truth), p, h, t, s.child.missing_alleles);
    const int most = p.settings->max_incompatible;
    for (auto& [a, alleles] : drawn) {
        const std::size_t g = group_of(a.sex);
        if (exclusion(typed.data(), alleles.data(), p.loci, most) > most) {
            s.counted[0] += g != 1 && test_date(s.child, a, 'F', *p.dates) != 0;
            s.counted[1] += g != 0 && test_date(s.child, a, 'M', *p.dates) != 0;
            continue;
        }
        a.genotype = alleles;
        s.relatives[g].push_back(std::move(a));
    }
    s.child.genotype = typed;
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

// The cell of the thresholds' grid a decision falls in: 0 when it was not
// made, else its probability's step and its check's (a check that could not
// be computed has a step of its own).
const std::size_t decision_cells = 1 + p_grid.size() * (llr_grid.size() + 1);
std::size_t decision_cell(bool made, const SimulatedDecision& d) {
    if (!made) return 0;
    const auto step = [](const std::vector<double>& grid, double x) {
        std::size_t k = 0;
        while (k + 1 < grid.size() && grid[k + 1] <= x) ++k;
        return k;
    };
    const std::size_t c = std::isnan(d.check) ? llr_grid.size() : step(llr_grid, d.check);
    return 1 + step(p_grid, d.p) * (llr_grid.size() + 1) + c;
}

// What the simulation keeps of each simulated offspring's decisions, at
// its number: for each kind, whether it was made, its probability, its
// check and whether it was right.
struct DecisionRecords {
    std::array<std::vector<SimulatedDecision>, 3> by_role;
    std::array<std::vector<char>, 3> made;
    // By role, for a copy of an offspring with a candidate likelier than an
    // unrelated individual: 1 when its parent is in the table, 2 when it is
    // a hidden individual of the table; 0 otherwise.
    std::array<std::vector<char>, 2> related_kind;
    std::array<std::vector<char>, 2> in_table; // by role: the parent is in the table
    explicit DecisionRecords(int count) {
        for (std::size_t r = 0; r < 3; ++r) {
            by_role[r].resize(static_cast<std::size_t>(count));
            made[r].assign(static_cast<std::size_t>(count), 0);
        }
        for (std::vector<char>& k : related_kind) k.assign(static_cast<std::size_t>(count), 0);
        for (std::vector<char>& k : in_table) k.assign(static_cast<std::size_t>(count), 0);
    }
};

// Simulated offspring begin .. begin + batch - 1, scored; their decisions,
// at their numbers.
void simulate_batch(std::vector<Individual>& pop, const int nb[3], const AlleleProbabilities& freq,
                    const SimulationParameters& p, const AlleleDraw& t, int begin, int batch,
                    int threads, DecisionRecords& records) {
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
    // unknown sex, the relatives of unknown sex and the simulated offspring.
    int nr[3] = {0, 0, 0};
    for (const SimulatedOffspring& s : children)
        for (std::size_t g = 0; g < 3; ++g) nr[g] += static_cast<int>(s.relatives[g].size());
    const int nb_sim[3] = {nb[0] + nr[0], nb[1] + nr[1], nb[2] + nr[2] + batch};
    const int total = nb_sim[0] + nb_sim[1] + nb_sim[2];
    const int unknown_from = nb_sim[0] + nb_sim[1];
    std::vector<int> place(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
        place[static_cast<std::size_t>(j)] = j < nb[0]           ? j
                                             : j < nb[0] + nb[1] ? j + nr[0]
                                                                 : j + nr[0] + nr[1];
    std::vector<Individual> sim(static_cast<std::size_t>(total));
    // By position: the individual's position in the table, -1 for a
    // simulated one.
    std::vector<int> from(static_cast<std::size_t>(total), -1);
    for (int j = 0; j < n; ++j)
        from[static_cast<std::size_t>(place[static_cast<std::size_t>(j)])] = j;
    PrivateCandidates private_candidates;
    private_candidates.excluded.assign(static_cast<std::size_t>(total), 0);
    private_candidates.of.resize(static_cast<std::size_t>(total));
    private_candidates.hidden.assign(static_cast<std::size_t>(total), {-1, -1});
    private_candidates.counted.assign(static_cast<std::size_t>(total), {0, 0});
    std::vector<int> position(static_cast<std::size_t>(batch));
    // The offspring stand in order of their dates (in order of their numbers
    // where the dates are the same), so that those the dates give the same
    // candidates are screened together; by place, the offspring.
    std::vector<int> by_dates(static_cast<std::size_t>(batch));
    std::iota(by_dates.begin(), by_dates.end(), 0);
    std::stable_sort(by_dates.begin(), by_dates.end(), [&](int a, int b) {
        const Individual& x = children[static_cast<std::size_t>(a)].child;
        const Individual& y = children[static_cast<std::size_t>(b)].child;
        return std::make_pair(x.birth, x.death) < std::make_pair(y.birth, y.death);
    });
    for (int t = 0; t < batch; ++t)
        position[static_cast<std::size_t>(by_dates[static_cast<std::size_t>(t)])] =
            unknown_from + nb[2] + nr[2] + t;
    // Each offspring's relatives follow those of the offspring before it in
    // their sex group: where the first of each goes, then every offspring
    // placed on the threads.
    std::vector<std::array<int, 3>> first(static_cast<std::size_t>(batch));
    {
        std::array<int, 3> next = {nb[0], nb_sim[0] + nb[1], unknown_from + nb[2]};
        for (std::size_t k = 0; k < first.size(); ++k) {
            first[k] = next;
            for (std::size_t g = 0; g < 3; ++g)
                next[g] += static_cast<int>(children[k].relatives[g].size());
        }
    }
    for_blocks(batch, threads, 256, [&](long long d, long long f) {
        for (long long kk = d; kk < f; ++kk) {
            const std::size_t k = static_cast<std::size_t>(kk);
            SimulatedOffspring& s = children[k];
            const int pos = position[k];
            std::vector<int>& own = private_candidates.of[static_cast<std::size_t>(pos)];
            own.reserve(s.relatives[0].size() + s.relatives[1].size() + s.relatives[2].size());
            for (std::size_t g = 0; g < 3; ++g) {
                int x = first[k][g];
                for (Individual& a : s.relatives[g]) {
                    sim[static_cast<std::size_t>(x)] = std::move(a);
                    private_candidates.excluded[static_cast<std::size_t>(x)] = 1;
                    own.push_back(x++);
                }
            }
            sim[static_cast<std::size_t>(pos)] = std::move(s.child);
            private_candidates.excluded[static_cast<std::size_t>(pos)] = 1;
            private_candidates.counted[static_cast<std::size_t>(pos)] = s.counted;
            for (std::size_t role = 0; role < 2; ++role)
                if (s.hidden[role] >= 0)
                    private_candidates.hidden[static_cast<std::size_t>(pos)][role] =
                        place[static_cast<std::size_t>(s.hidden[role])];
        }
    });
    {
        for (int j = 0; j < n; ++j)
            sim[static_cast<std::size_t>(place[static_cast<std::size_t>(j)])] =
                std::move(pop[static_cast<std::size_t>(j)]);
        const BorrowedPopulation restored(pop, sim, place);
        // The table's packed genotypes and classes are copied, only the
        // simulated individuals packed; where the table's layout cannot
        // take them, everything is packed anew.
        const std::unique_ptr<SearchContext> own =
            p.table->extends()
                ? std::make_unique<SearchContext>(*p.table, sim, nb_sim, private_candidates, from,
                                                  threads)
                : std::make_unique<SearchContext>(*p.settings, sim, nb_sim, &freq, threads,
                                                  &private_candidates, p.table);
        SearchContext& ctx = *own;
        ctx.cancel = p.cancel;
        ctx.make_assignments = true;
        if (!ctx.relationship_check) {
            ctx.relationship_check = std::make_unique<RelationshipCheck>(freq, p.error);
            ctx.relationship_check->tabulate(*ctx.classes);
        }
        // The offspring of a block of places stand side by side: they are
        // screened together, as the search screens the table's.
        for_blocks(batch, threads, 16, [&](long long d, long long f) {
            Workspace ws;
            OffspringResult r;
            for (long long t = d; t < f; ++t) {
                ctx.stop_if_cancelled();
                const std::size_t sk =
                    static_cast<std::size_t>(by_dates[static_cast<std::size_t>(t)]);
                const int i = position[sk];
                if (i < ws.screened_begin || i >= ws.screened_end)
                    screen(ctx, ws, i,
                           i + static_cast<int>(std::min<long long>(f - t, ws.screen_batch)));
                score(ctx, ws, i, r);
                const Assignment a = assign(ctx, r);
                const SimulatedOffspring& s = children[sk];
                const std::size_t sn = static_cast<std::size_t>(begin) + sk;
                for (std::size_t role = 0; role < 2; ++role)
                    records.in_table[role][sn] = s.truth[role] >= 0;
                for (std::size_t role = 0; role < 2; ++role)
                    records.related_kind[role][sn] = !s.related[role]      ? 0
                                                     : s.truth[role] >= 0  ? 1
                                                     : s.hidden[role] >= 0 ? 2
                                                                           : 0;
                const int vm = s.truth[0] < 0 ? -1 : place[static_cast<std::size_t>(s.truth[0])];
                const int vp = s.truth[1] < 0 ? -1 : place[static_cast<std::size_t>(s.truth[1])];
                const Decision* decisions[3] = {&a.mother_decision, &a.father_decision,
                                                &a.pair_decision};
                for (std::size_t role = 0; role < 3; ++role) {
                    const Decision& x = *decisions[role];
                    if (!x.made()) continue;
                    records.made[role][sn] = 1;
                    records.by_role[role][sn] = {
                        x.p, x.check,
                        decided_rightly(x, static_cast<Role>(role), vm, vp, unknown_from)};
                }
            }
        });
    }
}

// The share of offspring of the table whose parent of each role is in it,
// among those with a candidate the dates allow, estimated on at most
// `most` offspring evenly spread over the table: a mixture of "the parent
// is one of the n candidates, each as likely" and "it is not in the table",
// whose share is found by expectation-maximisation from each offspring's
// mean likelihood ratio of its candidates against an unsampled parent.
struct Shares {
    double of[2] = {1, 1};
    // The cells of the decisions of the sampled offspring with a candidate
    // likelier than an unrelated individual, by role.
    std::array<std::vector<std::size_t>, 2> related_cells;
    // What the share leaves the offspring with a candidate likelier than an
    // unrelated individual, once those without keep their own chances.
    double related[2] = {1, 1};
    long long offspring = 0;
    std::vector<Pattern> patterns;
};

double mixture_share(const std::vector<double>& log_mean_ratio) {
    if (log_mean_ratio.empty()) return NAN;
    double share = 0.5;
    for (int step = 0; step < 1000; ++step) {
        double sum = 0;
        for (const double s : log_mean_ratio) {
            // The chance that this offspring's parent is in the table.
            if (std::isinf(s) && s < 0) continue;
            const double x = std::log10((1 - share) / share) - s;
            sum += x > 300 ? 0.0 : x < -300 ? 1.0 : 1.0 / (1.0 + std::pow(10.0, x));
        }
        const double next = sum / static_cast<double>(log_mean_ratio.size());
        const bool settled = std::fabs(next - share) < 1e-9;
        share = std::clamp(next, 1e-6, 1 - 1e-9);
        if (settled) break;
    }
    return share;
}

Shares estimate_shares(const Settings& settings, const int nb[3], int threads,
                       const SearchContext& ctx) {
    constexpr int most = 2000;
    const int n = nb[0] + nb[1] + nb[2];
    Shares shares;
    const int count = std::min(n, most);
    if (count == 0) return shares;
    // By role, for each offspring of the sample: log10 of the mean
    // likelihood ratio of its candidates (NaN: no candidate the dates
    // allow), and its likeliest candidate with log10 of its ratio over the
    // number of candidates.
    struct Seen {
        double mean[2] = {NAN, NAN};
        int best[2] = {-1, -1};
        double best_share[2] = {-HUGE_VAL, -HUGE_VAL};
        double log_n[2] = {0, 0};
        std::size_t cell[2] = {0, 0}; // of its decision
    };
    std::vector<Seen> seen(static_cast<std::size_t>(count));
    for_blocks(count, threads, 16, [&](long long d, long long f) {
        Workspace ws;
        OffspringResult r;
        for (long long k = d; k < f; ++k) {
            ctx.stop_if_cancelled();
            const int i = static_cast<int>(k * n / count);
            score(ctx, ws, i, r);
            Seen& s = seen[static_cast<std::size_t>(k)];
            const Assignment a = assign(ctx, r);
            const Decision* decisions[2] = {&a.mother_decision, &a.father_decision};
            for (int role = 0; role < 2; ++role) {
                const Decision& x = *decisions[role];
                s.cell[role] = decision_cell(x.made(), {x.p, x.check, false});
            }
            const int dated[2] = {r.n_mothers, r.n_fathers};
            const double sums[2] = {r.mother_ratio_sum, r.father_ratio_sum};
            const OffspringResult::Lod* tops[2] = {&r.mother_lods[0], &r.father_lods[0]};
            for (int role = 0; role < 2; ++role) {
                if (dated[role] == 0) continue;
                const double log_n = std::log10(static_cast<double>(dated[role]));
                s.mean[role] = sums[role] - log_n;
                s.best[role] = tops[role]->x;
                s.best_share[role] = tops[role]->lod - log_n;
                s.log_n[role] = log_n;
            }
        }
    });
    for (int role = 0; role < 2; ++role) {
        std::vector<double> known;
        for (const Seen& s : seen)
            if (!std::isnan(s.mean[role])) known.push_back(s.mean[role]);
        const double share = mixture_share(known);
        shares.of[role] = std::isnan(share) ? settings.sampling_rate : share;
    }
    shares.offspring = count;
    // The chance that the likeliest candidate is the parent: pi L / n over
    // pi (mean L) + 1 - pi.
    shares.patterns.resize(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        const Seen& s = seen[static_cast<std::size_t>(k)];
        Pattern& m = shares.patterns[static_cast<std::size_t>(k)];
        m.i = static_cast<int>(static_cast<long long>(k) * n / count);
        for (int role = 0; role < 2; ++role) {
            if (s.best[role] < 0 || std::isnan(s.mean[role])) continue;
            const double pi = shares.of[role];
            const double top = std::log10(pi) + s.best_share[role];
            const double all =
                std::log10(pi * std::pow(10.0, std::min(300.0, s.mean[role])) + (1 - pi));
            m.best[role] = s.best[role];
            m.chance[role] = std::pow(10.0, std::min(0.0, top - all));
            m.present[role] =
                std::pow(10.0, std::min(0.0, std::log10(pi) + std::min(300.0, s.mean[role]) - all));
            m.related[role] = s.best_share[role] + s.log_n[role] > 0;
            if (m.related[role]) shares.related_cells[role].push_back(s.cell[role]);
        }
    }
    for (int role = 0; role < 2; ++role) {
        double unrelated_present = 0;
        long long related = 0, with_candidates = 0;
        for (const Pattern& m : shares.patterns) {
            if (m.present[role] < 0) continue;
            ++with_candidates;
            if (m.related[role])
                ++related;
            else
                unrelated_present += m.present[role];
        }
        shares.related[role] =
            related == 0 ? shares.of[role]
                         : std::clamp((shares.of[role] * static_cast<double>(with_candidates) -
                                       unrelated_present) /
                                          static_cast<double>(related),
                                      0.0, 1.0);
    }
    return shares;
}

// The share of the copies of offspring with a candidate likelier than an
// unrelated individual whose parent is in the table, found again from how
// the table's own such offspring are decided: the simulated decisions of the
// copies whose parent is in the table and of those whose parent is hidden
// give, cell by cell of the thresholds' grid, how each kind is decided, and
// the mixture of the two kinds that is likeliest to decide the table's
// offspring as they are decided is found by expectation-maximisation.
// `start` where either kind is missing.
double refit_related_share(const DecisionRecords& records, std::size_t role,
                           const std::vector<std::size_t>& table_cells, double start) {
    // Half an offspring in every cell, so that a cell neither kind met is
    // not taken as proof against either.
    constexpr double smoothing = 0.5;
    std::vector<double> present(decision_cells, smoothing), hidden(decision_cells, smoothing);
    double present_count = 0, hidden_count = 0;
    for (std::size_t k = 0; k < records.related_kind[role].size(); ++k) {
        const char kind = records.related_kind[role][k];
        if (kind == 0) continue;
        const std::size_t c = decision_cell(records.made[role][k] != 0, records.by_role[role][k]);
        (kind == 1 ? present[c] : hidden[c]) += 1;
        (kind == 1 ? present_count : hidden_count) += 1;
    }
    if (present_count == 0 || hidden_count == 0 || table_cells.empty()) return start;
    const double added = smoothing * static_cast<double>(decision_cells);
    for (std::size_t c = 0; c < decision_cells; ++c) {
        present[c] /= present_count + added;
        hidden[c] /= hidden_count + added;
    }
    double share = std::clamp(start, 0.01, 0.99);
    for (int step = 0; step < 1000; ++step) {
        double sum = 0;
        for (const std::size_t c : table_cells) {
            const double a = share * present[c], b = (1 - share) * hidden[c];
            sum += a / (a + b);
        }
        const double next = sum / static_cast<double>(table_cells.size());
        const bool settled = std::fabs(next - share) < 1e-9;
        share = next;
        if (settled) break;
    }
    return share;
}

} // namespace

Levels choose_levels(const std::vector<SimulatedDecision>& decisions, const std::vector<char>& made,
                     std::vector<SimulatedThreshold>& grid, const std::vector<char>* band_of) {
    grid.clear();
    const auto reaches = [](const SimulatedDecision& d, double p, double llr) {
        return d.p >= p && !std::isnan(d.check) && !(d.check < llr);
    };
    for (const double sp : p_grid)
        for (const double sl : llr_grid) {
            SimulatedThreshold s{sp, sl};
            for (std::size_t k = 0; k < decisions.size(); ++k) {
                if (made[k] == 0 || !reaches(decisions[k], sp, sl)) continue;
                ++s.assigned;
                s.false_count += decisions[k].right ? 0 : 1;
            }
            grid.push_back(s);
        }
    Levels n;
    // Strict: the thresholds that keep the most true decisions with at most
    // 1% false ones, among those that at least 100 reach (fewer cannot tell
    // 1%).
    long long best_true = 0;
    for (const SimulatedThreshold& s : grid) {
        if (s.assigned < 100) continue;
        const double fdr = static_cast<double>(s.false_count) / static_cast<double>(s.assigned);
        if (fdr > 0.01) continue;
        const long long true_count = s.assigned - s.false_count;
        if (true_count > best_true) {
            best_true = true_count;
            n.strict = {true, s.p, s.llr, fdr};
        }
    }
    // Relaxed: the thresholds that keep the most true decisions at either
    // level with at most 5% false ones among those that reach relaxed but
    // not strict (at least 20 of them).
    long long best_both = 0;
    for (const SimulatedThreshold& s : grid) {
        // Never a candidate whose genotypes are likelier under another
        // relationship than parenthood.
        if (!(s.llr >= 0)) continue;
        long long band = 0, band_false = 0, true_count = 0;
        for (std::size_t k = 0; k < decisions.size(); ++k) {
            if (made[k] == 0) continue;
            const SimulatedDecision& d = decisions[k];
            const bool strict = n.strict.defined && reaches(d, n.strict.p, n.strict.llr);
            const bool relaxed = !strict && reaches(d, s.p, s.llr);
            if (relaxed && (band_of == nullptr || (*band_of)[k] != 0)) {
                ++band;
                band_false += d.right ? 0 : 1;
            }
            true_count += (strict || relaxed) && d.right;
        }
        if (band < 20) continue;
        const double fdr = static_cast<double>(band_false) / static_cast<double>(band);
        if (fdr > 0.05) continue;
        if (true_count > best_both) {
            best_both = true_count;
            n.relaxed = {true, s.p, s.llr, fdr};
        }
    }
    return n;
}

Simulation simulate(const Settings& settings, std::vector<Individual>& pop, const int nb[3],
                    const AlleleProbabilities& freq, int count, int threads, int batch_size,
                    const std::atomic<bool>* cancel, SearchContext* table) {
    Simulation res;
    res.p_thresholds = p_grid;
    res.llr_thresholds = llr_grid;
    const int n = nb[0] + nb[1] + nb[2];
    if (n == 0 || count <= 0) return res;
    SimulationParameters p{};
    p.loci = settings.locus_count > 0 ? settings.locus_count : 0;
    p.error = settings.error_rate;
    p.relatives = settings.simulated_relatives;
    p.seed = settings.seed;
    const DateRules dates(settings);
    p.dates = &dates;
    std::vector<std::array<double, 2>> lives(static_cast<std::size_t>(n));
    for (std::size_t j = 0; j < lives.size(); ++j) lives[j] = {pop[j].birth, pop[j].death};
    p.lives = &lives;
    p.settings = &settings;
    p.cancel = cancel;
    {
        long long missing_count = 0;
        std::vector<int> g;
        for (int j = 0; j < n; ++j) {
            pop[static_cast<std::size_t>(j)].genotype.values(g);
            for (std::size_t l = 0; l < static_cast<std::size_t>(p.loci); ++l)
                missing_count += g[2 * l] < 0 || g[2 * l + 1] < 0;
        }
        p.missing = p.loci == 0 ? 0.0
                                : static_cast<double>(missing_count) /
                                      (static_cast<double>(n) * static_cast<double>(p.loci));
        res.missing_rate = p.missing;
    }
    // The table's context: the search's, or one of the simulation's own.
    std::unique_ptr<SearchContext> own;
    if (table == nullptr) {
        own = std::make_unique<SearchContext>(settings, pop, nb, &freq, threads);
        own->cancel = cancel;
        own->make_assignments = true;
        table = own.get();
    }
    // The table's offspring are decided as the simulated ones are.
    if (!table->relationship_check) {
        table->relationship_check = std::make_unique<RelationshipCheck>(freq, settings.error_rate);
        table->relationship_check->tabulate(*table->classes);
    }
    // Offspring whose parents were never sampled (founders, immigrants) are
    // in every table: the simulated offspring have their parents in the
    // table in the share the table shows.
    const Shares shares = estimate_shares(settings, nb, threads, *table);
    p.share[0] = shares.of[0];
    p.share[1] = shares.of[1];
    p.related_share[0] = shares.related[0];
    p.related_share[1] = shares.related[1];
    res.estimated_on = shares.offspring;
    p.patterns = &shares.patterns;
    p.table = table;
    const AlleleDraw t(freq);

    // In batches, so that the simulated individuals held at once stay few
    // whatever their number; each offspring's draws depend on its number
    // alone, and its candidates are the table's and its own relatives, so
    // the batches change nothing.
    batch_size = std::max(1, batch_size);
    // A first simulation of up to 1,000 offspring tells how the copies of
    // offspring with a candidate likelier than an unrelated individual are
    // decided when their parent is in the table and when it is hidden; the
    // share of the first kind is then found again from how the table's own
    // such offspring are decided (with every parent sampled, the share the
    // mixture leaves them lets too many parents hide among their relatives,
    // and the levels turn stricter than the table needs).
    {
        const int first_count = std::min(count, 1000);
        DecisionRecords first(first_count);
        for (int begin = 0; begin < first_count; begin += batch_size)
            simulate_batch(pop, nb, freq, p, t, begin, std::min(batch_size, first_count - begin),
                           threads, first);
        for (std::size_t role = 0; role < 2; ++role)
            p.related_share[role] =
                refit_related_share(first, role, shares.related_cells[role], p.related_share[role]);
    }
    DecisionRecords records(count);
    for (int begin = 0; begin < count; begin += batch_size) {
        const int batch = std::min(batch_size, count - begin);
        simulate_batch(pop, nb, freq, p, t, begin, batch, threads, records);
    }

    res.simulated_count = count;
    // The share of the simulated offspring whose mother (father) is in the
    // table, as the draws made it.
    res.mother_share =
        static_cast<double>(std::count(records.in_table[0].begin(), records.in_table[0].end(), 1)) /
        static_cast<double>(count);
    res.father_share =
        static_cast<double>(std::count(records.in_table[1].begin(), records.in_table[1].end(), 1)) /
        static_cast<double>(count);
    // The pair's levels first: a parent alone is published at relaxed only
    // where the pair is not published, so its relaxed level is chosen and
    // stated on those offspring alone.
    constexpr std::size_t pair = 2;
    res.levels[pair] = choose_levels(records.by_role[pair], records.made[pair], res.grids[pair]);
    std::vector<char> without_pair(static_cast<std::size_t>(count), 1);
    for (std::size_t k = 0; k < without_pair.size(); ++k)
        if (records.made[pair][k] != 0) {
            const SimulatedDecision& d = records.by_role[pair][k];
            without_pair[k] = judge(res.levels[pair], d.p, d.check) == Confidence::none;
        }
    for (std::size_t role = 0; role < 3; ++role) {
        if (role != pair)
            res.levels[role] = choose_levels(records.by_role[role], records.made[role],
                                             res.grids[role], &without_pair);
        res.decided[role] = std::count(records.made[role].begin(), records.made[role].end(), 1);
    }
    return res;
}

} // namespace parentage
