#include "output/loci_table.h"

#include <cmath>
#include <ostream>

namespace parentage {

namespace {
void number(std::ostream& os, double x) {
    if (std::isnan(x))
        os << "NA";
    else
        os << x;
}
} // namespace

void write_loci(std::ostream& os, const std::vector<LocusSummary>& loci) {
    os.precision(4);
    os << "locus\ttyped\talleles\tHo\tHe\tPIC\tNE_1P\tNE_2P\tNE_PP\tnull_freq\n";
    double ne1 = 1, ne2 = 1, nepp = 1;
    for (std::size_t l = 0; l < loci.size(); ++l) {
        const LocusSummary& x = loci[l];
        os << l + 1 << '\t' << x.typed_count << '\t' << x.alleles;
        for (const double v : {x.ho, x.he, x.pic, x.ne1, x.ne2, x.nepp, x.null_frequency}) {
            os << '\t';
            number(os, v);
        }
        os << '\n';
        ne1 *= x.ne1;
        ne2 *= x.ne2;
        nepp *= x.nepp;
    }
    os << "combined\tNA\tNA\tNA\tNA\tNA";
    for (const double v : {ne1, ne2, nepp}) {
        os << '\t';
        number(os, v);
    }
    os << "\tNA\n";
}

} // namespace parentage
