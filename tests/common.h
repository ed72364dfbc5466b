// Helpers shared by the unit tests: settings of their own for every test,
// a message sink that keeps what a run says, and individuals made from a
// list of alleles.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <parentage/messages.h>
#include <parentage/settings.h>

#include "common/messages.h"
#include "population/population.h"
#include "settings/settings.h"

using namespace parentage;

// What a run said: standard error as the command line would write it (the
// warnings and the notes, in order), standard output, and the warnings
// alone.
class KeptMessages : public MessageSink {
  public:
    std::string errors, output, warnings;
    void warning(std::string_view t) override {
        errors += t;
        warnings += t;
    }
    void note(std::string_view t) override { errors += t; }
    void console(std::string_view t, bool) override { output += t; }
};

// A test with settings of its own (the defaults), and messages kept.
class SettingsTable : public ::testing::Test {
  protected:
    Settings settings;
    KeptMessages said;
    Messages messages{said};
};

// Tests on genotypes: one locus unless a test sets more.
class OneLocus : public SettingsTable {
  protected:
    void SetUp() override { settings.locus_count = 1; }

    // An individual with the given alleles (two per locus, -1 missing).
    static Individual geno(const std::vector<int>& alleles) {
        Individual ind;
        ind.genotype = alleles;
        return ind;
    }
};
