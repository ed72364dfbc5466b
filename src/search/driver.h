// Running a search over every offspring: chunks of offspring scored and
// formatted on a pool of threads, and written strictly in population order,
// so that every file and the console are the same for any number of
// threads. Only a bounded window of finished chunks waits to be written.
#pragma once

#include "common/progress.h"
#include "output/result_lines.h"
#include "search/context.h"

namespace parentage {

// Scores the offspring [debut, fin) on `fils` threads (1: on this thread
// alone) and writes them through `sortie`, telling `suivi` how far it has
// got (offspring written of fin - debut).
void run_search(const SearchContext& ctx, int begin, int end, int threads, ResultWriter& output,
                Progress& progress);

} // namespace parentage
