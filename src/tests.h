// Compatibility tests between an offspring and candidate parents: the date
// test and the genetic exclusion counts. They are members of individu
// (declared in population.h) and defined in tests.cpp:
//
//   int individu::test_date(const individu& ind, char sex) const;
//   int individu::exclusion(const individu& ind) const;
//   int individu::exclusion2(const individu& mere, const individu& pere) const;
//   int individu::genes_communs(const individu& ind) const;
#pragma once

#include "population.h"
