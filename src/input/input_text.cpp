/*
 * Opens an input by name as a seekable stream, whether it is a regular file, a pipe or text held
 * in memory. InputText looks in InputCopies first; a regular file is then read in blocks through a
 * descriptor, while a pipe is read whole into InputCopies and served from there. digest_input also
 * prefers the copy to the file. A memory buffer only points into the stored copy, so the copies
 * must outlive every InputText that reads them.
 */
#include "input/input_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "common/sha256.h"
#include <parentage/error.h>

namespace parentage {

namespace {

[[noreturn]] void read_failure(const std::string& name, int err) {
    throw Error(with_reason("\nCouldn't read input file " + name, err) + "\n");
}

// Reads what is left of `fd` until its end.
std::string read_whole(int fd, const std::string& name) {
    std::string contents;
    std::size_t filled = 0;
    for (;;) {
        // Keeps at least 64 KiB free for each read, starting at 1 MiB and then doubling: with
        // 1,000,000 of 1,048,576 bytes filled, 48,576 are left, so the string grows to 2 MiB.
        if (contents.size() - filled < (std::size_t{1} << 16))
            contents.resize(std::max<std::size_t>(contents.size() * 2, std::size_t{1} << 20));
        const ssize_t n = ::read(fd, contents.data() + filled, contents.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may change errno, so the reason is saved first.
            const int e = errno;
            ::close(fd);
            read_failure(name, e);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    contents.resize(filled);
    contents.shrink_to_fit();
    return contents;
}

} // namespace

// Reads a file descriptor in blocks, or a block of memory; a read error is
// an `Error` naming the file.
class InputText::Buffer : public std::streambuf {
  public:
    Buffer(int fd, std::string name)
        : fd_(fd), name_(std::move(name)), area_(std::size_t{1} << 16) {
        setg(area_.data(), area_.data(), area_.data());
    }
    explicit Buffer(const std::string& Memo)
        : begin_(Memo.data()), end_(Memo.data() + Memo.size()) {
        seekpos(0, std::ios_base::in);
    }
    ~Buffer() override {
        if (fd_ >= 0) ::close(fd_);
    }

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (fd_ < 0) return traits_type::eof();
        for (;;) {
            const ssize_t n = ::read(fd_, area_.data(), area_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) read_failure(name_, errno);
            setg(area_.data(), area_.data(), area_.data() + n);
            return n == 0 ? traits_type::eof() : traits_type::to_int_type(area_[0]);
        }
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        const off_type p = pos;
        if (fd_ < 0) {
            // The end itself is a valid position: in a 10-byte text 10 is accepted and 11 refused.
            if (p < 0 || p > end_ - begin_) return pos_type(off_type(-1));
            char* d = const_cast<char*>(begin_); // read only: streambuf wants char*
            setg(d, d + p, const_cast<char*>(end_));
            return pos;
        }
        if (::lseek(fd_, p, SEEK_SET) < 0) return pos_type(off_type(-1));
        // Drops the block read before the seek, so that the next read fetches from the new offset.
        setg(area_.data(), area_.data(), area_.data());
        return pos;
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode m) override {
        // Only offsets from the start are handled, so tellg, which asks for the current position,
        // gives -1.
        if (dir != std::ios_base::beg) return pos_type(off_type(-1));
        return seekpos(pos_type(off), m);
    }

  private:
    int fd_ = -1;
    std::string name_;
    std::vector<char> area_;
    const char* begin_ = nullptr;
    const char* end_ = nullptr;
};

InputText::InputText(const std::string& name, InputCopies& copies) {
    if (const std::string* c = copies.find(name)) {
        buffer_ = std::make_unique<Buffer>(*c);
    } else {
        struct stat st;
        // Returning early leaves buffer_ null, which is what is_open tests. The kind is settled
        // before open, since opening a device can itself have effects.
        if (::stat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            throw Error("\nCouldn't read input file " + name +
                        ": it is a device, not a file or a pipe\n");
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return;
        if (S_ISREG(st.st_mode)) {
            buffer_ = std::make_unique<Buffer>(fd, name);
        } else {
            // A pipe can be read once only: keep what it gave.
            buffer_ = std::make_unique<Buffer>(copies.keep(name, read_whole(fd, name)));
        }
    }
    // Setting the buffer also clears the badbit that stream_ has had since it was built on
    // nullptr.
    stream_.rdbuf(buffer_.get());
}

// Defined here, where Buffer is complete, as unique_ptr needs to delete it.
InputText::~InputText() = default;

const std::string* InputCopies::find(const std::string& name) const {
    for (const auto& [n, contents] : copies_)
        if (n == name) return &contents;
    return nullptr;
}

// Adds without looking for an earlier entry, and find returns the first match, so callers try find
// beforehand.
const std::string& InputCopies::keep(const std::string& name, std::string contents) {
    copies_.emplace_back(name, std::move(contents));
    return copies_.back().second;
}

void InputCopies::put(const std::string& name, std::string contents) {
    for (auto& [n, c] : copies_)
        if (n == name) {
            // Replacing the text can invalidate the pointers of a Buffer reading this entry, so no
            // InputText may be open on it.
            c = std::move(contents);
            return;
        }
    copies_.emplace_back(name, std::move(contents));
}

InputDigest digest_input(const std::string& name, const InputCopies& copies) {
    InputDigest d;
    if (const std::string* c = copies.find(name)) {
        d.bytes = c->size();
        d.sha256 = sha256_hex(*c);
        return d;
    }
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) {
        // Only a name that does not exist is reported through exists; a refused permission or
        // another failure throws.
        if (errno != ENOENT) read_failure(name, errno);
        d.exists = false;
        return d;
    }
    if (S_ISDIR(st.st_mode)) read_failure(name, EISDIR);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) read_failure(name, errno);
    Sha256 s;
    std::vector<char> block(std::size_t{1} << 20);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            read_failure(name, e);
        }
        if (n == 0) break;
        s.add(block.data(), static_cast<std::size_t>(n));
        // Counts the bytes hashed instead of taking st_size, so size and digest describe the same
        // read.
        d.bytes += static_cast<std::uintmax_t>(n);
    }
    ::close(fd);
    d.sha256 = s.hex();
    return d;
}

std::optional<FileIdentity> identity_of(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return std::nullopt;
    FileIdentity f;
    f.device = static_cast<std::uintmax_t>(st.st_dev);
    f.inode = static_cast<std::uintmax_t>(st.st_ino);
    f.size = static_cast<std::uintmax_t>(st.st_size);
    // Seconds are widened before the multiplication: 2 s and 5 ns give 2000000005.
    f.modified_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return f;
}

} // namespace parentage
