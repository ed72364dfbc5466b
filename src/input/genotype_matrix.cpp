// A genotype matrix held in memory and its life-history columns, read into
// the individuals a run takes as arrays: the same individuals, roles and
// warnings as a genotype file beside its life-history table would give.
#include <parentage/genotype_matrix.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <parentage/error.h>

#include "common/parallel.h"
#include "input/table_layout.h"

namespace parentage {

namespace {

constexpr long long largest_allele = 999999999; // nine digits, as the table reads them

std::string plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string first_names(const std::vector<std::string>& names, std::size_t total) {
    std::string t;
    for (std::size_t i = 0; i < names.size(); ++i) t += (i > 0 ? ", " : "") + names[i];
    if (total > names.size()) t += ", ...";
    return t;
}

std::string lower_case(std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

// Writes a whole number without a decimal part, so that a numeric id of 17.0 becomes "17" and can
// match a text id of the matrix. The bound of 1e15 keeps the cast within long long; other values,
// such as 2.5, get up to 15 significant digits.
std::string number_text(double v) {
    if (std::isnan(v)) return "NA";
    if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    char b[32];
    std::snprintf(b, sizeof b, "%.15g", v);
    return b;
}

// A text the result files can hold: no TAB and no line end.
void check_text(const std::string& t, const std::string& what) {
    if (t.find_first_of("\t\r\n") != std::string::npos)
        throw Error("\n" + what +
                    " holds a TAB or a line end, which the result files cannot hold\n");
}

// ---- the life-history columns ----

enum class Role { id, sex, birth, death, mother, father, birth_min, birth_max, other };

// The role of a column by its name, and whether it is named as the R
// pedigree packages name it (their dates are negative when unknown).
struct Named {
    Role role;
    bool peer_name;
};

// Names match whatever their case. Two names can lead to one role, as birth and BirthYear do, and
// read_life refuses a table that holds both. A name not listed here is kept as another column.
Named role_of(const std::string& name) {
    const std::string n = lower_case(name);
    if (n == "id") return {Role::id, false};
    if (n == "sex") return {Role::sex, false};
    if (n == "birth") return {Role::birth, false};
    if (n == "birthyear") return {Role::birth, true};
    if (n == "death") return {Role::death, false};
    if (n == "yearlast") return {Role::death, true};
    if (n == "mother") return {Role::mother, false};
    if (n == "father") return {Role::father, false};
    if (n == "by.min") return {Role::birth_min, true};
    if (n == "by.max") return {Role::birth_max, true};
    return {Role::other, false};
}

const char* role_word(Role r) {
    switch (r) {
    case Role::id:
        return "the id";
    case Role::sex:
        return "the sex";
    case Role::birth:
        return "the birth";
    case Role::death:
        return "the death (the last year of reproduction)";
    case Role::mother:
        return "the mother";
    case Role::father:
        return "the father";
    case Role::birth_min:
        return "the earliest birth year";
    case Role::birth_max:
        return "the latest birth year";
    default:
        return "another column";
    }
}

// Reads single cells of the life-history columns under one rule for what is missing. It keeps
// references to its arguments, so both must outlive it; read_life makes one from its own
// parameters, for the length of its call. The row is not tested here: the caller must have checked
// the column lengths.
class LifeReader {
  public:
    LifeReader(const std::vector<LifeColumn>& columns, const std::string& missing_code)
        : columns_(columns), missing_code_(missing_code) {}

    // Whether value `row` of column `c` is missing.
    bool missing(const LifeColumn& c, std::size_t row) const {
        // In a numeric column only NaN is missing; the settings' missing code is compared with
        // texts alone.
        if (c.numeric) return std::isnan(c.numbers[row]);
        // The marks are optional, and an empty vector means that no row is marked. read_life
        // checks the length of a filled one before it reads a cell.
        if (!c.missing.empty() && c.missing[row] != 0) return true;
        const std::string& t = c.texts[row];
        return t.empty() || t == missing_code_;
    }
    // Value `row` of column `c` as a text ("NA" when missing).
    std::string text(const LifeColumn& c, std::size_t row) const {
        if (missing(c, row)) return "NA";
        return c.numeric ? number_text(c.numbers[row]) : c.texts[row];
    }
    // A date: a whole number, -1 when missing (or negative in a column
    // named as the R packages name it).
    double date(const LifeColumn& c, const Named& n, std::size_t row) const {
        if (missing(c, row)) return -1.0;
        double v;
        if (c.numeric) {
            v = c.numbers[row];
        } else {
            const std::string& t = c.texts[row];
            long long w = 0;
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), w);
            // The whole cell must be a number. For "1998.5" from_chars reads 1998 and stops at the
            // point, so `end` falls short of the end of the text. A leading space or plus sign is
            // refused too, and ec reports a number too large for long long.
            if (ec != std::errc() || end != t.data() + t.size())
                throw Error("\nLife-history data, row " + std::to_string(row + 1) + ", column " +
                            c.name + ": \"" + t + "\" is not a date (a whole number)\n");
            v = static_cast<double>(w);
        }
        // Up to 1e15 a double holds each whole number exactly, so an accepted date has not been
        // rounded.
        if (std::isinf(v) || v != std::floor(v) || std::fabs(v) > 1e15)
            throw Error("\nLife-history data, row " + std::to_string(row + 1) + ", column " +
                        c.name + ": " + number_text(v) + " is not a date (a whole number)\n");
        // Comes after the check, so -2.5 is an error even in a column where -2 means unknown. In a
        // column named birth or death, -2 stays the date -2.
        if (n.peer_name && v < 0) return -1.0;
        return v;
    }

