// The parentage library: settings, a run, its results in memory and the
// writers of its files; genotype matrices held in memory, the results as
// tables of named columns, a run on a thread of its own.
#pragma once

#include <parentage/background.h>
#include <parentage/error.h>
#include <parentage/genotype_matrix.h>
#include <parentage/individual.h>
#include <parentage/messages.h>
#include <parentage/results.h>
#include <parentage/run.h>
#include <parentage/settings.h>
#include <parentage/tables.h>
#include <parentage/version.h>
#include <parentage/writers.h>
