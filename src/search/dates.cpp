/*
 * Lists, for an offspring, the ranges of ranks whose dates fit a mother or a father, together with
 * the number of each. The constructor orders every block by dates, gathers equal dates into groups
 * and gives each distinct birth and death pair a number. If there are at most cles_gardees pairs,
 * construire() fills plages_ for all of them at once; otherwise plages() calls it for each
 * request. The age limits are read from settings at each use, so they must not change between
 * construction and the calls to plages(), or stored ranges and corrected counts would disagree.
 */
#include "search/dates.h"

#include <algorithm>
#include <map>
#include <utility>

#include "config.h"
#include "kernels/dates.h"

namespace {
// Marks a missing date. The comparisons are exact, so a missing date must hold this very value.
constexpr double unknown_date = -1.0;
// Keys are few enough to keep the runs of each (the date tests of all keys
// against all keys, and the runs they give, stay small).
constexpr std::size_t cles_gardees = 2048;
} // namespace

// nb gives the sizes of the three consecutive blocks of pop, which must already be laid out in
// that order. The flags in exclus are copied, so the caller's vector is not needed afterwards.
index_dates::index_dates(const std::vector<individu>& pop, const int nb[3], bool tous_inconnus,
                         const std::vector<char>* exclus)
    : n_(nb[0] + nb[1] + nb[2]), nb0_(nb[0]), nb01_(nb[0] + nb[1]), tous_inconnus_(tous_inconnus) {
    if (exclus != nullptr) exclus_ = *exclus;
    const auto exclu = [&](int j) {
        return !exclus_.empty() && exclus_[static_cast<std::size_t>(j)] != 0;
    };
    const int bornes[4] = {0, nb0_, nb01_, n_};
    order_.resize(static_cast<std::size_t>(n_));
    for (int b = 0; b < 3; ++b) {
        std::vector<int> membres;
        for (int j = bornes[b]; j < bornes[b + 1]; ++j) membres.push_back(j);
        const auto cle = [&](int j) {
            const individu& x = pop[static_cast<std::size_t>(j)];
            // Orders by exclusion, then unknown births, then birth, then death. Equal dates end up
            // side by side, and the births that construire() searches are increasing after the
            // unknown ones.
            return std::make_tuple(exclu(j), x.birth != unknown_date, x.birth, x.death);
        };
        // Stability leaves members with equal dates in order of position, so ranks do not depend
        // on the sorting algorithm.
        std::stable_sort(membres.begin(), membres.end(),
                         [&](int x, int y) { return cle(x) < cle(y); });
        std::vector<groupe>& g = blocs_[b].groups;
        for (std::size_t k = 0; k < membres.size(); ++k) {
            const int r = bornes[b] + static_cast<int>(k);
            const individu& x = pop[static_cast<std::size_t>(membres[k])];
            order_[static_cast<std::size_t>(r)] = membres[k];
            // The excluded have the last ranks of the block, so skipping them leaves no gap inside
            // or between groups.
            if (exclu(membres[k])) continue;
            // Comparing with the last group is enough because the members are sorted. Dates (3,
            // 9), (3, 9), (4, 9) from rank 0 give the groups [0, 2) and [2, 3).
            if (g.empty() || g.back().birth != x.birth || g.back().death != x.death)
                g.push_back({x.birth, x.death, r, r + 1});
            else
                g.back().fin = r + 1;
        }
    }

    // The distinct keys of the offspring.
    std::map<std::pair<double, double>, int> cles;
    cle_.resize(static_cast<std::size_t>(n_));
    for (int i = 0; i < n_; ++i) {
        const individu& x = pop[static_cast<std::size_t>(i)];
        const auto it =
            cles.emplace(std::make_pair(x.birth, x.death), static_cast<int>(cles.size()));
        // True for a pair seen for the first time; its dates are then stored at the index equal to
        // its number.
        if (it.second) {
            cle_birth_.push_back(x.birth);
            cle_death_.push_back(x.death);
        }
        cle_[static_cast<std::size_t>(i)] = it.first->second;
    }
    // A non-empty debut_cle_ is what tells plages() that the ranges are stored. The leading 0
    // makes this hold even for an empty population.
    if (cles.size() <= cles_gardees) {
        debut_cle_.push_back(0);
        for (std::size_t k = 0; k < cles.size(); ++k) {
            int nm = 0, np = 0;
            construire(cle_birth_[k], cle_death_[k], plages_, nm, np);
            debut_cle_.push_back(plages_.size());
            n_mere_.push_back(nm);
            n_pere_.push_back(np);
        }
    }
}

