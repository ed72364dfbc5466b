// The read-only state of a search, built once before the first offspring
// and shared by every thread: the population and its written forms, the
// lookup by identifier, the date index, the compact genotype tables and
// their kernels, and for the likelihood search the frequency table and the
// likelihood factors. Also the settings the search reads, copied once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "genotypes.h"
#include "kernels/facteurs.h"
#include "kernels/packed.h"
#include "likelihood.h"
#include "population.h"
#include "search/dates.h"

// Which of the two searches runs.
enum class recherche { vraisemblance, exclusion };

class contexte {
  public:
    // `freq` is the population's frequency table for the likelihood search,
    // null for the exclusion-only one.
    contexte(const std::vector<individu>& pop, const int nb[3], const proba* freq, int fils);

    recherche sorte;
    const std::vector<individu>& pop;
    int n, nb0, nb01;

    // ---- settings ----
    int max_incomp;
    int silence;
    int mother_col, father_col;
    double sampling_rate;

    // The written form of every individual, side by side in population order
    // (the searches list candidates in that order, so the lines read them
    // in turn), with room after the last so that a copy may move 16 bytes
    // at a time.
    std::string formes;
    std::vector<std::size_t> debut_forme; // n + 1 offsets
    std::string_view forme(int i) const {
        const std::size_t d = debut_forme[static_cast<std::size_t>(i)];
        return {formes.data() + d, debut_forme[static_cast<std::size_t>(i) + 1] - d};
    }
    static constexpr std::size_t marge = 16;
    cherche_ind trouve;
    index_dates dates;
    genotypes geno;
    noyaux k;

    // ---- the likelihood search only ----
    const proba* freq = nullptr;
    std::unique_ptr<proba> unknown;
    std::unique_ptr<classes_genotypes> classes;
    std::unique_ptr<facteurs> fact;

    // Position of the declared parent `nom` in the population, or n when
    // there is none (the literal "NA", or an identifier that matches nobody).
    int parent_declare(const std::string& nom) const { return nom == "NA" ? n : trouve(nom); }
};
