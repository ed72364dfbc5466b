/*
 * Saves a shard's decisions as tab-separated records and reads them back for the merge. The first
 * field of a line names its kind, and the reader checks the kind together with the number of
 * fields, so write_decisions and read_decisions have to change in step. Free text passes through
 * escaped_field and unescaped_field so that it stays within one field. The closing `completed`
 * line is what tells a whole file from one that was cut short.
 */
#include "output/decisions_file.h"

#include <fstream>
#include <ostream>
#include <sstream>

#include "common/record_fields.h"

namespace parentage {

namespace {

// read_decisions refuses a file with another number, so a change in the layout of the records
// calls for a new one.
constexpr int decisions_format = 1;

// Takes exactly one digit from 0 to 2, the integer form write_decisions gives a Confidence, and
// leaves `c` alone otherwise. The enumerators have to keep their values for older files to read
// the same.
bool level(const std::string& s, Confidence& c) {
    if (s != "0" && s != "1" && s != "2") return false;
    c = static_cast<Confidence>(s[0] - '0');
    return true;
}

} // namespace

void write_decisions(std::ostream& os, const ShardDecisions& d) {
    os << "parentage\t" << d.version << "\nformat\t" << decisions_format << "\npopulation\t"
       << d.nb[0] << '\t' << d.nb[1] << '\t' << d.nb[2] << "\nloops\t" << d.loops_dropped << '\n';
    std::string t;
    // ids and offspring run in parallel, so ids needs an entry for each offspring.
    for (std::size_t k = 0; k < d.offspring.size(); ++k) {
        const DecidedOffspring& o = d.offspring[k];
        const ParentLinks& l = o.links;
        // Twelve fields with the key. The reader picks them by position, with the identifier third
        // and the probability last.
        t += "offspring\t" + std::to_string(l.offspring) + '\t' + escaped_field(d.ids[k]) + '\t' +
             std::to_string(l.mother) + '\t' + std::to_string(l.father) + '\t' +
             std::to_string(static_cast<int>(l.mother_level)) + '\t' +
             std::to_string(static_cast<int>(l.father_level)) + '\t' +
             std::to_string(static_cast<int>(o.level)) + '\t' + std::to_string(l.declared_mother) +
             '\t' + std::to_string(l.declared_father) + '\t' + (o.pair_made ? "1" : "0") + '\t' +
             exact_real(o.pair_p) + '\n';
        if (t.size() >= (std::size_t{1} << 20)) {
            os << t;
            t.clear();
        }
    }
    os << t;
    std::istringstream rows(d.first_rows);
    // A row contains tabs of its own, so it is escaped as a whole to remain the single field the
    // reader expects. `lines` is not written, since the reader counts these records again.
    for (std::string row; std::getline(rows, row);) os << "row\t" << escaped_field(row) << '\n';
    // Written apart from the loci themselves, so that a summary with no loci can be told from
    // having no summary.
    if (d.has_loci) os << "loci\n";
    for (const LocusSummary& x : d.loci) {
        os << "locus\t" << escaped_field(x.name) << '\t' << x.typed_count << '\t' << x.alleles;
        for (const double v : {x.ho, x.he, x.pic, x.ne1, x.ne2, x.nepp, x.null_frequency, x.hwe_p})
            os << '\t' << exact_real(v);
        os << '\n';
    }
    for (const DroppedIndividual& x : d.dropped)
        os << "dropped\t" << escaped_field(x.id) << '\t' << x.missing_alleles << '\n';
    for (const auto& [warning, text] : d.messages)
        os << "message\t" << (warning ? "warning" : "note") << '\t' << escaped_field(text) << '\n';
    os << "completed\n";
}

// Stops at the first line it cannot take and names it. `d` is cleared once the file is open and
// filled along the way, so after a failure it may hold part of the data and should not be used.
std::string read_decisions(const std::string& name, ShardDecisions& d) {
    std::ifstream f(name, std::ios::binary);
    if (!f.is_open()) return name + " cannot be read";
    d = ShardDecisions{};
    bool complete = false, format = false;
    long long line_number = 0;
    for (std::string line; std::getline(f, line);) {
        ++line_number;
        const std::vector<std::string> c = tab_fields(line);
        const std::string& key = c[0];
        bool parsed = false;
        // Nothing may follow `completed`: here `parsed` stays false, so any further line, even an
        // empty one, makes the file unreadable.
        if (complete) {
        } else if (key == "parentage" && c.size() == 2) {
            d.version = c[1];
            parsed = true;
        } else if (key == "format" && c.size() == 2) {
            int v = 0;
            // `format` becomes true only for the version this code writes, and the check after the
            // loop needs it, so a file without the line is refused as well.
            parsed = format = read_whole(c[1], v, true) && v == decisions_format;
        } else if (key == "population" && c.size() == 4) {
            parsed = read_whole(c[1], d.nb[0], true) && read_whole(c[2], d.nb[1], true) &&
                     read_whole(c[3], d.nb[2], true);
        } else if (key == "loops" && c.size() == 2) {
            parsed = read_whole(c[1], d.loops_dropped, true);
        } else if (key == "offspring" && c.size() == 12) {
            DecidedOffspring o;
            ParentLinks& l = o.links;
            // c[2] is skipped here because the identifier needs no parsing; it is taken below, in
            // step with the offspring.
            parsed = read_whole(c[1], l.offspring, true) && read_whole(c[3], l.mother, true) &&
                     read_whole(c[4], l.father, true) && level(c[5], l.mother_level) &&
                     level(c[6], l.father_level) && level(c[7], o.level) &&
                     read_whole(c[8], l.declared_mother, true) &&
                     read_whole(c[9], l.declared_father, true) && (c[10] == "0" || c[10] == "1") &&
                     read_real(c[11], o.pair_p);
            o.pair_made = c[10] == "1";
            d.ids.push_back(unescaped_field(c[2]));
            // Added even when a field failed to parse, which does no harm as the function then
            // returns an error for this line.
            d.offspring.push_back(o);
        } else if (key == "row" && c.size() == 2) {
            // getline removed the newline on writing, so it is put back to make whole rows again.
            d.first_rows += unescaped_field(c[1]) + '\n';
            ++d.lines;
            parsed = true;
        } else if (key == "loci" && c.size() == 1) {
            parsed = d.has_loci = true;
        } else if (key == "locus" && c.size() == 12) {
            LocusSummary x;
            x.name = unescaped_field(c[1]);
            parsed = read_whole(c[2], x.typed_count, true) && read_whole(c[3], x.alleles, true) &&
                     read_real(c[4], x.ho) && read_real(c[5], x.he) && read_real(c[6], x.pic) &&
                     read_real(c[7], x.ne1) && read_real(c[8], x.ne2) && read_real(c[9], x.nepp) &&
                     read_real(c[10], x.null_frequency) && read_real(c[11], x.hwe_p);
            d.loci.push_back(x);
        } else if (key == "dropped" && c.size() == 3) {
            DroppedIndividual x{unescaped_field(c[1]), 0};
            parsed = read_whole(c[2], x.missing_alleles, true);
            d.dropped.push_back(x);
        } else if (key == "message" && c.size() == 3 && (c[1] == "warning" || c[1] == "note")) {
            d.messages.emplace_back(c[1] == "warning", unescaped_field(c[2]));
            parsed = true;
        } else if (key == "completed" && c.size() == 1) {
            parsed = complete = true;
        }
        if (!parsed) return name + " cannot be read (line " + std::to_string(line_number) + ")";
    }
    // The other kinds of record may be absent without an error; these two may not.
    if (!format || !complete) return name + " is not complete";
    return "";
}

} // namespace parentage
