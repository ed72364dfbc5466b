// Messages of a run on standard error. Warnings are counted, so that the end
// of a run can say how many there were; the text of each is written as given
// (line ends included), flushed at once so that it keeps its place beside the
// console lines.
#pragma once

#include <string>

namespace parentage {

// Writes one warning (a problem the run went on with) and counts it.
void warn(const std::string& text);
// Writes a message that is not a warning (a note, or the reason a run stops).
void tell(const std::string& text);
// The warnings written so far in this process.
long long warning_count();
// Draws the one line that tells how far a run has got, in place of the
// previous one (carriage return, the text, erase to the end of the line):
// for a terminal only. Any other message first erases it; the next call
// draws it again. An empty text erases it.
void draw_status(const std::string& line);

// "texte: reason", with the system's reason for the error number `err`.
std::string with_reason(const std::string& text, int err);

} // namespace parentage