  private:
    const std::vector<LifeColumn>& columns_;
    const std::string& missing_code_;
};

// The individuals of the life-history columns, in their order, without
// genotypes; the roles the table has.
struct LifeIndividuals {
    std::vector<Individual> individuals;
    bool has_sex = false, has_birth = false, has_death = false, has_mother = false,
         has_father = false;
    std::vector<std::string> other_names;
};

// Works in two passes: the first sorts the columns into roles and others and checks their lengths,
// the second builds one Individual per row. Input that cannot be used throws at once, while
// unlisted sex codes and birth ranges are only counted, for one warning each after the last row.
LifeIndividuals read_life(const std::vector<LifeColumn>& columns, const Settings& settings,
                          MessageSink& sink) {
    const LifeReader read(columns, settings.missing_code);
    LifeIndividuals t;
    if (columns.empty()) throw Error("\nThe life-history data has no column\n");
    const std::size_t n = columns.front().size();
    // One place per role from id to birth_max, indexed by the enum's value. Role::other would be
    // index 8, past the end, which is why such columns leave the loop before the arrays are used.
    // A new role must go before `other`, and both arrays must grow with it.
    const LifeColumn* role_column[8] = {};
    Named role_name[8] = {};
    std::vector<const LifeColumn*> others;
    for (const LifeColumn& c : columns) {
        if (c.size() != n)
            throw Error("\nThe life-history data's columns have different lengths: " +
                        columns.front().name + " has " + std::to_string(n) + " rows, " + c.name +
                        " has " + std::to_string(c.size()) + "\n");
        if (!c.numeric && !c.missing.empty() && c.missing.size() != n)
            throw Error("\nThe life-history data's column " + c.name +
                        " has a missing-value mark per row of another length\n");
        const Named r = role_of(c.name);
        if (r.role == Role::other) {
            check_text(c.name, "The name of the life-history data's column \"" + c.name + "\"");
            // others and other_names grow together, so place k of both, and of ind.other further
            // down, is the same column.
            others.push_back(&c);
            t.other_names.push_back(c.name);
            continue;
        }
        const std::size_t k = static_cast<std::size_t>(r.role);
        // Birth beside BirthYear ends here, as both give Role::birth; without this test the later
        // column would silently replace the earlier one.
        if (role_column[k] != nullptr)
            throw Error("\nThe life-history data has two columns for " +
                        std::string(role_word(r.role)) + ": " + role_column[k]->name + " and " +
                        c.name + "\n");
        role_column[k] = &c;
        role_name[k] = r;
    }
    const auto column = [&](Role r) { return role_column[static_cast<std::size_t>(r)]; };
    const auto name = [&](Role r) { return role_name[static_cast<std::size_t>(r)]; };
    const LifeColumn* ids = column(Role::id);
    if (ids == nullptr)
        throw Error("\nThe life-history data has no id column (id, or ID as the R pedigree "
                    "packages name it)\n");
    t.has_sex = column(Role::sex) != nullptr;
    t.has_birth = column(Role::birth) != nullptr || column(Role::birth_min) != nullptr ||
                  column(Role::birth_max) != nullptr;
    t.has_death = column(Role::death) != nullptr;
    t.has_mother = column(Role::mother) != nullptr;
    t.has_father = column(Role::father) != nullptr;

    std::size_t other_sex = 0, ranges = 0;
    std::string first_other_sex, first_range;
    t.individuals.reserve(n);
    for (std::size_t row = 0; row < n; ++row) {
        Individual ind(0, static_cast<int>(others.size()));
        // Tested before the read, because text() turns a missing value into "NA", which would then
        // pass for an identifier.
        if (read.missing(*ids, row))
            throw Error("\nLife-history data, row " + std::to_string(row + 1) + ": no id\n");
        ind.id = read.text(*ids, row);
        check_text(ind.id, "The id \"" + ind.id + "\" of the life-history data");
        if (const LifeColumn* s = column(Role::sex); s != nullptr && !read.missing(*s, row)) {
            if (s->numeric) {
                // The R packages' codes: 1 female, 2 male, 3 unknown, 4
                // hermaphrodite (a parent of either role, as a sex unknown).
                const double v = s->numbers[row];
                ind.sex = v == 1 ? 'F' : v == 2 ? 'M' : 'N';
                // 3 and 4 are known codes and give N without a warning; 5 gives N and is counted.
                // The increment stands last so that it runs for unlisted codes only.
                if (v != 1 && v != 2 && v != 3 && v != 4 && other_sex++ == 0)
                    first_other_sex = number_text(v) + " for " + ind.id;
            } else {
                // The first character exists, since missing() is true for an empty text. It alone
                // decides, and case counts: "Female" gives F, while "female" gives N and is
                // counted.
                const char c = s->texts[row][0];
                ind.sex = c == 'F' || c == 'M' ? c : 'N';
                if (ind.sex == 'N' && other_sex++ == 0)
                    first_other_sex = "\"" + s->texts[row] + "\" for " + ind.id;
            }
        }
        if (const LifeColumn* b = column(Role::birth); b != nullptr)
            ind.birth = read.date(*b, name(Role::birth), row);
        if (ind.birth == -1.0 &&
            (column(Role::birth_min) != nullptr || column(Role::birth_max) != nullptr)) {
            // A birth known to a year is that year; a wider range leaves it
            // unknown to the date tests.
            const LifeColumn* lo = column(Role::birth_min);
            const LifeColumn* hi = column(Role::birth_max);
            const double a = lo != nullptr ? read.date(*lo, name(Role::birth_min), row) : -1.0;
            const double z = hi != nullptr ? read.date(*hi, name(Role::birth_max), row) : -1.0;
            // 2004 and 2004 give the birth 2004. 2003 and 2005, or one end without the other,
            // leave the birth at -1 and count as a range. With both ends missing neither branch is
            // taken, so the row stays out of the warning.
            if (a != -1.0 && a == z)
                ind.birth = a;
            else if ((a != -1.0 || z != -1.0) && ranges++ == 0)
                first_range = ind.id;
        }
        if (const LifeColumn* d = column(Role::death); d != nullptr)
            ind.death = read.date(*d, name(Role::death), row);
        if (const LifeColumn* m = column(Role::mother); m != nullptr) {
            ind.mother = read.text(*m, row);
            check_text(ind.mother, "The mother \"" + ind.mother + "\" of " + ind.id);
        }
        if (const LifeColumn* f = column(Role::father); f != nullptr) {
            ind.father = read.text(*f, row);
            check_text(ind.father, "The father \"" + ind.father + "\" of " + ind.id);
        }
        for (std::size_t k = 0; k < others.size(); ++k) {
            ind.other[k] = read.text(*others[k], row);
            check_text(ind.other[k], "The " + others[k]->name + " of " + ind.id);
        }
        t.individuals.push_back(std::move(ind));
    }
    if (other_sex > 0)
        sink.warning("\nOther sex codes in the sex column of the life-history data: " +
                     plural(other_sex, "individual") + " of unknown sex (first: " +
                     first_other_sex + "); the codes are F and M, or 1 (female) and 2 (male)\n");
    if (ranges > 0)
        sink.warning("\nBirth years known only as a range (BY.min to BY.max) in the "
                     "life-history data: " +
                     plural(ranges, "individual") + " (first: " + first_range +
                     ") of unknown birth to the date tests\n");
    return t;
}

// The first row holding each id, and an error for an id given twice.
std::unordered_map<std::string, long long> index_ids(const std::vector<std::string>& ids,
                                                     const char* where) {
    std::unordered_map<std::string, long long> index;
    index.reserve(ids.size());
    for (std::size_t r = 0; r < ids.size(); ++r) {
        // emplace does not replace an entry, so on a repeat `it` points at the first row with that
        // id and the message can give both: the ids A, B, A report rows 1 and 3.
        const auto [it, added] = index.emplace(ids[r], static_cast<long long>(r));
        if (!added)
            throw Error("\nThe id " + ids[r] + " is given twice in the " + where + ": rows " +
                        std::to_string(it->second + 1) + " and " + std::to_string(r + 1) + "\n");
    }
    return index;
}

// ---- the genotypes ----

// A value of the matrix: missing, a whole number, or neither.
struct Read {
    enum Kind { missing, whole, bad } kind;
    long long value;
};

// Sorts one matrix element into the three kinds. Negative values are missing whatever the code.
// With a missing code of 9, a 9 is missing even in a matrix of counts, where `put` would otherwise
// refuse it.
template <typename T> Read read_value(T v, std::optional<long long> missing_code) {
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(v) || v < 0) return {Read::missing, 0};
        // The bound is tested before the cast, since converting a floating-point value outside the
        // range of long long is undefined. 1.5 and 2e9 are bad, 2.0 is the whole number 2.
        if (std::isinf(v) || v != std::floor(v) || v > static_cast<T>(largest_allele))
            return {Read::bad, 0};
        const long long w = static_cast<long long>(v);
        if (missing_code && w == *missing_code) return {Read::missing, 0};
        return {Read::whole, w};
    } else {
        if constexpr (std::is_signed_v<T>)
            if (v < 0) return {Read::missing, 0};
        // Compared as unsigned, because a large std::uint64_t could turn negative if it were cast
        // to long long first. Negative values have already returned.
        if (static_cast<unsigned long long>(v) > static_cast<unsigned long long>(largest_allele))
            return {Read::bad, 0};
        const long long w = static_cast<long long>(v);
        if (missing_code && w == *missing_code) return {Read::missing, 0};
        return {Read::whole, w};
    }
}

