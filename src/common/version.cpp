#include <parentage/version.h>

#include "input/vcf.h"

#ifndef PARENTAGE_VERSION
#error "PARENTAGE_VERSION must be defined by the build"
#endif

namespace parentage {

const char* version() {
    return PARENTAGE_VERSION;
}

bool reads_vcf() {
    return vcf_available();
}

} // namespace parentage
