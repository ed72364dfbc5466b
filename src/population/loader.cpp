#include "population/loader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <streambuf>
#include <string>

#include <parentage/error.h>

#include "common/parallel.h"
#include "common/text_fields.h"
#include "input/genotype_files.h"
#include "input/table_findings.h"
#include "input/table_reader.h"
#include "input/table_survey.h"

namespace parentage {

namespace {
// A stretch of the table in memory, read as a stream.
class TextStream : public std::streambuf {
  public:
    TextStream(char* begin, char* end) { setg(begin, begin, end); }
};

// The rows of one stretch of whole lines: the individuals kept, by sex
// group, the findings, and the rows read (those with an identifier).
struct Batch {
    std::vector<Individual> groups[3]; // females, males, unknown sex
    std::vector<DroppedIndividual> dropped;
    TableFindings seen;
    long long read_count = 0;
    long long lines = 0; // line ends in the stretch
    char *begin = nullptr, *end = nullptr;
};

// Reads at most `limit` rows of the lot's stretch, whose first line is the
// table's line `first_line`.
void read_batch(Batch& l, long long first_line, long long limit, const Settings& settings,
                const TableLayout& layout) {
    for (std::vector<Individual>& g : l.groups) g.clear();
    l.dropped.clear();
    l.seen = TableFindings();
    l.read_count = 0;
    TextStream buffer(l.begin, l.end);
    std::istream file(&buffer);
    long long line = first_line - 1;
    while (l.read_count < limit) {
        Individual ind(settings.locus_count, settings.other_columns);
        ++line;
        const RowStatus status = read_row(file, ind, settings, layout, &l.seen, line);
        if (status == RowStatus::end_of_table) break;
        if (status == RowStatus::empty) continue;
        ++l.read_count;
        if (ind.missing_alleles > settings.max_missing) {
            l.dropped.push_back({ind.id, ind.missing_alleles});
            continue;
        }
        l.groups[sex_group(ind)].push_back(std::move(ind));
    }
}

// Reads up to `n` characters from sb to the end of `t`; fewer only at the
// end of the input. The string grows with what is read, so that a small
// table costs no block-sized buffer.
void fill(std::streambuf& sb, std::string& t, std::size_t n) {
    char piece[1 << 16];
    for (std::size_t parsed = 0; parsed < n;) {
        const std::streamsize k =
            sb.sgetn(piece, static_cast<std::streamsize>(std::min(sizeof piece, n - parsed)));
        if (k <= 0) break;
        t.append(piece, static_cast<std::size_t>(k));
        parsed += static_cast<std::size_t>(k);
    }
}
} // namespace

namespace {
// The names of the loci kept, from the header's names of their columns.
std::vector<std::string> table_locus_names(const Settings& settings, const TableLayout& layout) {
    std::vector<std::string> names(static_cast<std::size_t>(std::max(0, settings.locus_count)));
    const std::vector<std::string>& c = layout.column_names;
    const std::size_t first = static_cast<std::size_t>(layout.first_allele_column(settings) - 1);
    for (std::size_t l = 0; l < names.size(); ++l)
        if (first + 2 * l + 1 < c.size())
            names[l] = locus_name(c[first + 2 * l], c[first + 2 * l + 1]);
    return names;
}
} // namespace

void load_table(const Settings& settings, const TableLayout& layout, InputCopies& copies,
                Messages& messages, std::vector<Individual>& pop, int nb[3], std::size_t block,
                LoadNotes* notes) {
    if (notes != nullptr) notes->locus_names = table_locus_names(settings, layout);
    const std::string& name = settings.input;
    InputText table(name, copies);
    if (!table.is_open())
        throw Error("\nCouln't open input file\n" + name + ": " + closed_reason(name) + "\n");
    std::istream& file = table.stream();
    std::streambuf& sb = *file.rdbuf();
    skip_bom(sb);
    if (settings.header != 0) skip_line(sb);

    // The table is read in blocks of whole lines; each block is cut into
    // stretches read on the threads, and the stretches are put together in
    // line order, so the individuals, their order and the findings are those
    // of one reading from the first line on. The stretch in which the
    // pop_size-th row falls is read again, alone, up to that row.
    const int threads = thread_count(settings.threads);
    const std::size_t block_size =
        static_cast<std::size_t>(std::max(1, threads)) * (block > 0 ? block : std::size_t{8} << 20);
    std::vector<Individual> groups[3];
    nb[0] = nb[1] = nb[2] = 0;
    TableFindings seen;
    long long line = settings.header != 0 ? 1 : 0; // lines before the block
    long long read_count = 0;
    std::string buffer;
    std::vector<Batch> batches(static_cast<std::size_t>(std::max(1, threads)));
    bool finished = false;
    while (!finished && read_count < settings.population_size) {
        const std::size_t before = buffer.size();
        fill(sb, buffer, block_size);
        const bool last = buffer.size() < before + block_size;
        std::size_t cut = buffer.size();
        if (!last) {
            const std::size_t nl = buffer.rfind('\n');
            if (nl == std::string::npos) continue; // a line longer than the block
            cut = nl + 1;
        }
        // Stretches of about equal size, each ending at a line end.
        char* const base = buffer.data();
        std::size_t d = 0;
        for (std::size_t k = 0; k < batches.size(); ++k) {
            std::size_t f = k + 1 == batches.size() ? cut : cut / batches.size() * (k + 1);
            if (f < d) f = d;
            if (f < cut) {
                const void* p = std::memchr(base + f, '\n', cut - f);
                f = p == nullptr ? cut
                                 : static_cast<std::size_t>(static_cast<const char*>(p) - base) + 1;
            }
            batches[k].begin = base + d;
            batches[k].end = base + f;
            d = f;
        }
        for_blocks(static_cast<long long>(batches.size()), threads, 1,
                   [&](long long a, long long b) {
                       for (long long k = a; k < b; ++k) {
                           Batch& l = batches[static_cast<std::size_t>(k)];
                           l.lines = std::count(l.begin, l.end, '\n');
                       }
                   });
        std::vector<long long> first_lines(batches.size());
        long long l = line;
        for (std::size_t k = 0; k < batches.size(); ++k) {
            first_lines[k] = l + 1;
            l += batches[k].lines;
        }
        const long long rest = settings.population_size - read_count;
        for_blocks(
            static_cast<long long>(batches.size()), threads, 1, [&](long long a, long long b) {
                for (long long k = a; k < b; ++k)
                    read_batch(batches[static_cast<std::size_t>(k)],
                               first_lines[static_cast<std::size_t>(k)], rest, settings, layout);
            });
        for (std::size_t k = 0; k < batches.size() && !finished; ++k) {
            Batch& l = batches[k];
            if (read_count + l.read_count > settings.population_size)
                read_batch(l, first_lines[k], settings.population_size - read_count, settings,
                           layout);
            read_count += l.read_count;
            seen.merge(l.seen);
            for (int g = 0; g < 3; ++g)
                for (Individual& ind : l.groups[g]) groups[g].push_back(std::move(ind));
            if (notes != nullptr)
                notes->dropped.insert(notes->dropped.end(), l.dropped.begin(), l.dropped.end());
            line += l.lines;
            if (read_count >= settings.population_size) finished = true;
        }
        for (Batch& l : batches)
            for (std::vector<Individual>& g : l.groups) g.clear();
        buffer.erase(0, cut);
        if (last) finished = true;
    }
    for (int g = 0; g < 3; ++g) nb[g] = static_cast<int>(groups[g].size());
    warn_findings(seen, name, settings, layout, messages);

    pop.clear();
    pop.reserve(static_cast<std::size_t>(nb[0]) + nb[1] + nb[2]);
    // Each group is let go once moved, so that the records are held about
    // once, not twice.
    for (std::vector<Individual>& g : groups) {
        for (Individual& ind : g) pop.push_back(std::move(ind));
        std::vector<Individual>().swap(g);
    }
}

void load_genotype_files(Settings& settings, InputCopies& copies, Messages& messages,
                         std::vector<Individual>& pop, int nb[3], LoadNotes* notes) {
    const int threads = thread_count(settings.threads);
    FileReading l = read_genotype_files(settings, threads, copies, messages);
    const long long loci = static_cast<long long>(l.geno.locus_count());

    // The survey of the input table, on the table these files make; where
    // the files hold more than a setting not given, they decide.
    InputShape shape;
    shape.loci_source = l.geno.name;
    shape.rows_source = individuals_file(l);
    shape.rows_word = "individuals";
    shape.rows = static_cast<long long>(l.individuals.size());
    shape.columns = static_cast<long long>(layout_from(settings).leading_columns) +
                    settings.other_columns + 2 * loci;
    shape.genotype_columns = 2 * loci;
    shape.follow_input = true;
    shape.no_loci_message = "\nNo loci in " + l.geno.name +
                            ": none of its variants could be read (see the warnings above). The "
                            "run stops: set #nb_loci=0 for a run on dates alone\n";
    fit_to_input(settings, shape, messages);

    // Individuals built with the settings now fixed, filled on every core.
    const std::size_t n =
        static_cast<std::size_t>(std::min<long long>(shape.rows, settings.population_size));
    std::vector<Individual> read(n, Individual(settings.locus_count, settings.other_columns));
    for_blocks(static_cast<long long>(n), threads, 1024, [&](long long begin, long long end) {
        for (std::size_t k = static_cast<std::size_t>(begin); k < static_cast<std::size_t>(end);
             ++k) {
            fill_individual(l, k, read[k]);
            fill_genotype(l, k, read[k]);
        }
    });
    // The file's alleles, now coded in the individuals, are let go before
    // the population is sorted.
    l.geno.release();
    if (notes != nullptr)
        notes->locus_names.assign(l.geno.loci.begin(),
                                  l.geno.loci.begin() +
                                      std::min<long long>(loci, settings.locus_count));
    sort_population(read, pop, nb, settings.max_missing, notes ? &notes->dropped : nullptr);
}

void load_arrays(Settings& settings, const GenotypeArrays& arrays, Messages& messages,
                 std::vector<Individual>& pop, int nb[3], LoadNotes* notes, GenotypeArrays* take) {
    int column = 2;
    const auto column_for = [&](bool a) { return a ? column++ : 0; };
    settings.sex_column = column_for(arrays.has_sex);
    settings.birth_column = column_for(arrays.has_birth);
    settings.death_column = column_for(arrays.has_death);
    settings.mother_column = column_for(arrays.has_mother);
    settings.father_column = column_for(arrays.has_father);
    settings.other_columns = static_cast<int>(arrays.other_column_names.size());
    settings.header = 1;

    const long long loci = arrays.loci > 0 ? arrays.loci : 0;
    for (const Individual& ind : arrays.individuals)
        if (static_cast<long long>(ind.genotype.size()) != 2 * loci)
            throw Error("\nThe genotype of " + ind.id + " has " +
                        std::to_string(ind.genotype.size()) + " alleles, where " +
                        std::to_string(loci) + " loci need " + std::to_string(2 * loci) + "\n");
    InputShape shape;
    shape.loci_source = shape.rows_source = "the genotypes given";
    shape.rows_word = "individuals";
    shape.rows = static_cast<long long>(arrays.individuals.size());
    shape.columns = static_cast<long long>(layout_from(settings).leading_columns) +
                    settings.other_columns + 2 * loci;
    shape.genotype_columns = 2 * loci;
    shape.follow_input = true;
    shape.no_loci_message = "\nNo loci in the genotypes given. The run stops: set #nb_loci=0 "
                            "for a run on dates alone\n";
    fit_to_input(settings, shape, messages);

    const std::size_t n =
        static_cast<std::size_t>(std::min<long long>(shape.rows, settings.population_size));
    const std::size_t kept = 2 * static_cast<std::size_t>(settings.locus_count);
    std::vector<Individual> read;
    if (take != nullptr) {
        read = std::move(take->individuals);
        take->individuals.clear();
        read.erase(read.begin() + static_cast<std::ptrdiff_t>(n), read.end());
    } else {
        read.assign(arrays.individuals.begin(),
                    arrays.individuals.begin() + static_cast<std::ptrdiff_t>(n));
    }
    for_blocks(static_cast<long long>(read.size()), thread_count(settings.threads), 1024,
               [&](long long begin, long long end) {
                   std::vector<int> alleles;
                   for (long long k = begin; k < end; ++k) {
                       Individual& ind = read[static_cast<std::size_t>(k)];
                       ind.genotype.values(alleles);
                       alleles.resize(kept);
                       ind.missing_alleles = static_cast<int>(std::count_if(
                           alleles.begin(), alleles.end(), [](int a) { return a < 0; }));
                       for (int& a : alleles)
                           if (a < 0) a = -1;
                       ind.genotype = alleles;
                       ind.other.resize(static_cast<std::size_t>(settings.other_columns), "NA");
                   }
               });
    if (notes != nullptr) {
        notes->locus_names = arrays.locus_names;
        notes->locus_names.resize(static_cast<std::size_t>(settings.locus_count));
    }
    sort_population(read, pop, nb, settings.max_missing, notes ? &notes->dropped : nullptr);
}

} // namespace parentage
