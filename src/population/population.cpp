#include "population/population.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <streambuf>
#include <string>

#include "common/messages.h"
#include "common/parallel.h"
#include "input/input_text.h"
#include "input/table_findings.h"
#include "settings/settings.h"

namespace parentage {

Individual::Individual()
    : genotype(2 * static_cast<std::size_t>(settings.locus_count), -1),
      other(static_cast<std::size_t>(settings.other_columns), "NA"),
      missing_alleles(2 * settings.locus_count) {}

namespace {
// Sex, dates, alleles and other columns keep at most this many characters.
constexpr std::size_t short_max = 8;

bool missing(const std::string& field) {
    return field.empty() || field == settings.missing_code;
}

bool blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

int whole_number(const std::string& text, bool& alone) {
    std::size_t i = 0;
    while (i < text.size() && blank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t digits = i;
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (v < 1000000000LL) v = v * 10 + (text[i] - '0');
    alone = i > digits;
    for (; i < text.size(); ++i)
        if (!blank(text[i])) alone = false;
    return static_cast<int>(negative ? -v : v);
}

namespace {

// Reads one line's fields one after the other; once the line has ended every
// further field is empty and nothing more is read.
class FieldReader {
  public:
    explicit FieldReader(std::streambuf& sb) : sb_(sb) {}

    const std::string& next(std::size_t t_max) {
        if (end_ != FieldEnd::separator) {
            field_.clear();
            short_ = true;
            return field_;
        }
        end_ = read_field(sb_, settings.separator, t_max, false, field_);
        // With blanks as separator an empty field only comes from blanks at
        // the end of the line: there was no field left.
        if (settings.separator == ' ' && field_.empty()) short_ = true;
        return field_;
    }
    bool at_end_of_file() const { return end_ == FieldEnd::end_of_file; }
    bool short_row() const { return short_; }
    void finish_line() {
        if (end_ == FieldEnd::separator) skip_line(sb_);
    }

  private:
    std::streambuf& sb_;
    std::string field_;
    FieldEnd end_ = FieldEnd::separator;
    bool short_ = false;
};
} // namespace

RowStatus Individual::read(std::istream& file, TableFindings* seen, long long line) {
    FieldReader fields(*file.rdbuf());
    const std::string& read_id = fields.next(no_limit);
    if (read_id.empty()) {
        if (fields.at_end_of_file()) return RowStatus::end_of_table;
        fields.finish_line();
        return RowStatus::empty;
    }
    id = read_id;
    if (seen != nullptr) seen->record_id(id, line);
    // A date or an allele; text there is noted with its place.
    const auto number = [&](const std::string& field, int column,
                            NumberTexts TableFindings::*kind) {
        bool alone;
        const int v = whole_number(field, alone);
        if (!alone && seen != nullptr) seen->text(seen->*kind, line, column, field, v);
        return v;
    };
    for (int i = 0; i <= settings.leading_columns - 2; ++i) {
        const int role = settings.column_roles[i];
        const std::string& field = fields.next(role == 5 || role == 6 ? no_limit : short_max);
        switch (role) {
        case 2:
            sex = missing(field) ? 'N' : field[0];
            if (seen != nullptr) seen->sex(field, missing(field), line);
            break;
        case 3:
            birth = missing(field) ? -1.0 : number(field, i + 2, &TableFindings::dates);
            break;
        case 4:
            death = missing(field) ? -1.0 : number(field, i + 2, &TableFindings::dates);
            break;
        case 5:
            mother = missing(field) ? "NA" : field;
            break;
        case 6:
            father = missing(field) ? "NA" : field;
            break;
        default:
            throw Error("\nBad list of columns\n");
        }
    }
    for (std::string& a : other) a = fields.next(short_max);
    const int first_allele_column = settings.leading_columns + settings.other_columns + 1;
    for (std::size_t i = 0; i < genotype.size(); ++i) {
        const std::string& field = fields.next(short_max);
        if (missing(field))
            genotype[i] = -1;
        else {
            genotype[i] =
                number(field, first_allele_column + static_cast<int>(i), &TableFindings::alleles);
            --missing_alleles;
        }
    }
    const bool short_row = fields.short_row();
    fields.finish_line();
    if (short_row && seen != nullptr) seen->short_row(line);
    return short_row ? RowStatus::short_row : RowStatus::complete;
}

namespace {
// Dates are whole numbers; they are written as such whatever the precision
// the stream has been given for probabilities.
long long whole_date(double d) {
    return static_cast<long long>(d);
}
} // namespace

void Individual::print(std::ostream& os) const {
    os << id << ' ' << whole_date(birth) << ' ' << whole_date(death) << '\n';
    for (std::size_t k = 0; k + 1 < genotype.size(); k += 2)
        os << genotype[k] << ' ' << genotype[k + 1] << '|';
    os << '\n' << missing_alleles << '\n';
}

void Individual::print() const {
    print(std::cout);
}

void Individual::write(std::ostream& os) const {
    os << std::setw(8) << id << '\t';
    if (settings.birth_column != 0) os << std::setw(4) << whole_date(birth) << '\t';
    if (settings.death_column != 0) os << std::setw(4) << whole_date(death) << '\t';
    for (const std::string& a : other) os << a << '\t';
}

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
    TableFindings seen;
    long long read_count = 0;
    long long lines = 0; // line ends in the stretch
    char *begin = nullptr, *end = nullptr;
};

// Reads at most `limite` rows of the lot's stretch, whose first line is the
// table's line `premiere`.
void read_batch(Batch& l, long long first_line, long long limit) {
    for (std::vector<Individual>& g : l.groups) g.clear();
    l.seen = TableFindings();
    l.read_count = 0;
    TextStream buffer(l.begin, l.end);
    std::istream file(&buffer);
    long long line = first_line - 1;
    while (l.read_count < limit) {
        Individual ind;
        ++line;
        const RowStatus draw_status = ind.read(file, &l.seen, line);
        if (draw_status == RowStatus::end_of_table) break;
        if (draw_status == RowStatus::empty) continue;
        ++l.read_count;
        if (ind.missing_alleles > settings.max_missing) continue;
        const int g = ind.sex == 'F' ? 0 : ind.sex == 'M' ? 1 : 2;
        l.groups[g].push_back(std::move(ind));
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

void load_table(const std::string& name, std::vector<Individual>& pop, int nb[3],
                std::size_t block) {
    InputText table(name);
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
    const int threads = thread_count();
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
        for_blocks(static_cast<long long>(batches.size()), threads, 1,
                   [&](long long a, long long b) {
                       for (long long k = a; k < b; ++k)
                           read_batch(batches[static_cast<std::size_t>(k)],
                                      first_lines[static_cast<std::size_t>(k)], rest);
                   });
        for (std::size_t k = 0; k < batches.size() && !finished; ++k) {
            Batch& l = batches[k];
            if (read_count + l.read_count > settings.population_size)
                read_batch(l, first_lines[k], settings.population_size - read_count);
            read_count += l.read_count;
            seen.merge_findings(l.seen);
            for (int g = 0; g < 3; ++g)
                for (Individual& ind : l.groups[g]) groups[g].push_back(std::move(ind));
            line += l.lines;
            if (read_count >= settings.population_size) finished = true;
        }
        for (Batch& l : batches)
            for (std::vector<Individual>& g : l.groups) g.clear();
        buffer.erase(0, cut);
        if (last) finished = true;
    }
    for (int g = 0; g < 3; ++g) nb[g] = static_cast<int>(groups[g].size());
    warn_findings(seen, name);

    pop.clear();
    pop.reserve(static_cast<std::size_t>(nb[0]) + nb[1] + nb[2]);
    for (std::vector<Individual>& g : groups)
        for (Individual& ind : g) pop.push_back(std::move(ind));
}

void sort_population(std::vector<Individual>& read_count, std::vector<Individual>& pop, int nb[3]) {
    nb[0] = nb[1] = nb[2] = 0;
    for (const Individual& ind : read_count)
        if (ind.missing_alleles <= settings.max_missing)
            ++nb[ind.sex == 'F' ? 0 : ind.sex == 'M' ? 1 : 2];
    pop.clear();
    pop.reserve(static_cast<std::size_t>(nb[0]) + nb[1] + nb[2]);
    for (const char group : {'F', 'M', 'N'})
        for (Individual& ind : read_count) {
            if (ind.missing_alleles > settings.max_missing) continue;
            const char s = ind.sex == 'F' || ind.sex == 'M' ? ind.sex : 'N';
            if (s == group) pop.push_back(std::move(ind));
        }
    read_count.clear();
}

IdLookup::IdLookup(const std::vector<Individual>& pop, int nb) : nb_(nb) {
    index_.reserve(static_cast<std::size_t>(nb > 0 ? nb : 0));
    for (int i = 0; i < nb; ++i) index_.emplace(pop[static_cast<std::size_t>(i)].id, i);
}

int IdLookup::operator()(const std::string& name) const {
    const auto it = index_.find(name);
    return it == index_.end() ? nb_ : it->second;
}

} // namespace parentage
