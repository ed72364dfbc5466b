// The records of the files this tool writes for itself and reads back (the
// shards' marks, the journal of a replacement, the simulation's levels, the
// shards' decisions): TAB-separated fields, reals that read back as the
// same double, whole numbers read strictly, texts escaped into one field.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace parentage {

// The fields of a line, split at every TAB.
std::vector<std::string> tab_fields(const std::string& line);

// A real in the form that reads back as the same double ("%.17g").
std::string exact_real(double v);

// Whether `s` is, in full, a real; its value into `v`.
bool read_real(const std::string& s, double& v);

// Whether `s` is, in full, a whole number of digits (a leading '-' too when
// `negative_allowed`) that `T` holds; its value into `v`.
template <typename T> bool read_whole(const std::string& s, T& v, bool negative_allowed = false) {
    const std::size_t sign = negative_allowed && !s.empty() && s[0] == '-' ? 1 : 0;
    if (s.size() == sign || s.find_first_not_of("0123456789", sign) != std::string::npos)
        return false;
    std::istringstream in(s);
    return static_cast<bool>(in >> v);
}

// A text as one field: backslash, TAB, LF and CR escaped; and back.
std::string escaped_field(const std::string& text);
std::string unescaped_field(const std::string& field);

} // namespace parentage
