/*
 * Chooses parent links that can stand together without making anyone their own ancestor, and lays
 * them out as rows with parents first. settle_assignments and pedigree_rows each fill a Links
 * graph with the links that need no test, then add the doubtful ones one by one after asking
 * closes_loop, so the order of adding decides which link survives. For a mere block of offspring,
 * decide_ancestors supplies the further decisions that loops may run through. parent_links reduces
 * an assignment to what pedigree_rows takes. Role 0 is the mother and 1 the father, and -1 stands
 * for no parent.
 */
#include "search/pedigree.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "search/assign.h"
#include "search/score.h"

namespace parentage {

namespace {

// The parents linked so far, by population position, and the test of a
// new link against them.
class Links {
  public:
    explicit Links(int n)
        : parents_(static_cast<std::size_t>(n), {-1, -1}), seen_(static_cast<std::size_t>(n), 0) {}

    int parent(int child, int role) const {
        return parents_[static_cast<std::size_t>(child)][static_cast<std::size_t>(role)];
    }
    // Overwrites what was there and tests nothing: unless the link is known to close no loop,
    // closes_loop must be asked first.
    void link(int child, int role, int parent) {
        parents_[static_cast<std::size_t>(child)][static_cast<std::size_t>(role)] = parent;
    }
    // Whether `child` is `parent` or one of its ancestors: then the link
    // would close a loop.
    bool closes_loop(int child, int parent) {
        // Visits are stamped with the number of the call, so nothing is cleared between calls.
        // When the counter wraps to 0, the value unvisited entries start with, old stamps could
        // pass for new ones, so all are reset and counting resumes at 1.
        if (++epoch_ == 0) {
            std::fill(seen_.begin(), seen_.end(), 0);
            epoch_ = 1;
        }
        // Climbs from the parent through the links made so far. If 7 is already the mother of 3,
        // asking about child 7 and parent 3 visits 3, pushes 7 and finds the child: true. An
        // individual offered as its own parent matches at the first step.
        stack_.assign(1, parent);
        while (!stack_.empty()) {
            const int x = stack_.back();
            stack_.pop_back();
            if (x == child) return true;
            unsigned& s = seen_[static_cast<std::size_t>(x)];
            // An ancestor reached along two lines is climbed from once.
            if (s == epoch_) continue;
            s = epoch_;
            for (const int p : parents_[static_cast<std::size_t>(x)])
                if (p >= 0) stack_.push_back(p);
        }
        return false;
    }

