// Helpers shared by the unit tests: the settings put back to their defaults
// around every test, and individuals made from a list of alleles.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "config.h"
#include "population.h"

class Reglages : public ::testing::Test {
  protected:
    void SetUp() override { valeurs_defaut(); }
    void TearDown() override { valeurs_defaut(); }
};

// Tests on genotypes: one locus unless a test sets more.
class UnLocus : public Reglages {
  protected:
    void SetUp() override {
        Reglages::SetUp();
        settings.locus_count = 1;
    }

    // An individual with the given alleles (two per locus, -1 missing).
    static individu geno(const std::vector<int>& alleles) {
        individu ind;
        ind.genotype = alleles;
        return ind;
    }
};
