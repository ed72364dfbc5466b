// The parentage library: settings, a run, its results in memory and the
// writers of its files.
#pragma once

#include <parentage/error.h>
#include <parentage/individual.h>
#include <parentage/messages.h>
#include <parentage/results.h>
#include <parentage/run.h>
#include <parentage/settings.h>
#include <parentage/version.h>
#include <parentage/writers.h>
