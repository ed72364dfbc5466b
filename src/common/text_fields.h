// Reading text a field at a time, as the parameter file and the input table
// are read: the field readers shared by the settings, the table survey and
// the row reader.
#pragma once

#include <cstddef>
#include <fstream>
#include <istream>
#include <streambuf>
#include <string>

namespace parentage {

inline constexpr int end_of_stream = std::char_traits<char>::eof();

// A field longer than its limit is cut; `no_limit` keeps it whole.
inline constexpr std::size_t no_limit = static_cast<std::size_t>(-1);

// How a field ended: at the separator, at a line end (consumed; a CR right
// before it belongs to it) or at the end of the stream.
enum class FieldEnd { separator, line, end_of_file };

// One character, with a CR right before a line end (or the end of the
// stream) read as part of that line end.
inline int next_char(std::streambuf& sb) {
    const int c = sb.sbumpc();
    if (c == '\r') {
        const int d = sb.sgetc();
        if (d == '\n') return sb.sbumpc();
        if (d == end_of_stream) return '\n';
    }
    return c;
}

// Reads one field into `field`, at most `max_size` characters of it.
// Leading blanks are skipped; with `blank_ends` a blank also ends the field
// (what follows it up to the separator or line end is discarded).
FieldEnd read_field(std::streambuf& sb, char separator, std::size_t max_size, bool blank_ends,
                    std::string& field);

// Reads and discards up to and including the next line end.
void skip_line(std::streambuf& sb);
// Passes over a UTF-8 byte-order mark at the start of a stream, if there is
// one (the stream is at its start).
void skip_bom(std::streambuf& sb);

// Why the text `name`, at its start in `sb`, cannot be read as lines of
// text: UTF-16 (a byte-order mark FF FE or FE FF, or a NUL beside the first
// character when NUL is not the separator), or lines that end with a
// carriage return alone (the first line holds a CR followed by something
// else than a line feed). Empty when it can; `sb` is put back at its start.
std::string text_form_problem(std::streambuf& sb, const std::string& name, char separator);

// The parameter-file reader: a blank ends the field.
std::string read_word(std::istream& file, char separator, std::size_t max_size);
// The input-table reader: blanks inside a field belong to it.
std::string read_table_field(std::istream& file, char separator, std::size_t max_size);

// Opens a file to read; on failure, the system's reason (a folder is no file
// to read, though the system would open it), else "".
std::string open_for_reading(std::ifstream& file, const std::string& name);
// Why the input `name` could not be opened, in the system's words.
std::string closed_reason(const std::string& name);

} // namespace parentage
