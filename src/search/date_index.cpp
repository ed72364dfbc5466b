/*
 * Ranks the population by dates within each sex group and turns the date rules into short lists of
 * accepted rank runs. The constructor sorts each block, cuts it into groups of equal dates,
 * numbers the distinct date pairs and, when these are few, has build() make the runs of each pair.
 * Later, runs() either points into those stored runs or calls build() on the caller's buffer, then
 * takes the offspring itself out of the counts. build() reads groups_, so all three blocks must be
 * filled before its first call.
 */
#include "search/date_index.h"

#include <algorithm>
#include <map>
#include <utility>

#include "kernels/dates.h"

namespace parentage {

namespace {
constexpr double unknown_date = -1.0;
// Keys are few enough to keep the runs of each (the date tests of all keys
// against all keys, and the runs they give, stay small).
constexpr std::size_t kept_keys = 2048;
} // namespace

DateIndex::DateIndex(const std::vector<Individual>& pop, const int nb[3], const DateRules& rules,
                     bool all_unknown, const std::vector<char>* excluded)
    : rules_(rules), n_(nb[0] + nb[1] + nb[2]), nb0_(nb[0]), nb01_(nb[0] + nb[1]),
      all_unknown_(all_unknown) {
    // An empty excluded_ means that nobody is excluded, which is why its size is tested before it
    // is indexed.
    if (excluded != nullptr) excluded_ = *excluded;
    const auto is_excluded = [&](int j) {
        return !excluded_.empty() && excluded_[static_cast<std::size_t>(j)] != 0;
    };
    // Block b takes the same interval of ranks as of positions: nb = {3, 2, 1} gives the bounds 0,
    // 3, 5, 6.
    const int bounds[4] = {0, nb0_, nb01_, n_};
    order_.resize(static_cast<std::size_t>(n_));
    for (int b = 0; b < 3; ++b) {
        std::vector<int> members;
        for (int j = bounds[b]; j < bounds[b + 1]; ++j) members.push_back(j);
        const auto key = [&](int j) {
            const Individual& x = pop[static_cast<std::size_t>(j)];
            // false sorts before true, so excluded members go last and unknown births first. The
            // separate flag for unknown births keeps them in front even if a known birth lies
            // below -1, which the prefix search in build() relies on.
            return std::make_tuple(is_excluded(j), x.birth != unknown_date, x.birth, x.death);
        };
        std::stable_sort(members.begin(), members.end(),
                         [&](int x, int y) { return key(x) < key(y); });
        std::vector<group>& g = groups_[b].groups;
        for (std::size_t k = 0; k < members.size(); ++k) {
            const int r = bounds[b] + static_cast<int>(k);
            const Individual& x = pop[static_cast<std::size_t>(members[k])];
            order_[static_cast<std::size_t>(r)] = members[k];
            // An excluded member still gets its rank, so order_ stays a full permutation, but it
            // joins no group and hence no run.
            if (is_excluded(members[k])) continue;
            if (g.empty() || g.back().birth != x.birth || g.back().death != x.death)
                g.push_back({x.birth, x.death, r, r + 1});
            else
                g.back().end = r + 1;
        }
    }

    // The distinct keys of the offspring.
    std::map<std::pair<double, double>, int> keys;
    key_.resize(static_cast<std::size_t>(n_));
    for (int i = 0; i < n_; ++i) {
        const Individual& x = pop[static_cast<std::size_t>(i)];
        // The size is read before the insertion, so a new pair gets the next free number and a
        // repeated pair finds its old one. Numbers follow first appearance, in step with
        // key_birth_ and key_death_.
        const auto it =
            keys.emplace(std::make_pair(x.birth, x.death), static_cast<int>(keys.size()));
        if (it.second) {
            key_birth_.push_back(x.birth);
            key_death_.push_back(x.death);
        }
        key_[static_cast<std::size_t>(i)] = it.first->second;
    }
    if (keys.size() <= kept_keys) {
        // Offsets are kept rather than pointers because runs_ may move while it grows. K keys give
        // K + 1 offsets, so the last key also has an end.
        key_begin_.push_back(0);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            int nm = 0, np = 0;
            build(key_birth_[k], key_death_[k], runs_, nm, np);
            key_begin_.push_back(runs_.size());
            n_mothers_.push_back(nm);
            n_fathers_.push_back(np);
        }
    }
}