// Used for the error message. to_string takes an 8-bit integer as an int, so a 7 is shown as a
// digit and not as a control character.
template <typename T> std::string value_text(T v) {
    if constexpr (std::is_floating_point_v<T>) {
        char b[32];
        std::snprintf(b, sizeof b, "%.10g", static_cast<double>(v));
        return b;
    } else {
        return std::to_string(v);
    }
}

// The first value of a block that cannot be read: its individual and column.
struct Bad {
    // `individual` is an index into the individuals, not a matrix row; -1 says that no bad value
    // was recorded.
    long long individual = -1, column = -1;
    std::string value;
};

// Reads the matrix into the individuals, block by block on several threads; rows[k] is the matrix
// row of individual k, or -1. The genotypes must already have their full size and be all missing,
// as that is what stays for a row of -1. A block writes only its own individuals and its own place
// in `bad`, so no lock is needed, and a bad value becomes an error once the blocks are done.
template <typename T>
void fill(const GenotypeMatrix& m, const std::vector<long long>& rows,
          std::vector<Individual>& individuals, std::optional<long long> missing_code, int threads,
          const std::atomic<bool>* cancel) {
    const T* data = static_cast<const T*>(m.data);
    const bool counts = m.coding == GenotypeCoding::allele_counts;
    const long long n = static_cast<long long>(individuals.size());
    constexpr long long block = 256;
    // One place per block, rounded up: 600 individuals give (600 + 255) / 256 = 3. The index begin
    // / block further down relies on blocks that start at multiples of 256.
    std::vector<Bad> bad(static_cast<std::size_t>((n + block - 1) / block));
    // A value read into an individual's alleles `g` at column c; false when
    // it is not an allele count (or code).
    const auto put = [&](int* g, long long c, const Read& x, int& missing_count) {
        if (x.kind == Read::bad || (counts && x.kind == Read::whole && x.value > 2)) return false;
        if (counts) {
            // One column of counts fills two places: column 3 goes to places 6 and 7.
            int* a = &g[2 * static_cast<std::size_t>(c)];
            if (x.kind == Read::missing) {
                a[0] = a[1] = -1;
                missing_count += 2;
            } else {
                // Count 0 gives the alleles 1 and 1, count 1 gives 1 and 2, count 2 gives 2 and 2.
                a[0] = x.value == 2 ? 2 : 1;
                a[1] = x.value == 0 ? 1 : 2;
            }
        } else {
            // With allele codes a column is one allele, so columns 6 and 7 belong to locus 3,
            // counted from 0. The bound in read_value keeps the value within an int.
            g[static_cast<std::size_t>(c)] =
                x.kind == Read::missing ? -1 : static_cast<int>(x.value);
            missing_count += x.kind == Read::missing;
        }
        return true;
    };
    // Whether the rows of a column are closer in memory than the columns of
    // a row (R's matrices, numpy's in Fortran order): a block of rows is then
    // read a column at a time, along memory.
    const bool by_columns = m.column_step > m.row_step;
    // The alleles of a block of individuals are read into a buffer, then
    // coded into their genotypes at once.
    const std::size_t width = individuals.empty() ? 0 : individuals[0].genotype.size();
    for_blocks(n, threads, block, [&](long long begin, long long end) {
        // The flag is polled once per block, so blocks under way are still finished after a
        // cancel. The skipped ones are dealt with by the test after the loop.
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return;
        Bad& first = bad[static_cast<std::size_t>(begin / block)];
        std::vector<int> alleles;
        if (!by_columns) {
            for (long long k = begin; k < end; ++k) {
                const long long r = rows[static_cast<std::size_t>(k)];
                if (r < 0) continue; // a row without a sample: every locus missing, as built
                Individual& ind = individuals[static_cast<std::size_t>(k)];
                alleles.assign(width, -1);
                // The steps count elements, not bytes, as they are added to a pointer to T.
                const T* row = data + r * m.row_step;
                int missing_count = 0;
                for (long long c = 0; c < m.columns; ++c) {
                    const T v = row[c * m.column_step];
                    if (!put(alleles.data(), c, read_value(v, missing_code), missing_count)) {
                        // Values are met here in the order of rows, then columns, so the first bad
                        // one is the one to report and the rest of the block can be dropped.
                        first = {k, c, value_text(v)};
                        return;
                    }
                }
                ind.genotype = alleles;
                ind.missing_alleles = missing_count;
            }
            return;
        }
        std::vector<int> missing_counts(static_cast<std::size_t>(end - begin), 0);
        // Holds the whole block, with `width` places per individual. For 1,000 loci and 256
        // individuals that is 512,000 ints; the block size thus bounds the memory each thread
        // needs.
        alleles.assign(width * static_cast<std::size_t>(end - begin), -1);
        for (long long c = 0; c < m.columns; ++c) {
            const T* column = data + c * m.column_step;
            for (long long k = begin; k < end; ++k) {
                const long long r = rows[static_cast<std::size_t>(k)];
                if (r < 0) continue;
                const T v = column[r * m.row_step];
                // Reading goes on after a bad value, because a later column may hold one for an
                // earlier individual: with individual 9 bad in column 0 and individual 4 in column
                // 7, the second is reported. The strict comparison keeps the lowest column of an
                // individual, as the columns come in rising order.
                if (!put(alleles.data() + width * static_cast<std::size_t>(k - begin), c,
                         read_value(v, missing_code),
                         missing_counts[static_cast<std::size_t>(k - begin)])) {
                    // The first bad value in the order of rows, as read by rows.
                    if (first.individual < 0 || k < first.individual) first = {k, c, value_text(v)};
                }
            }
        }
        if (first.individual >= 0) return;
        for (long long k = begin; k < end; ++k)
            if (rows[static_cast<std::size_t>(k)] >= 0) {
                Individual& ind = individuals[static_cast<std::size_t>(k)];
                const auto from =
                    alleles.begin() + static_cast<std::ptrdiff_t>(width) * (k - begin);
                ind.genotype.assign(from, from + static_cast<std::ptrdiff_t>(width));
                ind.missing_alleles = missing_counts[static_cast<std::size_t>(k - begin)];
            }
    });
    // Has to throw: blocks skipped after a cancel left their genotypes all missing, and a normal
    // return would pass these off as read.
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
        throw Error("\nThe run was interrupted\n", 130);
    // The places follow the order of the individuals, so the value reported does not depend on
    // which thread finished first.
    for (const Bad& b : bad) {
        if (b.individual < 0) continue;
        // The message speaks of the matrix, so the individual's index is turned back into a matrix
        // row; the two can differ when life-history data sets the order.
        const long long r = rows[static_cast<std::size_t>(b.individual)];
        const std::string where = "\nGenotype matrix, row " + std::to_string(r + 1) + " (" +
                                  m.ids[static_cast<std::size_t>(r)] + "), column " +
                                  std::to_string(b.column + 1) + ": " + b.value;
        if (counts)
            throw Error(where +
                        " is not an allele count: 0, 1 or 2 copies of the SNP's second allele, "
                        "negative or NaN for a missing genotype (a matrix of two allele codes "
                        "per locus is read with the coding \"alleles\")\n");
        throw Error(where + " is not an allele code: a whole number from 0 to " +
                    std::to_string(largest_allele) + ", negative or NaN for a missing allele\n");
    }
}

