/*
 * Prints the statistics of the loci as tab-separated rows of twelve columns and closes with a row
 * of products over the loci, with NA for a value that is not a number.
 */
#include "output/loci_table.h"

#include <cmath>
#include <ostream>
#include <string>

namespace parentage {

namespace {
void number(std::ostream& os, double x) {
    if (std::isnan(x))
        os << "NA";
    else
        os << x;
}
// A locus name as a field: no TAB or line end in it.
std::string field(const std::string& name) {
    if (name.empty()) return "NA";
    std::string f = name;
    for (char& c : f)
        if (c == '\t' || c == '\n' || c == '\r') c = '_';
    return f;
}
} // namespace

void write_loci(std::ostream& os, const std::vector<LocusSummary>& loci) {
    os.precision(4);
    os << "locus\tname\ttyped\talleles\tHo\tHe\tPIC\tNE_1P\tNE_2P\tNE_PP\tnull_freq\tHWE_p\n";
    // Products start at 1, which is what an empty list prints. Values of 0.5 and 0.4 combine to
    // 0.2, and a single NaN turns its whole product into NA.
    double ne1 = 1, ne2 = 1, nepp = 1;
    for (std::size_t l = 0; l < loci.size(); ++l) {
        const LocusSummary& x = loci[l];
        os << l + 1 << '\t' << field(x.name) << '\t' << x.typed_count << '\t' << x.alleles;
        for (const double v :
             {x.ho, x.he, x.pic, x.ne1, x.ne2, x.nepp, x.null_frequency, x.hwe_p}) {
            os << '\t';
            number(os, v);
        }
        os << '\n';
        ne1 *= x.ne1;
        ne2 *= x.ne2;
        nepp *= x.nepp;
    }
    os << "combined\tNA\tNA\tNA\tNA\tNA\tNA";
    for (const double v : {ne1, ne2, nepp}) {
        os << '\t';
        number(os, v);
    }
    os << "\tNA\tNA\n";
}

} // namespace parentage
