/*
 * Reads fields straight from a stream buffer, character by character, with one core, read_field,
 * behind both the parameter-file and the table readers. Since the buffer is used directly, the
 * stream's own eof and fail flags stay unset, and the end shows only in the returned FieldEnd. The
 * checks made at the start of a text rewind it, so they need a stream that can seek.
 */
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

std::string text_form_problem(std::streambuf& sb, const std::string& name, char separator) {
    const int a = sb.sbumpc();
    const int b = sb.sgetc();
    std::string problem;
    // Plain ASCII letters in UTF-16 have a zero byte beside them: "id" starts with 'i', 0 or with
    // 0, 'i', so exactly one of the first two bytes is zero. With NUL as the separator that
    // pattern is legitimate and only the byte-order mark counts.
    if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF) ||
        (separator != '\0' && a != end_of_stream && b != end_of_stream && (a == 0) != (b == 0)))
        problem =
            name + " is UTF-16 text" +
            (a == 0xFF || a == 0xFE ? std::string(" (it starts with a UTF-16 byte-order mark)")
                                    : std::string()) +
            ", which is not read. The run stops: save it as UTF-8 or plain text (iconv -f "
            "UTF-16 -t UTF-8 " +
            name + " > table.txt)";
    else
        for (int c = a; c != end_of_stream && c != '\n'; c = sb.sbumpc())
            if (c == '\r' && sb.sgetc() != '\n' && sb.sgetc() != end_of_stream) {
                problem = name + ": its lines end with a carriage return alone (as old Mac " +
                          "programs write them), which is no line end here. The run stops: " +
                          "convert the line ends (tr '\\r' '\\n' < " + name +
                          " > table.txt) or save it with Windows or Unix line ends";
                break;
            }
    sb.pubseekpos(0);
    return problem.empty() ? problem : "\n" + problem + "\n";
}

void skip_line(std::streambuf& sb) {
    int c;
    do c = sb.sbumpc();
    while (c != '\n' && c != end_of_stream);
}

FieldEnd read_field(std::streambuf& sb, char separator, std::size_t max_size, bool blank_ends,
                    std::string& field) {
    field.clear();
    // Made unsigned because the buffer gives bytes as 0 to 255; a negative char would never match.
    const int s = static_cast<unsigned char>(separator);
    int c = next_char(sb);
    while (c == ' ') c = next_char(sb);
    while (c != '\n' && c != end_of_stream && c != s && !(blank_ends && c == ' ')) {
        // The rest of a field that is too long is skipped below, so the next call still starts on
        // the next field.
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
    // Cleared first, so that an errno left by an earlier call is not given as the reason.
    errno = 0;
    file.open(name, std::ios::binary);
    if (file.is_open()) return std::string();
    const int e = errno;
    return e != 0 ? std::generic_category().message(e) : "cannot be read";
}

std::string closed_reason(const std::string& name) {
    std::ifstream file;
    const std::string reason = open_for_reading(file, name);
    // The file is opened again only to learn the reason; if it now opens, a general phrase is
    // given.
    return reason.empty() ? "cannot be read" : reason;
}

} // namespace parentage
