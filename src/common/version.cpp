/*
 * Returns the version text that the build must define, or compilation stops.
 */
#include <parentage/version.h>

#ifndef PARENTAGE_VERSION
#error "PARENTAGE_VERSION must be defined by the build"
#endif

namespace parentage {

const char* version() {
    return PARENTAGE_VERSION;
}

} // namespace parentage
