// parentage: parentage analysis of a sampled population genotyped at
// codominant loci. Run without arguments in the directory that holds
// param.txt and the input table.
#include <iostream>
#include <new>
#include <vector>

#include "config.h"
#include "likelihood.h"
#include "population.h"
#include "search/search.h"

namespace {
int run() {
    init_param();
    check_param();

    std::vector<individu> pop;
    int nb[3] = {0, 0, 0};
    init_pop(input, pop, nb);

    std::cout << nb[0] << " females " << std::endl;
    std::cout << nb[1] << " males " << std::endl;
    std::cout << nb[2] << " individuals of unknown sex" << std::endl;
    std::cout << "total: " << nb[0] + nb[1] + nb[2] << " individuals used" << std::endl;

    if (cal_prob != 0) {
        proba freq;
        freq.calc_freq(pop, nb[0] + nb[1] + nb[2]);
        test(pair, without, mother, father, pop, nb, freq);
    } else {
        test2(pair, without, mother, father, pop, nb);
    }
    std::cout << "completed" << std::endl;
    return 0;
}
} // namespace

int main() {
    // The console gets one line per pair found: let it buffer freely.
    std::ios::sync_with_stdio(false);
    try {
        return run();
    } catch (const arret& a) {
        std::cout.flush();
        std::cerr << a.what() << std::flush;
        return a.code;
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        std::cerr << "\nNot enough memory\n" << std::flush;
        return 1;
    }
}
