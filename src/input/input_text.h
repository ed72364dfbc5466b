// The input table opened for reading. The survey reads the table, then the
// loader reads it again: a regular file is read from disk each time, while a
// pipe or FIFO (a shell's <(zcat table.gz), #input=/dev/stdin) is read whole
// the first time and every later opening reads that copy.
#pragma once

#include <cstdint>
#include <istream>
#include <list>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <utility>

namespace parentage {

// The copies of the pipes a run has read, by the name they were opened
// under, kept until the run drops them (once the table is loaded); and the
// inputs given in memory. One per run.
class InputCopies {
  public:
    // From now on the input `name` reads as `contents`, with no file
    // involved (for the fuzz targets, which must not touch the disk).
    void put(const std::string& name, std::string contents);
    // The copy of `name`, or nullptr.
    const std::string* find(const std::string& name) const;
    // Keeps the whole content of the pipe `name`; the copy stays where it is
    // while the others are added.
    const std::string& keep(const std::string& name, std::string contents);
    // The copy of every pipe read so far is dropped.
    void forget() { copies_.clear(); }

  private:
    std::list<std::pair<std::string, std::string>> copies_;
};

class InputText {
  public:
    // A folder, or a file that cannot be opened, gives an input that is not
    // open (the caller says so); a device is refused (`Error`), as is a read
    // error while a pipe is copied. Later read errors throw `Error` too,
    // naming the file and the system's reason. A pipe is copied into
    // `copies`, and a name found there reads from its copy.
    InputText(const std::string& name, InputCopies& copies);
    ~InputText();
    InputText(const InputText&) = delete;
    InputText& operator=(const InputText&) = delete;

    bool is_open() const { return buffer_ != nullptr; }
    std::istream& stream() { return stream_; }

    class Buffer;

  private:
    std::unique_ptr<Buffer> buffer_;
    std::istream stream_{nullptr};
};

// What a run read of an input: its size and SHA-256 digest (sha256.h), or
// `exists` false when there is no such file (a parameter file that is not
// there). A shard's completion mark records them; the merge computes them
// again.
struct InputDigest {
    bool exists = true;
    std::uintmax_t bytes = 0;
    std::string sha256;
};

// The digest of the input `name`: of its copy in `copies` when it has one
// (a pipe read once), else of the file. A file that is there but cannot be
// read throws `Error`.
InputDigest digest_input(const std::string& name, const InputCopies& copies);

// Which file a name is, and which version of it: a file rewritten in place
// changes its size or its modification time. nullopt when there is none.
struct FileIdentity {
    std::uintmax_t device = 0, inode = 0, size = 0;
    long long modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identity_of(const std::string& name);

} // namespace parentage
