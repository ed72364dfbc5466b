#include "output/decisions_file.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>

namespace parentage {

namespace {

constexpr int decisions_format = 1;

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
    const std::size_t sign = !s.empty() && s[0] == '-' ? 1 : 0;
    if (s.size() == sign || s.find_first_not_of("0123456789", sign) != std::string::npos)
        return false;
    std::istringstream in(s);
    return static_cast<bool>(in >> v);
}

// A text as one field: no TAB, line end or backslash left in it.
std::string escaped(const std::string& t) {
    std::string e;
    e.reserve(t.size());
    for (const char c : t) switch (c) {
        case '\\':
            e += "\\\\";
            break;
        case '\t':
            e += "\\t";
            break;
        case '\n':
            e += "\\n";
            break;
        case '\r':
            e += "\\r";
            break;
        default:
            e += c;
        }
    return e;
}

std::string unescaped(const std::string& e) {
    std::string t;
    t.reserve(e.size());
    for (std::size_t k = 0; k < e.size(); ++k) {
        if (e[k] != '\\' || k + 1 == e.size()) {
            t += e[k];
            continue;
        }
        const char c = e[++k];
        t += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return t;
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
    for (std::size_t k = 0; k < d.offspring.size(); ++k) {
        const DecidedOffspring& o = d.offspring[k];
        const ParentLinks& l = o.links;
        t += "offspring\t" + std::to_string(l.offspring) + '\t' + escaped(d.ids[k]) + '\t' +
             std::to_string(l.mother) + '\t' + std::to_string(l.father) + '\t' +
             std::to_string(static_cast<int>(l.mother_level)) + '\t' +
             std::to_string(static_cast<int>(l.father_level)) + '\t' +
             std::to_string(static_cast<int>(o.level)) + '\t' + std::to_string(l.declared_mother) +
             '\t' + std::to_string(l.declared_father) + '\t' + (o.pair_made ? "1" : "0") + '\t' +
             exact(o.pair_p) + '\n';
        if (t.size() >= (std::size_t{1} << 20)) {
            os << t;
            t.clear();
        }
    }
    os << t;
    std::istringstream rows(d.first_rows);
    for (std::string row; std::getline(rows, row);) os << "row\t" << escaped(row) << '\n';
    if (d.has_loci) os << "loci\n";
    for (const LocusSummary& x : d.loci) {
        os << "locus\t" << escaped(x.name) << '\t' << x.typed_count << '\t' << x.alleles;
        for (const double v : {x.ho, x.he, x.pic, x.ne1, x.ne2, x.nepp, x.null_frequency, x.hwe_p})
            os << '\t' << exact(v);
        os << '\n';
    }
    for (const DroppedIndividual& x : d.dropped)
        os << "dropped\t" << escaped(x.id) << '\t' << x.missing_alleles << '\n';
    for (const auto& [warning, text] : d.messages)
        os << "message\t" << (warning ? "warning" : "note") << '\t' << escaped(text) << '\n';
    os << "completed\n";
}

std::string read_decisions(const std::string& name, ShardDecisions& d) {
    std::ifstream f(name, std::ios::binary);
    if (!f.is_open()) return name + " cannot be read";
    d = ShardDecisions{};
    bool complete = false, format = false;
    long long line_number = 0;
    for (std::string line; std::getline(f, line);) {
        ++line_number;
        const std::vector<std::string> c = fields(line);
        const std::string& key = c[0];
        bool parsed = false;
        if (complete) {
        } else if (key == "parentage" && c.size() == 2) {
            d.version = c[1];
            parsed = true;
        } else if (key == "format" && c.size() == 2) {
            int v = 0;
            parsed = format = whole(c[1], v) && v == decisions_format;
        } else if (key == "population" && c.size() == 4) {
            parsed = whole(c[1], d.nb[0]) && whole(c[2], d.nb[1]) && whole(c[3], d.nb[2]);
        } else if (key == "loops" && c.size() == 2) {
            parsed = whole(c[1], d.loops_dropped);
        } else if (key == "offspring" && c.size() == 12) {
            DecidedOffspring o;
            ParentLinks& l = o.links;
            parsed = whole(c[1], l.offspring) && whole(c[3], l.mother) && whole(c[4], l.father) &&
                     level(c[5], l.mother_level) && level(c[6], l.father_level) &&
                     level(c[7], o.level) && whole(c[8], l.declared_mother) &&
                     whole(c[9], l.declared_father) && (c[10] == "0" || c[10] == "1") &&
                     real(c[11], o.pair_p);
            o.pair_made = c[10] == "1";
            d.ids.push_back(unescaped(c[2]));
            d.offspring.push_back(o);
        } else if (key == "row" && c.size() == 2) {
            d.first_rows += unescaped(c[1]) + '\n';
            ++d.lines;
            parsed = true;
        } else if (key == "loci" && c.size() == 1) {
            parsed = d.has_loci = true;
        } else if (key == "locus" && c.size() == 12) {
            LocusSummary x;
            x.name = unescaped(c[1]);
            parsed = whole(c[2], x.typed_count) && whole(c[3], x.alleles) && real(c[4], x.ho) &&
                     real(c[5], x.he) && real(c[6], x.pic) && real(c[7], x.ne1) &&
                     real(c[8], x.ne2) && real(c[9], x.nepp) && real(c[10], x.null_frequency) &&
                     real(c[11], x.hwe_p);
            d.loci.push_back(x);
        } else if (key == "dropped" && c.size() == 3) {
            DroppedIndividual x{unescaped(c[1]), 0};
            parsed = whole(c[2], x.missing_alleles);
            d.dropped.push_back(x);
        } else if (key == "message" && c.size() == 3 && (c[1] == "warning" || c[1] == "note")) {
            d.messages.emplace_back(c[1] == "warning", unescaped(c[2]));
            parsed = true;
        } else if (key == "completed" && c.size() == 1) {
            parsed = complete = true;
        }
        if (!parsed) return name + " cannot be read (line " + std::to_string(line_number) + ")";
    }
    if (!format || !complete) return name + " is not complete";
    return "";
}

} // namespace parentage
