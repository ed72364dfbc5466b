#include "search/context.h"

#include <sstream>

#include "common/parallel.h"
#include "settings/settings.h"

namespace parentage {

namespace {
// The written forms of the n first individuals, made in blocks on the
// threads, then put end to end.
void written_forms(const std::vector<Individual>& pop, int n, int threads, std::string& text,
                   std::vector<std::size_t>& begin) {
    std::vector<std::string> w(static_cast<std::size_t>(n));
    for_blocks(n, threads, 4096, [&](long long d, long long f) {
        std::ostringstream os;
        for (long long i = d; i < f; ++i) {
            os.str(std::string());
            pop[static_cast<std::size_t>(i)].write(os);
            w[static_cast<std::size_t>(i)] = os.str();
        }
    });
    std::size_t total = 0;
    for (const std::string& x : w) total += x.size();
    text.reserve(total + SearchContext::margin);
    begin.reserve(w.size() + 1);
    for (const std::string& x : w) {
        begin.push_back(text.size());
        text += x;
    }
    begin.push_back(text.size());
    text.append(SearchContext::margin, '\0');
}
} // namespace

SearchContext::SearchContext(const std::vector<Individual>& pop_, const int nb[3],
                             const AlleleProbabilities* freq_, int threads,
                             const PrivateCandidates* private_)
    : kind(freq_ != nullptr ? SearchKind::likelihood : SearchKind::exclusion), pop(pop_),
      n(nb[0] + nb[1] + nb[2]), nb0(nb[0]), nb01(nb[0] + nb[1]),
      max_incomp(settings.max_incompatible), silence(settings.quiet),
      mother_col(settings.mother_column), father_col(settings.father_column),
      sampling_rate(settings.sampling_rate),
      make_assignments(freq_ != nullptr &&
                       (!settings.assignments_file.empty() || !settings.report_file.empty())),
      lookup(pop_, n), private_candidates(private_),
      dates(pop_, nb, kind == SearchKind::exclusion,
            private_ != nullptr ? &private_->excluded : nullptr),
      geno(pop_, dates.order(), settings.locus_count, threads), k(choose_kernels(geno)),
      freq(freq_) {
    written_forms(pop, n, threads, forms, form_begin);
    if (freq == nullptr) return;
    const Individual absent;
    unknown = std::make_unique<AlleleProbabilities>(*freq, absent, settings.error_rate);
    classes = std::make_unique<GenotypeClasses>(pop, dates.order(), *freq, threads);
    fact = std::make_unique<LikelihoodFactors>(*freq, *unknown, *classes, settings.error_rate,
                                               threads);
    if (make_assignments) {
        relationship_check = std::make_unique<RelationshipCheck>(*freq, settings.error_rate);
        relationship_check->tabulate(*classes);
    }
}

} // namespace parentage
