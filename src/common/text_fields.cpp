#include "common/text_fields.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace parentage {

void skip_bom(std::streambuf& sb) {
    if (sb.sgetc() != 0xEF) return;
    char bom[3];
    if (sb.sgetn(bom, 3) == 3 && bom[1] == '\xBB' && bom[2] == '\xBF') return;
    sb.pubseekpos(0);
}

void skip_line(std::streambuf& sb) {
    int c;
    do c = sb.sbumpc();
    while (c != '\n' && c != end_of_stream);
}

FieldEnd read_field(std::streambuf& sb, char separator, std::size_t max_size, bool blank_ends,
                    std::string& field) {
    field.clear();
    const int s = static_cast<unsigned char>(separator);
    int c = next_char(sb);
    while (c == ' ') c = next_char(sb);
    while (c != '\n' && c != end_of_stream && c != s && !(blank_ends && c == ' ')) {
        if (field.size() >= max_size) break;
        field.push_back(static_cast<char>(c));
        c = next_char(sb);
    }
    while (c != s && c != '\n' && c != end_of_stream) c = next_char(sb);
    if (c == '\n') return FieldEnd::line;
    if (c == end_of_stream) return FieldEnd::end_of_file;
    return FieldEnd::separator;
}

std::string read_word(std::istream& file, char separator, std::size_t max_size) {
    std::string field;
    read_field(*file.rdbuf(), separator, max_size, true, field);
    return field;
}

std::string read_table_field(std::istream& file, char separator, std::size_t max_size) {
    std::string field;
    read_field(*file.rdbuf(), separator, max_size, false, field);
    return field;
}

std::string open_for_reading(std::ifstream& file, const std::string& name) {
    std::error_code ec;
    if (std::filesystem::is_directory(name, ec)) return std::generic_category().message(EISDIR);
    errno = 0;
    file.open(name, std::ios::binary);
    if (file.is_open()) return std::string();
    const int e = errno;
    return e != 0 ? std::generic_category().message(e) : "cannot be read";
}

std::string closed_reason(const std::string& name) {
    std::ifstream file;
    const std::string reason = open_for_reading(file, name);
    return reason.empty() ? "cannot be read" : reason;
}

} // namespace parentage
