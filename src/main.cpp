// parentage: parentage analysis of a sampled population genotyped at
// codominant loci. Run without arguments in the directory that holds
// param.txt and the input table.
#include <exception>
#include <iostream>
#include <new>
#include <system_error>
#include <vector>

#include "config.h"
#include "entree.h"
#include "likelihood.h"
#include "outputs.h"
#include "population.h"
#include "search/search.h"

namespace {
int run() {
    init_param();
    // Held until the results are in place: a second run writing to the same
    // folders stops before it reads anything.
    const verrou_dossiers verrou;
    check_param();

    std::vector<individu> pop;
    int nb[3] = {0, 0, 0};
    init_pop(input, pop, nb);
    oublier_copies();

    std::cout << nb[0] << " females " << std::endl;
    std::cout << nb[1] << " males " << std::endl;
    std::cout << nb[2] << " individuals of unknown sex" << std::endl;
    std::cout << "total: " << nb[0] + nb[1] + nb[2] << " individuals used" << std::endl;

    if (cal_prob != 0) {
        proba freq;
        freq.calc_freq(pop, nb[0] + nb[1] + nb[2]);
        test(pop, nb, freq);
    } else {
        test2(pop, nb);
    }
    std::cout << "completed" << std::endl;
    return 0;
}

int arreter(const std::string& message) {
    std::cout.flush();
    std::cerr << message << std::flush;
    return 1;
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
        return arreter("\nNot enough memory\n");
    } catch (const std::system_error& e) {
        // Files are named where they are read or written; what is left is
        // the system refusing the run something (a thread, a lock).
        return arreter("\nThe run stopped: " + e.code().message() + " (" + e.what() + ")\n");
    } catch (const std::exception& e) {
        return arreter(std::string("\nThe run stopped: ") + e.what() + "\n");
    }
}