// The settings' missing_data code, when it is a whole number.
std::optional<long long> numeric_missing_code(const std::string& code) {
    long long v = 0;
    // The whole text has to be a number: "9" gives 9, while "NA" and "9x" give no code. A code
    // such as -9 changes nothing, as read_value takes negatives as missing anyway.
    const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), v);
    if (ec != std::errc() || end != code.data() + code.size()) return std::nullopt;
    return v;
}

} // namespace

// Checks the shape and the ids, then builds the individuals and `rows` side by side, and only then
// reads genotypes. Without life-history data the individuals are the matrix rows in order; with it
// they are the rows of that data, each looked up in the matrix by id.
GenotypeArrays read_genotype_matrix(const GenotypeMatrix& m, const std::vector<LifeColumn>* life,
                                    const Settings& settings, MessageSink& sink,
                                    const std::atomic<bool>* cancel) {
    // Negative sizes are refused here because the casts to std::size_t below would make them huge.
    // A null pointer is accepted when there is no row or no column, as nothing is then read
    // through it.
    if (m.rows < 0 || m.columns < 0 || (m.rows > 0 && m.columns > 0 && m.data == nullptr))
        throw Error("\nThe genotype matrix has no values\n");
    if (static_cast<long long>(m.ids.size()) != m.rows)
        throw Error("\nThe genotype matrix has " + plural(static_cast<std::size_t>(m.rows), "row") +
                    " and " + plural(m.ids.size(), "id") + "\n");
    const bool counts = m.coding == GenotypeCoding::allele_counts;
    if (!counts && m.columns % 2 != 0)
        throw Error("\nThe genotype matrix has " + std::to_string(m.columns) +
                    " columns: with two allele codes per locus it needs an even number (a "
                    "matrix of 0/1/2 allele counts is read with the coding \"counts\")\n");
    const long long loci = counts ? m.columns : m.columns / 2;
    // Half of the int range, because 2 * loci is stored in an int as the count of missing alleles.
    if (loci > std::numeric_limits<int>::max() / 2)
        throw Error("\nThe genotype matrix has too many columns: " + std::to_string(m.columns) +
                    "\n");
    for (std::size_t r = 0; r < m.ids.size(); ++r) {
        if (m.ids[r].empty())
            throw Error("\nGenotype matrix, row " + std::to_string(r + 1) + ": no id\n");
        check_text(m.ids[r], "The id \"" + m.ids[r] + "\" of the genotype matrix");
    }
    // Built even without life-history data, when no lookup follows, since it also refuses an id
    // given twice.
    const std::unordered_map<std::string, long long> row_of = index_ids(m.ids, "genotype matrix");

    GenotypeArrays a;
    a.loci = static_cast<int>(loci);
    if (!m.column_names.empty()) {
        if (static_cast<long long>(m.column_names.size()) != m.columns)
            throw Error("\nThe genotype matrix has " + std::to_string(m.columns) + " columns and " +
                        std::to_string(m.column_names.size()) + " column names\n");
        for (long long l = 0; l < loci; ++l) {
            // With counts, locus 2 is column 2; with allele codes it takes its name from columns 4
            // and 5.
            const std::size_t c = static_cast<std::size_t>(counts ? l : 2 * l);
            a.locus_names.push_back(counts ? m.column_names[c]
                                           : locus_name(m.column_names[c], m.column_names[c + 1]));
        }
    }
    std::vector<long long> rows; // the matrix row of each individual, -1: none
    if (life == nullptr) {
        a.has_sex = a.has_birth = a.has_death = a.has_mother = a.has_father = false;
        a.individuals.reserve(m.ids.size());
        for (std::size_t r = 0; r < m.ids.size(); ++r) {
            Individual ind;
            ind.id = m.ids[r];
            a.individuals.push_back(std::move(ind));
            rows.push_back(static_cast<long long>(r));
        }
    } else {
        LifeIndividuals t = read_life(*life, settings, sink);
        std::vector<std::string> life_ids;
        life_ids.reserve(t.individuals.size());
        for (const Individual& ind : t.individuals) life_ids.push_back(ind.id);
        // Called for its check alone, the index being dropped: two life-history rows with one id
        // would otherwise both take the same matrix row.
        index_ids(life_ids, "life-history data");
        a.has_sex = t.has_sex;
        a.has_birth = t.has_birth;
        a.has_death = t.has_death;
        a.has_mother = t.has_mother;
        a.has_father = t.has_father;
        a.other_column_names = std::move(t.other_names);
        std::vector<char> taken(m.ids.size(), 0);
        std::vector<std::string> without_sample, absent;
        std::size_t without_count = 0, absent_count = 0;
        // Moved only after life_ids was copied from them. The loop below adds one entry to `rows`
        // per individual, in the same order, as `fill` needs.
        a.individuals = std::move(t.individuals);
        for (Individual& ind : a.individuals) {
            const auto it = row_of.find(ind.id);
            const long long r = it == row_of.end() ? -1 : it->second;
            if (r < 0) {
                if (without_count++ < 5) without_sample.push_back(ind.id);
            } else {
                taken[static_cast<std::size_t>(r)] = 1;
            }
            rows.push_back(r);
        }
        // `taken` is tested first, so the counter moves only for matrix rows that no individual
        // claimed.
        for (std::size_t r = 0; r < m.ids.size(); ++r)
            if (taken[r] == 0 && absent_count++ < 5) absent.push_back(m.ids[r]);
        if (absent_count > 0)
            sink.warning("\nRows of the genotype matrix without a row in the life-history data: " +
                         std::to_string(absent_count) + " left out (" +
                         first_names(absent, absent_count) + ")\n");
        if (without_count > 0)
            sink.warning("\nRows of the life-history data without a row in the genotype matrix: " +
                         plural(without_count, "individual") + " with every locus missing (" +
                         first_names(without_sample, without_count) + ")\n");
    }

    const std::optional<long long> code = numeric_missing_code(settings.missing_code);
    const int threads = thread_count(settings.threads);
    // Every genotype made, all missing, on the threads: 100,000 genotypes of
    // 500 SNPs are 400 MB, which take one thread a third of a second to
    // allocate and fill.
    for_blocks(static_cast<long long>(a.individuals.size()), threads, 1024,
               [&](long long begin, long long end) {
                   for (long long k = begin; k < end; ++k) {
                       Individual& ind = a.individuals[static_cast<std::size_t>(k)];
                       // Sets the length from which `fill` takes its width. An individual without
                       // a matrix row is not touched again, so its alleles and its count of
                       // missing ones must already be final here.
                       ind.genotype.assign(2 * static_cast<std::size_t>(loci), -1);
                       ind.missing_alleles = static_cast<int>(2 * loci);
                   }
               });
    // The matrix comes as an untyped pointer, and m.type chooses the type `fill` casts it to. It
    // must be the type in which the values are stored, or they would be misread.
    switch (m.type) {
    case MatrixElement::int8:
        fill<std::int8_t>(m, rows, a.individuals, code, threads, cancel);
        break;
    case MatrixElement::uint8:
        fill<std::uint8_t>(m, rows, a.individuals, code, threads, cancel);
        break;
    case MatrixElement::int16:
        fill<std::int16_t>(m, rows, a.individuals, code, threads, cancel);
        break;
    case MatrixElement::uint16:
        fill<std::uint16_t>(m, rows, a.individuals, code, threads, cancel);
        break;
    case MatrixElement::int32:
        fill<std::int32_t>(m, rows, a.individuals, code, threads, cancel);
        break;
    case MatrixElement::uint32:
        fill<std::uint32_t>(m, rows, a.individuals, code, threads, cancel);
        break;
    case MatrixElement::int64:
        fill<std::int64_t>(m, rows, a.individuals, code, threads, cancel);
        break;
    case MatrixElement::uint64:
        fill<std::uint64_t>(m, rows, a.individuals, code, threads, cancel);
        break;
    case MatrixElement::float32:
        fill<float>(m, rows, a.individuals, code, threads, cancel);
        break;
    case MatrixElement::float64:
        fill<double>(m, rows, a.individuals, code, threads, cancel);
        break;
    }
    return a;
}

} // namespace parentage
