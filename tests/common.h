// Helpers shared by the unit tests: the settings put back to their defaults
// around every test, and individuals made from a list of alleles.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "population/population.h"
#include "settings/settings.h"

using namespace parentage;

class SettingsTable : public ::testing::Test {
  protected:
    void SetUp() override { set_defaults(); }
    void TearDown() override { set_defaults(); }
};

// Tests on genotypes: one locus unless a test sets more.
class OneLocus : public SettingsTable {
  protected:
    void SetUp() override {
        SettingsTable::SetUp();
        settings.locus_count = 1;
    }

    // An individual with the given alleles (two per locus, -1 missing).
    static Individual geno(const std::vector<int>& alleles) {
        Individual ind;
        ind.genotype = alleles;
        return ind;
    }
};
