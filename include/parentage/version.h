// The version of the library, X.Y.Z, and what this build can read.
#pragma once

namespace parentage {

const char* version();
// Whether this build reads VCF and BCF files (it was built with htslib).
bool reads_vcf();
// The version of the htslib it reads them with ("" in a build without).
const char* htslib_version();

} // namespace parentage
