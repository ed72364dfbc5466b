#include "input/input_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "settings/settings.h"

namespace parentage {

namespace {

// The copies of pipes, by the name they were opened under (a list: an open
// input keeps pointing into its copy while others are added).
std::list<std::pair<std::string, std::string>>& copies() {
    static std::list<std::pair<std::string, std::string>> c;
    return c;
}

const std::string* copy_of(const std::string& name) {
    for (const auto& [n, contents] : copies())
        if (n == name) return &contents;
    return nullptr;
}

[[noreturn]] void read_failure(const std::string& name, int err) {
    throw Error(with_reason("\nCouldn't read input file " + name, err) + "\n");
}

// Reads what is left of `fd` until its end.
std::string read_whole(int fd, const std::string& name) {
    std::string contents;
    std::size_t filled = 0;
    for (;;) {
        if (contents.size() - filled < (std::size_t{1} << 16))
            contents.resize(std::max<std::size_t>(contents.size() * 2, std::size_t{1} << 20));
        const ssize_t n = ::read(fd, contents.data() + filled, contents.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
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
// an `arret` naming the file.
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
            if (p < 0 || p > end_ - begin_) return pos_type(off_type(-1));
            char* d = const_cast<char*>(begin_); // read only: streambuf wants char*
            setg(d, d + p, const_cast<char*>(end_));
            return pos;
        }
        if (::lseek(fd_, p, SEEK_SET) < 0) return pos_type(off_type(-1));
        setg(area_.data(), area_.data(), area_.data());
        return pos;
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode m) override {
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

InputText::InputText(const std::string& name) {
    if (const std::string* c = copy_of(name)) {
        buffer_ = std::make_unique<Buffer>(*c);
    } else {
        struct stat st;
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
            copies().emplace_back(name, read_whole(fd, name));
            buffer_ = std::make_unique<Buffer>(copies().back().second);
        }
    }
    streams_.rdbuf(buffer_.get());
}

InputText::~InputText() = default;

void forget_copies() {
    copies().clear();
}

void input_in_memory(const std::string& name, std::string contents) {
    for (auto& [n, c] : copies())
        if (n == name) {
            c = std::move(contents);
            return;
        }
    copies().emplace_back(name, std::move(contents));
}

} // namespace parentage
