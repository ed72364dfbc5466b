#include "output/written_forms.h"

#include <sstream>

#include "common/parallel.h"

namespace parentage {

// The written forms of the n first individuals, made in blocks on the
// threads, then put end to end.
WrittenForms::WrittenForms(const Settings& settings, const std::vector<Individual>& pop, int n,
                           int threads) {
    std::string& text = text_;
    std::vector<std::size_t>& begin = begin_;
    std::vector<std::string> w(static_cast<std::size_t>(n));
    for_blocks(n, threads, 4096, [&](long long d, long long f) {
        std::ostringstream os;
        for (long long i = d; i < f; ++i) {
            os.str(std::string());
            pop[static_cast<std::size_t>(i)].write(os, settings);
            w[static_cast<std::size_t>(i)] = os.str();
        }
    });
    std::size_t total = 0;
    for (const std::string& x : w) total += x.size();
    text.reserve(total + margin);
    begin.reserve(w.size() + 1);
    for (const std::string& x : w) {
        begin.push_back(text.size());
        text += x;
    }
    begin.push_back(text.size());
    text.append(margin, '\0');
}

} // namespace parentage
