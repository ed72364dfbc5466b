/*
 * Splits and rebuilds the TAB-separated records, with escaping that keeps a text holding TABs or
 * line ends within one field. A record is split first and its text fields unescaped afterwards;
 * the other order would split at TABs that belong to a text.
 */
#include "common/record_fields.h"

#include <cstdio>
#include <cstdlib>

namespace parentage {

std::vector<std::string> tab_fields(const std::string& line) {
    std::vector<std::string> c;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', begin);
        // On the last field tab is npos, and substr clamps the length to the end of the line. An
        // empty line gives one empty field.
        c.push_back(line.substr(begin, tab - begin));
        if (tab == std::string::npos) return c;
        begin = tab + 1;
    }
}

std::string exact_real(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

bool read_real(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    // Refuses trailing characters, as in "1.5x"; v is overwritten even then.
    return end == s.c_str() + s.size();
}

std::string escaped_field(const std::string& text) {
    std::string e;
    e.reserve(text.size());
    for (const char c : text) switch (c) {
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

std::string unescaped_field(const std::string& field) {
    std::string t;
    t.reserve(field.size());
    for (std::size_t k = 0; k < field.size(); ++k) {
        // A backslash that ends the field has nothing to escape and is kept as it is.
        if (field[k] != '\\' || k + 1 == field.size()) {
            t += field[k];
            continue;
        }
        const char c = field[++k];
        t += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return t;
}

} // namespace parentage
