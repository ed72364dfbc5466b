/*
 * Saves the outcome of a simulation as tab-separated text and restores it from that text. A line
 * is a keyword followed by its fields: write_levels emits the lines, and read_levels chooses a
 * branch by keyword and number of fields, so the two functions have to change together, and
 * levels_format with them. Reals go out through exact_real and come back through read_real. The
 * closing line "completed" shows that the file was written to its end, and the reader refuses a
 * file without it.
 */
#include "output/levels_file.h"

#include <fstream>
#include <ostream>

#include "common/record_fields.h"

namespace parentage {

namespace {

constexpr int levels_format = 1;
constexpr const char* role_names[3] = {"mother", "father", "pair"};

// The position in role_names is also the index into the decided counts, levels and grids of the
// simulation: "father" gives 1. An unknown word gives -1, which the branches that need a role
// refuse.
int role_of(const std::string& s) {
    for (int r = 0; r < 3; ++r)
        if (s == role_names[r]) return r;
    return -1;
}

} // namespace

void write_levels(std::ostream& os, const LevelsRecord& r) {
    const Simulation& s = r.simulation;
    os << "parentage\t" << r.version << "\nformat\t" << levels_format << "\nsimulated\t"
       << s.simulated_count << "\nmissing_rate\t" << exact_real(s.missing_rate) << "\nshares\t"
       << exact_real(s.mother_share) << '\t' << exact_real(s.father_share) << '\t' << s.estimated_on
       << '\n';
    os << "p_thresholds";
    for (const double v : s.p_thresholds) os << '\t' << exact_real(v);
    os << "\nllr_thresholds";
    for (const double v : s.llr_thresholds) os << '\t' << exact_real(v);
    os << '\n';
    for (std::size_t role = 0; role < 3; ++role) {
        os << "decided\t" << role_names[role] << '\t' << s.decided[role] << '\n';
        const Levels& l = s.levels[role];
        // A level that is not defined is written too, with the flag 0 before its numbers, so the
        // line has seven fields either way and the reader needs one form only.
        for (const auto& [name, level] : {std::pair{"strict", &l.strict}, {"relaxed", &l.relaxed}})
            os << "level\t" << role_names[role] << '\t' << name << '\t' << (level->defined ? 1 : 0)
               << '\t' << exact_real(level->p) << '\t' << exact_real(level->llr) << '\t'
               << exact_real(level->fdr) << '\n';
        for (const SimulatedThreshold& g : s.grids[role])
            os << "grid\t" << role_names[role] << '\t' << exact_real(g.p) << '\t'
               << exact_real(g.llr) << '\t' << g.assigned << '\t' << g.false_count << '\n';
    }
    for (const auto& [key, value] : r.settings) os << "setting\t" << key << '\t' << value << '\n';
    for (const ShardMark::InputEntry& i : r.inputs)
        os << "input\t" << i.what << '\t' << i.name << '\t'
           << (i.exists ? std::to_string(i.size) + "\t" + i.digest : std::string("absent")) << '\n';
    os << "thresholds\t" << r.thresholds_size << '\t' << r.thresholds_digest << "\ncompleted\n";
}

std::string read_levels(const std::string& name, LevelsRecord& r) {
    std::ifstream f(name, std::ios::binary);
    if (!f.is_open()) return name + " cannot be read";
    r = LevelsRecord{};
    Simulation& s = r.simulation;
    bool complete = false, format = false;
    long long line_number = 0;
    for (std::string line; std::getline(f, line);) {
        ++line_number;
        const std::vector<std::string> c = tab_fields(line);
        const std::string& key = c[0];
        // Looked up before the keyword is known, so it is -1 on lines whose second field is no
        // role, such as the number of a format line; only the decided, level and grid branches use
        // it.
        const int role = c.size() > 1 ? role_of(c[1]) : -1;
        bool parsed = false;
        // The empty branch leaves `parsed` false, so a line after "completed" makes the file
        // unusable.
        if (complete) {
        } else if (key == "parentage" && c.size() == 2) {
            r.version = c[1];
            parsed = true;
        } else if (key == "format" && c.size() == 2) {
            int v = 0;
            // Any number but levels_format leaves both flags false, so a file of another format is
            // refused at this line, before the lines after it are interpreted.
            parsed = format = read_whole(c[1], v) && v == levels_format;
        } else if (key == "simulated" && c.size() == 2) {
            parsed = read_whole(c[1], s.simulated_count);
        } else if (key == "missing_rate" && c.size() == 2) {
            parsed = read_real(c[1], s.missing_rate);
        } else if (key == "shares" && c.size() == 4) {
            parsed = read_real(c[1], s.mother_share) && read_real(c[2], s.father_share) &&
                     read_whole(c[3], s.estimated_on);
        } else if ((key == "p_thresholds" || key == "llr_thresholds") && !c.empty()) {
            std::vector<double>& t = key == "p_thresholds" ? s.p_thresholds : s.llr_thresholds;
            parsed = true;
            for (std::size_t k = 1; k < c.size() && parsed; ++k) {
                double v = 0;
                parsed = read_real(c[k], v);
                t.push_back(v);
            }
        } else if (key == "decided" && c.size() == 3 && role >= 0) {
            parsed = read_whole(c[2], s.decided[static_cast<std::size_t>(role)]);
        } else if (key == "level" && c.size() == 7 && role >= 0 &&
                   (c[2] == "strict" || c[2] == "relaxed") && (c[3] == "0" || c[3] == "1")) {
            Levels& l = s.levels[static_cast<std::size_t>(role)];
            Level& level = c[2] == "strict" ? l.strict : l.relaxed;
            level.defined = c[3] == "1";
            parsed = read_real(c[4], level.p) && read_real(c[5], level.llr) &&
                     read_real(c[6], level.fdr);
        } else if (key == "grid" && c.size() == 6 && role >= 0) {
            SimulatedThreshold g{0, 0};
            parsed = read_real(c[2], g.p) && read_real(c[3], g.llr) &&
                     read_whole(c[4], g.assigned) && read_whole(c[5], g.false_count);
            s.grids[static_cast<std::size_t>(role)].push_back(g);
        } else if (key == "setting" && c.size() == 3) {
            r.settings.emplace_back(c[1], c[2]);
            parsed = true;
        } else if (key == "input" && (c.size() == 5 || (c.size() == 4 && c[3] == "absent"))) {
            // A present input has five fields. An absent one has four, with the word "absent"
            // where the size would be and no digest, so there is no number to parse.
            ShardMark::InputEntry i{c[1], c[2], c.size() == 5, 0, ""};
            parsed = c.size() == 4 || read_whole(c[3], i.size);
            if (c.size() == 5) i.digest = c[4];
            r.inputs.push_back(i);
        } else if (key == "thresholds" && c.size() == 3) {
            parsed = read_whole(c[1], r.thresholds_size);
            r.thresholds_digest = c[2];
        } else if (key == "completed" && c.size() == 1) {
            parsed = complete = true;
        }
        if (!parsed) return name + " cannot be read (line " + std::to_string(line_number) + ")";
    }
    // Catches a file cut off at a line end, in which each remaining line could still be read.
    if (!format || !complete) return name + " is not complete";
    return "";
}

} // namespace parentage