  private:
    std::vector<std::array<int, 2>> parents_;
    std::vector<unsigned> seen_;
    unsigned epoch_ = 0;
    std::vector<int> stack_;
};

// Equal or unknown (negative) births give false, so such a link counts as undated and has to pass
// the loop test.
bool born_before(const Individual& parent, const Individual& child) {
    return parent.birth >= 0 && child.birth >= 0 && parent.birth < child.birth;
}

// A parent may come from the pair decision or from a single role's, and its probability and LOD
// must be read from the one that was used.
const Decision& deciding(const Assignment& a, Role from) {
    return from == Role::pair     ? a.pair_decision
           : from == Role::mother ? a.mother_decision
                                  : a.father_decision;
}

} // namespace

long long settle_assignments(std::vector<Assignment>& assignments, const RoleLevels& levels,
                             const std::vector<Individual>& pop, int n) {
    for (Assignment& a : assignments) publish(a, levels);
    Links links(n);
    // A link that the dates order cannot close a loop of such links; the
    // others, strongest first.
    struct Open {
        // An index into `assignments`, not a population position: the two need not agree.
        std::size_t a;
        int role;
    };
    std::vector<Open> open;
    for (std::size_t k = 0; k < assignments.size(); ++k) {
        const Assignment& a = assignments[k];
        const int published[2] = {a.mother, a.father};
        for (int role = 0; role < 2; ++role) {
            const int x = published[role];
            if (x < 0) continue;
            // All dated links go in before any other is tested, so a loop that mixes both kinds is
            // broken at an undated link.
            if (born_before(pop[static_cast<std::size_t>(x)],
                            pop[static_cast<std::size_t>(a.offspring)]))
                links.link(a.offspring, role, x);
            else
                open.push_back({k, role});
        }
    }
    // The strength of a link: its level, whether the table declares it,
    // then the probability and the LOD of the decision that made it.
    const auto strength = [&](const Open& o) {
        // Compared as a tuple, an item counts only when those before it are equal: level 2 with
        // probability 0.6 beats level 1 with 0.99.
        const Assignment& a = assignments[o.a];
        const Confidence level = o.role == 0 ? a.mother_level : a.father_level;
        const int x = o.role == 0 ? a.mother : a.father;
        const Individual& child = pop[static_cast<std::size_t>(a.offspring)];
        const std::string& declared = o.role == 0 ? child.mother : child.father;
        const bool agrees = declared == pop[static_cast<std::size_t>(x)].id;
        const Decision& d = deciding(a, o.role == 0 ? a.mother_from : a.father_from);
        return std::make_tuple(static_cast<int>(level), agrees, d.p, d.lod);
    };
    // The sort must end before the loop below sets parents to -1, which strength would use as an
    // index. Being stable, it keeps equal links in assignment order, mother before father.
    std::stable_sort(open.begin(), open.end(),
                     [&](const Open& x, const Open& y) { return strength(x) > strength(y); });
    long long dropped = 0;
    for (const Open& o : open) {
        Assignment& a = assignments[o.a];
        // A reference, so that -1 below removes the parent from the assignment itself.
        int& x = o.role == 0 ? a.mother : a.father;
        if (!links.closes_loop(a.offspring, x)) {
            links.link(a.offspring, o.role, x);
            continue;
        }
        ++dropped;
        x = -1;
        if (o.role == 0) {
            a.mother_dropped = true;
            a.mother_level = Confidence::none;
            a.mother_fdr = NAN;
        } else {
            a.father_dropped = true;
            a.father_level = Confidence::none;
            a.father_fdr = NAN;
        }
        settle_level(a);
    }
    return dropped;
}

// `block` must hold the assignment of offspring begin + k at index k, since of_block finds it by
// that offset.
std::vector<Assignment> decide_ancestors(const SearchContext& ctx, int begin, int end,
                                         const std::vector<Assignment>& block,
                                         const RoleLevels& levels) {
    const auto in_block = [&](int x) { return x >= begin && x < end; };
    std::vector<char> seen(static_cast<std::size_t>(ctx.n), 0);
    std::vector<int> todo;
    // Marked when added, so each individual enters the list once at most and is never scored
    // twice.
    const auto reach = [&](int x) {
        if (x < 0 || seen[static_cast<std::size_t>(x)] != 0) return;
        seen[static_cast<std::size_t>(x)] = 1;
        todo.push_back(x);
    };
    const auto of_block = [&](int x) -> const Assignment& {
        return block[static_cast<std::size_t>(x - begin)];
    };
    // The block's dated links are kept without a test, so only parents on its other links start
    // the walk. From there both parents are followed whatever their dates, as a loop may pass
    // through dated links too.
    for (const Assignment& a : block)
        for (const int x : {a.mother, a.father})
            if (x >= 0 && !born_before(ctx.pop[static_cast<std::size_t>(x)],
                                       ctx.pop[static_cast<std::size_t>(a.offspring)]))
                reach(x);
    std::vector<Assignment> extra;
    Workspace ws;
    OffspringResult r;
    while (!todo.empty()) {
        const int x = todo.back();
        todo.pop_back();
        if (in_block(x)) {
            const Assignment& a = of_block(x);
            reach(a.mother);
            reach(a.father);
            continue;
        }
        ctx.stop_if_cancelled();
        score(ctx, ws, x, r);
        Assignment a = assign(ctx, r);
        // Published first, because the walk goes on through the published parents.
        publish(a, levels);
        reach(a.mother);
        reach(a.father);
        extra.push_back(a);
    }
    std::sort(extra.begin(), extra.end(),
              [](const Assignment& a, const Assignment& b) { return a.offspring < b.offspring; });
    return extra;
}

ParentLinks parent_links(const Assignment& a, const std::vector<Individual>& pop, int n,
                         const IdLookup& lookup, bool mother_column, bool father_column) {
    ParentLinks l;
    l.offspring = a.offspring;
    l.mother = a.mother;
    l.father = a.father;
    l.mother_level = a.mother_level;
    l.father_level = a.father_level;
    const Individual& o = pop[static_cast<std::size_t>(a.offspring)];
    const bool columns[2] = {mother_column, father_column};
    const bool listed[2] = {a.declared_mother_listed, a.declared_father_listed};
    int* declared[2] = {&l.declared_mother, &l.declared_father};
    for (int role = 0; role < 2; ++role) {
        if (!columns[role] || !listed[role]) continue;
        const std::string& name = role == 0 ? o.mother : o.father;
        if (name == "NA") continue;
        const int d = lookup(name);
        // A result of n or more is no position in the population; the declared parent then stays
        // -1.
        if (d < n) *declared[role] = d;
    }
    return l;
}

// The published links must already be free of loops, or the walk that orders the rows would not
// end. Filtering them by `level` only takes links away, so it cannot create one.
std::vector<PedigreeRow> pedigree_rows(const std::vector<ParentLinks>& all, Confidence level,
                                       int n) {
    Links links(n);
    // The published parents first (they close no loop), then the declared
    // ones that agree.
    for (const ParentLinks& a : all) {
        if (a.mother >= 0 && a.mother_level >= level) links.link(a.offspring, 0, a.mother);
        if (a.father >= 0 && a.father_level >= level) links.link(a.offspring, 1, a.father);
    }
    for (const ParentLinks& a : all) {
        const int published[2] = {a.mother, a.father};
        const int declared[2] = {a.declared_mother, a.declared_father};
        for (int role = 0; role < 2; ++role) {
            const int d = declared[role];
            if (d < 0 || links.parent(a.offspring, role) >= 0) continue;
            // A parent published below `level` is not linked, yet still rules out a different
            // declared one: with 12 published too low, a declared 12 is linked, while a declared
            // 30 leaves the role unknown.
            if (published[role] >= 0 && published[role] != d) continue;
            if (!links.closes_loop(a.offspring, d)) links.link(a.offspring, role, d);
        }
    }
    // Parents before their offspring: each individual after its ancestors,
    // in population order otherwise.
    std::vector<PedigreeRow> rows;
    rows.reserve(static_cast<std::size_t>(n));
    std::vector<char> done(static_cast<std::size_t>(n), 0);
    std::vector<std::pair<int, int>> stack; // individual, parents visited
    for (int i = 0; i < n; ++i) {
        if (done[static_cast<std::size_t>(i)] != 0) continue;
        stack.assign(1, {i, 0});
        while (!stack.empty()) {
            // Both names refer into the stack, which push_back may move, so neither is used after
            // a push.
            auto& [x, next] = stack.back();
            if (next < 2) {
                // `next` advances before the push, so that the walk resumes with the other parent.
                const int p = links.parent(x, next++);
                if (p >= 0 && done[static_cast<std::size_t>(p)] == 0) stack.push_back({p, 0});
                continue;
            }
            // Reached once both parents are done. If 0 has dam 5 and sire 2, themselves without
            // parents, the rows come out as 5, 2, 0.
            if (done[static_cast<std::size_t>(x)] == 0) {
                done[static_cast<std::size_t>(x)] = 1;
                rows.push_back({x, links.parent(x, 0), links.parent(x, 1)});
            }
            stack.pop_back();
        }
    }
    return rows;
}

} // namespace parentage
