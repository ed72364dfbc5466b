#include "output/levels_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>

namespace parentage {

namespace {

constexpr int levels_format = 1;
constexpr const char* role_names[3] = {"mother", "father", "pair"};

// A real that reads back as the same double.
std::string exact(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

bool real(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size();
}

template <typename T> bool whole(const std::string& s, T& v) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
    std::istringstream in(s);
    return static_cast<bool>(in >> v);
}

int role_of(const std::string& s) {
    for (int r = 0; r < 3; ++r)
        if (s == role_names[r]) return r;
    return -1;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> c;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', begin);
        c.push_back(line.substr(begin, tab - begin));
        if (tab == std::string::npos) return c;
        begin = tab + 1;
    }
}

} // namespace

void write_levels(std::ostream& os, const LevelsRecord& r) {
    const Simulation& s = r.simulation;
    os << "parentage\t" << r.version << "\nformat\t" << levels_format << "\nsimulated\t"
       << s.simulated_count << "\nmissing_rate\t" << exact(s.missing_rate) << "\nshares\t"
       << exact(s.mother_share) << '\t' << exact(s.father_share) << '\t' << s.estimated_on << '\n';
    os << "p_thresholds";
    for (const double v : s.p_thresholds) os << '\t' << exact(v);
    os << "\nllr_thresholds";
    for (const double v : s.llr_thresholds) os << '\t' << exact(v);
    os << '\n';
    for (std::size_t role = 0; role < 3; ++role) {
        os << "decided\t" << role_names[role] << '\t' << s.decided[role] << '\n';
        const Levels& l = s.levels[role];
        for (const auto& [name, level] : {std::pair{"strict", &l.strict}, {"relaxed", &l.relaxed}})
            os << "level\t" << role_names[role] << '\t' << name << '\t' << (level->defined ? 1 : 0)
               << '\t' << exact(level->p) << '\t' << exact(level->llr) << '\t' << exact(level->fdr)
               << '\n';
        for (const SimulatedThreshold& g : s.grids[role])
            os << "grid\t" << role_names[role] << '\t' << exact(g.p) << '\t' << exact(g.llr) << '\t'
               << g.assigned << '\t' << g.false_count << '\n';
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
        const std::vector<std::string> c = fields(line);
        const std::string& key = c[0];
        const int role = c.size() > 1 ? role_of(c[1]) : -1;
        bool parsed = false;
        if (complete) {
        } else if (key == "parentage" && c.size() == 2) {
            r.version = c[1];
            parsed = true;
        } else if (key == "format" && c.size() == 2) {
            int v = 0;
            parsed = format = whole(c[1], v) && v == levels_format;
        } else if (key == "simulated" && c.size() == 2) {
            parsed = whole(c[1], s.simulated_count);
        } else if (key == "missing_rate" && c.size() == 2) {
            parsed = real(c[1], s.missing_rate);
        } else if (key == "shares" && c.size() == 4) {
            parsed = real(c[1], s.mother_share) && real(c[2], s.father_share) &&
                     whole(c[3], s.estimated_on);
        } else if ((key == "p_thresholds" || key == "llr_thresholds") && !c.empty()) {
            std::vector<double>& t = key == "p_thresholds" ? s.p_thresholds : s.llr_thresholds;
            parsed = true;
            for (std::size_t k = 1; k < c.size() && parsed; ++k) {
                double v = 0;
                parsed = real(c[k], v);
                t.push_back(v);
            }
        } else if (key == "decided" && c.size() == 3 && role >= 0) {
            parsed = whole(c[2], s.decided[static_cast<std::size_t>(role)]);
        } else if (key == "level" && c.size() == 7 && role >= 0 &&
                   (c[2] == "strict" || c[2] == "relaxed") && (c[3] == "0" || c[3] == "1")) {
            Levels& l = s.levels[static_cast<std::size_t>(role)];
            Level& level = c[2] == "strict" ? l.strict : l.relaxed;
            level.defined = c[3] == "1";
            parsed = real(c[4], level.p) && real(c[5], level.llr) && real(c[6], level.fdr);
        } else if (key == "grid" && c.size() == 6 && role >= 0) {
            SimulatedThreshold g{0, 0};
            parsed = real(c[2], g.p) && real(c[3], g.llr) && whole(c[4], g.assigned) &&
                     whole(c[5], g.false_count);
            s.grids[static_cast<std::size_t>(role)].push_back(g);
        } else if (key == "setting" && c.size() == 3) {
            r.settings.emplace_back(c[1], c[2]);
            parsed = true;
        } else if (key == "input" && (c.size() == 5 || (c.size() == 4 && c[3] == "absent"))) {
            ShardMark::InputEntry i{c[1], c[2], c.size() == 5, 0, ""};
            parsed = c.size() == 4 || whole(c[3], i.size);
            if (c.size() == 5) i.digest = c[4];
            r.inputs.push_back(i);
        } else if (key == "thresholds" && c.size() == 3) {
            parsed = whole(c[1], r.thresholds_size);
            r.thresholds_digest = c[2];
        } else if (key == "completed" && c.size() == 1) {
            parsed = complete = true;
        }
        if (!parsed) return name + " cannot be read (line " + std::to_string(line_number) + ")";
    }
    if (!format || !complete) return name + " is not complete";
    return "";
}

} // namespace parentage
