// The input table opened for reading. The survey reads the table, then the
// loader reads it again: a regular file is read from disk each time, while a
// pipe or FIFO (a shell's <(zcat table.gz), #input=/dev/stdin) is read whole
// the first time and every later opening reads that copy.
#pragma once

#include <istream>
#include <memory>
#include <streambuf>
#include <string>

namespace parentage {

class InputText {
  public:
    // A folder, or a file that cannot be opened, gives an input that is not
    // open (the caller says so); a device is refused (`arret`), as is a read
    // error while a pipe is copied. Later read errors throw `arret` too,
    // naming the file and the system's reason.
    explicit InputText(const std::string& name);
    ~InputText();
    InputText(const InputText&) = delete;
    InputText& operator=(const InputText&) = delete;

    bool is_open() const { return buffer_ != nullptr; }
    std::istream& stream() { return streams_; }

    class Buffer;

  private:
    std::unique_ptr<Buffer> buffer_;
    std::istream streams_{nullptr};
};

// The copy of every pipe read so far is dropped (once the table is loaded).
void forget_copies();

// From now on the input `nom` reads as `contenu`, with no file involved
// (for the fuzz targets, which must not touch the disk).
void input_in_memory(const std::string& name, std::string contents);

} // namespace parentage
