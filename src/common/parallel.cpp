/*
 * Counts the CPUs in the affinity mask, falling back on the hardware's count and then on 1.
 */
#include "common/parallel.h"

#include <sched.h>

namespace parentage {

int usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const unsigned h = std::thread::hardware_concurrency();
    return h > 0 ? static_cast<int>(h) : 1;
}

} // namespace parentage
