// The individuals as the input gives them, and their sex groups.
#pragma once

#include <parentage/individual.h>

namespace parentage {

// The sex group of an individual: 0 female, 1 male, 2 unknown sex.
inline int sex_group(const Individual& ind) {
    return ind.sex == 'F' ? 0 : ind.sex == 'M' ? 1 : 2;
}

} // namespace parentage