void DateIndex::build(double ob, double od, std::vector<RankRun>& output, int& n_mothers,
                      int& n_fathers) const {
    // Without a birth date, the death date serves as the reference; with neither, no group is cut
    // off beforehand.
    const double t = ob != unknown_date ? ob : od;
    const std::size_t first_line = output.size(); // runs of other keys stand before
    // Joins touching runs of equal roles: [0, 2) and [2, 5), both mothers, become [0, 5). Nothing
    // before first_line may be extended, or a run of the previous key would swallow ranks of this
    // one.
    const auto add = [&](int begin, int end, bool mother, bool father) {
        if (output.size() > first_line && output.back().end == begin &&
            output.back().mother == mother && output.back().father == father)
            output.back().end = end;
        else
            output.push_back({begin, end, mother, father});
    };
    // The groups of a block worth testing for least age a: unknown births
    // first, then the births b with t - b >= a.
    const auto visited = [&](const block& b, double a) {
        const std::vector<group>& g = b.groups;
        if (t == unknown_date) return g.end();
        // With t = 10 and a = 2, births -1, 7, 8, 9 give a prefix of three groups: 10 - 8 is not
        // below 2, while 10 - 9 is.
        return std::partition_point(g.begin(), g.end(), [&](const group& x) {
            return x.birth == unknown_date || !(t - x.birth < a);
        });
    };
    n_mothers = n_fathers = 0;
    {
        const block& b = groups_[0];
        for (auto it = b.groups.begin(); it != visited(b, rules_.mother_min_age); ++it)
            if (dates_compatible(ob, od, it->birth, it->death, rules_.mother_min_age,
                                 rules_.mother_min_survival, rules_.mother_max_age)) {
                add(it->begin, it->end, true, false);
                n_mothers += it->end - it->begin;
            }
    }
    {
        const block& b = groups_[1];
        for (auto it = b.groups.begin(); it != visited(b, rules_.father_min_age); ++it)
            if (dates_compatible(ob, od, it->birth, it->death, rules_.father_min_age,
                                 rules_.father_min_survival, rules_.father_max_age)) {
                add(it->begin, it->end, false, true);
                n_fathers += it->end - it->begin;
            }
    }
    {
        const block& b = groups_[2];
        // The smaller of the two ages gives the longer prefix, so no group fit for just one role
        // is missed.
        const auto end = all_unknown_
                             ? b.groups.end()
                             : visited(b, std::min(rules_.mother_min_age, rules_.father_min_age));
        for (auto it = b.groups.begin(); it != end; ++it) {
            const bool f = dates_compatible(ob, od, it->birth, it->death, rules_.mother_min_age,
                                            rules_.mother_min_survival, rules_.mother_max_age);
            const bool m = dates_compatible(ob, od, it->birth, it->death, rules_.father_min_age,
                                            rules_.father_min_survival, rules_.father_max_age);
            if (!f && !m && !all_unknown_) continue;
            add(it->begin, it->end, f, m);
            // A group that passes both tests counts once as mothers and once as fathers; one
            // listed with no role adds to neither count.
            if (f) n_mothers += it->end - it->begin;
            if (m) n_fathers += it->end - it->begin;
        }
    }
}

DateIndex::list DateIndex::runs(int i, std::vector<RankRun>& buffer) const {
    const std::size_t k = static_cast<std::size_t>(key_[static_cast<std::size_t>(i)]);
    const double ob = key_birth_[k], od = key_death_[k];
    list l{};
    if (!key_begin_.empty()) {
        // These pointers refer to the index's own storage; in the other branch they refer to the
        // buffer and hold only until it is changed.
        l.begin = runs_.data() + key_begin_[k];
        l.end = runs_.data() + key_begin_[k + 1];
        l.n_mothers = n_mothers_[k];
        l.n_fathers = n_fathers_[k];
    } else {
        buffer.clear();
        build(ob, od, buffer, l.n_mothers, l.n_fathers);
        l.begin = buffer.data();
        l.end = buffer.data() + buffer.size();
    }
    // The offspring is in the runs of its own key when its dates accept it
    // as its own parent: it is no candidate of its own.
    if (!excluded_.empty() && excluded_[static_cast<std::size_t>(i)] != 0) return l;
    // Repeats the tests of build() with the offspring's own dates in both places, to learn in
    // which roles it was counted. Only the counts are corrected: the runs may still hold its own
    // rank.
    const bool f = dates_compatible(ob, od, ob, od, rules_.mother_min_age,
                                    rules_.mother_min_survival, rules_.mother_max_age);
    const bool m = dates_compatible(ob, od, ob, od, rules_.father_min_age,
                                    rules_.father_min_survival, rules_.father_max_age);
    // The block decides which counts it can have entered: the first two blocks are tested for one
    // role each, the third for both.
    if (i < nb0_) {
        l.n_mothers -= f;
    } else if (i < nb01_) {
        l.n_fathers -= m;
    } else {
        l.n_mothers -= f;
        l.n_fathers -= m;
    }
    return l;
}

} // namespace parentage