// Appends to output without clearing it, so that the constructor can gather all pairs in one
// vector, but restarts both counts. Blocks are walked in rank order, so the ranges of one call
// come out increasing and disjoint.
void index_dates::construire(double ob, double od, std::vector<plage>& output, int& n_mere,
                             int& n_pere) const {
    const double t = ob != unknown_date ? ob : od;
    const std::size_t first_line = output.size(); // runs of other keys stand before
    // Since only the ends and the roles are compared, a range can cross from one block to the
    // next, as when the second block ends with accepted fathers and the third begins with a group
    // accepted as father only.
    const auto ajouter = [&](int debut, int fin, bool mere, bool pere) {
        if (output.size() > first_line && output.back().fin == debut &&
            output.back().mere == mere && output.back().pere == pere)
            output.back().fin = fin;
        else
            output.push_back({debut, fin, mere, pere});
    };
    // The groups of a block worth testing for least age a: unknown births
    // first, then the births b with t - b >= a.
    const auto visites = [&](const bloc& b, double a) {
        const std::vector<groupe>& g = b.groups;
        if (t == unknown_date) return g.end();
        // The binary search needs the accepted groups to come first, which the sort ensures: t -
        // birth falls as birth rises. With t = 20 and a = 5, a birth of 15 is kept and one of 16
        // ends the prefix.
        return std::partition_point(g.begin(), g.end(), [&](const groupe& x) {
            return x.birth == unknown_date || !(t - x.birth < a);
        });
    };
    n_mere = n_pere = 0;
    {
        const bloc& b = blocs_[0];
        // The prefix settles only the least age; dates_compatible still applies the survival and
        // greatest age limits to each group.
        for (auto it = b.groups.begin(); it != visites(b, settings.mother_min_age); ++it)
            if (dates_compatible(ob, od, it->birth, it->death, settings.mother_min_age,
                                 settings.mother_min_survival, settings.mother_max_age)) {
                ajouter(it->debut, it->fin, true, false);
                n_mere += it->fin - it->debut;
            }
    }
    {
        const bloc& b = blocs_[1];
        for (auto it = b.groups.begin(); it != visites(b, settings.father_min_age); ++it)
            if (dates_compatible(ob, od, it->birth, it->death, settings.father_min_age,
                                 settings.father_min_survival, settings.father_max_age)) {
                ajouter(it->debut, it->fin, false, true);
                n_pere += it->fin - it->debut;
            }
    }
    {
        const bloc& b = blocs_[2];
        // When tous_inconnus_ is set the whole block is walked, since even groups too young for
        // either role must be listed.
        const auto fin =
            tous_inconnus_ ? b.groups.end()
                           : visites(b, std::min(settings.mother_min_age, settings.father_min_age));
        for (auto it = b.groups.begin(); it != fin; ++it) {
            const bool f = dates_compatible(ob, od, it->birth, it->death, settings.mother_min_age,
                                            settings.mother_min_survival, settings.mother_max_age);
            const bool m = dates_compatible(ob, od, it->birth, it->death, settings.father_min_age,
                                            settings.father_min_survival, settings.father_max_age);
            // With tous_inconnus_ set, a group failing both tests is kept as a range with neither
            // role.
            if (!f && !m && !tous_inconnus_) continue;
            ajouter(it->debut, it->fin, f, m);
            if (f) n_mere += it->fin - it->debut;
            if (m) n_pere += it->fin - it->debut;
        }
    }
}

index_dates::list index_dates::plages(int i, std::vector<plage>& buffer) const {
    const std::size_t k = static_cast<std::size_t>(cle_[static_cast<std::size_t>(i)]);
    const double ob = cle_birth_[k], od = cle_death_[k];
    list l{};
    if (!debut_cle_.empty()) {
        l.debut = plages_.data() + debut_cle_[k];
        l.fin = plages_.data() + debut_cle_[k + 1];
        l.n_mere = n_mere_[k];
        l.n_pere = n_pere_[k];
    } else {
        // Clearing drops the ranges of an earlier offspring, so a caller that reuses one buffer
        // must finish with a list before asking for the next.
        buffer.clear();
        construire(ob, od, buffer, l.n_mere, l.n_pere);
        l.debut = buffer.data();
        l.fin = buffer.data() + buffer.size();
    }
    // The offspring is in the runs of its own key when its dates accept it
    // as its own parent: it is no candidate of its own.
    if (!exclus_.empty() && exclus_[static_cast<std::size_t>(i)] != 0) return l;
    // An offspring sharing dates with 4 accepted mothers, itself included, must report 3. An
    // excluded one was never in a group, so it has returned above with its counts untouched.
    const bool f = dates_compatible(ob, od, ob, od, settings.mother_min_age,
                                    settings.mother_min_survival, settings.mother_max_age);
    const bool m = dates_compatible(ob, od, ob, od, settings.father_min_age,
                                    settings.father_min_survival, settings.father_max_age);
    // The bool subtracts 1 when the offspring passed its own test and 0 otherwise.
    if (i < nb0_) {
        l.n_mere -= f;
    } else if (i < nb01_) {
        l.n_pere -= m;
    } else {
        l.n_mere -= f;
        l.n_pere -= m;
    }
    return l;
}
