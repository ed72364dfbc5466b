// From the decisions of every offspring to a pedigree: the published
// parents, with no individual a parent of its own parent or ancestor, and
// the table of dams and sires that pedigree tools read.
#pragma once

#include <vector>

#include <parentage/individual.h>
#include <parentage/results.h>

#include "population/population.h"
#include "search/context.h"

namespace parentage {

// Judges every assignment with `levels` and publishes its parents
// (publish), then drops the published parents that close a loop: links
// whose dates order them (the parent born before the offspring) are kept,
// the others are taken strongest first (higher level, declared in the
// table, higher probability, higher LOD) and a link that would make an
// individual a parent of its own parent or ancestor is dropped. Returns the
// number dropped.
long long settle_assignments(std::vector<Assignment>& assignments, const RoleLevels& levels,
                             const std::vector<Individual>& pop, int n);

// For a block [begin, end) of the offspring, decided and published in
// `block`: the decisions, published at `levels`, of every other individual
// that the loops of the block's links may pass through (the ancestors of
// the parents whose dates do not order them before their offspring), in
// population order. With them, settle_assignments breaks the block's loops
// as a run over the whole table does.
std::vector<Assignment> decide_ancestors(const SearchContext& ctx, int begin, int end,
                                         const std::vector<Assignment>& block,
                                         const RoleLevels& levels);

// One individual of the pedigree and its parents (population positions,
// -1: unknown).
struct PedigreeRow {
    int id, dam, sire;
};

// What the pedigree takes of one offspring's assignment: its published
// parents with their levels, and the parents the table declares that may
// stand in for them (in the table and among the offspring's candidates
// within max_incomp; -1: none).
struct ParentLinks {
    int offspring = -1;
    int mother = -1, father = -1;
    Confidence mother_level = Confidence::none, father_level = Confidence::none;
    int declared_mother = -1, declared_father = -1;
};

// The links of assignment `a` of the population `pop` (n individuals), the
// declared parents read from the columns the table has (`mother_column`,
// `father_column`).
ParentLinks parent_links(const Assignment& a, const std::vector<Individual>& pop, int n,
                         const IdLookup& lookup, bool mother_column, bool father_column);

// Every individual of the population (n, each the offspring of one of
// `links`), each after its parents: its dam and sire are the parents
// published at `level` or better, or else its declared parents when no
// other published parent contradicts them and they close no loop.
std::vector<PedigreeRow> pedigree_rows(const std::vector<ParentLinks>& links, Confidence level,
                                       int n);

} // namespace parentage
