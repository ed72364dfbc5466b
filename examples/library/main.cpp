// The parentage library from a program of one's own: the bundled red deer
// example run in memory, its best pairs printed, then its result files
// written into a folder, as the command line would write them.
//
//   parentage_example EXAMPLES_FOLDER [OUTPUT_FOLDER]
#include <filesystem>
#include <iostream>
#include <string>

#include <parentage/parentage.h>

namespace {
// Warnings and notes on standard error; the console lines dropped.
class Sink : public parentage::MessageSink {
  public:
    void warning(std::string_view text) override { std::cerr << text; }
    void note(std::string_view text) override { std::cerr << text; }
    void console(std::string_view, bool) override {}
};
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: parentage_example EXAMPLES_FOLDER [OUTPUT_FOLDER]\n";
        return 2;
    }
    const std::filesystem::path examples = argv[1];
    const std::string output = argc > 2 ? argv[2] : "parentage-example-results";
    Sink sink;
    try {
        parentage::Settings settings;
        parentage::read_parameter_file(settings, (examples / "param.txt").string(), sink);
        parentage::set_value(settings, "input", (examples / "input.txt").string());
        parentage::set_value(settings, "assignments", "assignments.tsv");
        parentage::set_value(settings, "threads", "2");

        const parentage::Results r = parentage::run(settings, sink);
        std::cout << "parentage " << parentage::version() << ": " << r.population.size()
                  << " individuals, " << r.summary.pairs << " pairs\n";
        // The best pair of the first offspring that has one.
        for (const parentage::OffspringResult& o : r.offspring) {
            if (o.pairs.empty()) continue;
            const parentage::PairLine* best = &o.pairs.front();
            for (const parentage::PairLine& p : o.pairs)
                if (p.p > best->p) best = &p;
            std::cout << r.population[o.i].id << ": mother " << r.population[best->m].id
                      << ", father " << r.population[best->f].id << ", probability " << best->p
                      << "\n";
            break;
        }
        std::filesystem::create_directories(output);
        parentage::write_result_files(r, output, sink);
        std::cout << "files written to " << output << "\n";
    } catch (const parentage::Error& e) {
        std::cerr << e.what();
        return e.status();
    }
    return 0;
}
