/*
 * Opens an input by name and puts a stream over it: a regular file is read in blocks from its
 * descriptor, a pipe is drained once into a copy kept under its name, and a copy is served
 * straight from memory. The constructor looks among the copies first, so a name already drained,
 * or placed there by entree_en_memoire, opens again without touching the file system. The copies
 * are shared by every input and hold the very bytes that inputs in memory point into, so they have
 * to stay unchanged while such an input is in use.
 */
#include "entree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <utility>
#include <vector>

#include "config.h"
#include "log.h"

namespace {

// The copies of pipes, by the name they were opened under (a list: an open
// input keeps pointing into its copy while others are added).
std::list<std::pair<std::string, std::string>>& copies() {
    static std::list<std::pair<std::string, std::string>> c;
    return c;
}

const std::string* copie(const std::string& nom) {
    for (const auto& [n, contenu] : copies())
        if (n == nom) return &contenu;
    return nullptr;
}

[[noreturn]] void echec_lecture(const std::string& nom, int err) {
    throw arret(avec_raison("\nCouldn't read input file " + nom, err) + "\n");
}

// Reads what is left of `fd` until its end.
std::string tout_lire(int fd, const std::string& nom) {
    std::string contenu;
    std::size_t lu = 0;
    for (;;) {
        // Keeps at least 64 KiB free before each read. The first pass goes from 0 to 1 MiB and
        // later ones double, so a long pipe is not copied over again at every block.
        if (contenu.size() - lu < (std::size_t{1} << 16))
            contenu.resize(std::max<std::size_t>(contenu.size() * 2, std::size_t{1} << 20));
        const ssize_t n = ::read(fd, contenu.data() + lu, contenu.size() - lu);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close() may change errno, so the reason of the failed read is saved first.
            const int e = errno;
            ::close(fd);
            echec_lecture(nom, e);
        }
        if (n == 0) break;
        lu += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Cuts the zero bytes that resize added past the last byte read; they would otherwise pass for
    // input.
    contenu.resize(lu);
    contenu.shrink_to_fit();
    return contenu;
}

} // namespace

// Reads a file descriptor in blocks, or a block of memory; a read error is
// an `arret` naming the file.
class entree::tampon : public std::streambuf {
  public:
    // Takes ownership of fd, closed by the destructor. The empty get area sends the first
    // character request to underflow.
    tampon(int fd, std::string nom) : fd_(fd), nom_(std::move(nom)), zone_(std::size_t{1} << 16) {
        setg(zone_.data(), zone_.data(), zone_.data());
    }
    // fd_ stays -1, which marks the memory mode in the methods below. The string is pointed to,
    // not copied.
    explicit tampon(const std::string& Memo)
        : debut_(Memo.data()), fin_(Memo.data() + Memo.size()) {
        seekpos(0, std::ios_base::in);
    }
    ~tampon() override {
        if (fd_ >= 0) ::close(fd_);
    }

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        // In memory the get area already spans the whole block, so reaching its end is the end of
        // the input.
        if (fd_ < 0) return traits_type::eof();
        for (;;) {
            const ssize_t n = ::read(fd_, zone_.data(), zone_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) echec_lecture(nom_, errno);
            setg(zone_.data(), zone_.data(), zone_.data() + n);
            return n == 0 ? traits_type::eof() : traits_type::to_int_type(zone_[0]);
        }
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
        const off_type p = pos;
        if (fd_ < 0) {
            if (p < 0 || p > fin_ - debut_) return pos_type(off_type(-1));
            char* d = const_cast<char*>(debut_); // read only: streambuf wants char*
            setg(d, d + p, const_cast<char*>(fin_));
            return pos;
        }
        // The bytes still in the block belong to the old position; emptying the get area forces a
        // fresh read at the new one.
        if (::lseek(fd_, p, SEEK_SET) < 0) return pos_type(off_type(-1));
        setg(zone_.data(), zone_.data(), zone_.data());
        return pos;
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode m) override {
        // Only offsets from the beginning are served, so tellg and seeks from the end fail with
        // -1.
        if (dir != std::ios_base::beg) return pos_type(off_type(-1));
        return seekpos(pos_type(off), m);
    }

  private:
    int fd_ = -1;
    std::string nom_;
    std::vector<char> zone_;
    const char* debut_ = nullptr;
    const char* fin_ = nullptr;
};

entree::entree(const std::string& nom) {
    if (const std::string* c = copie(nom)) {
        tampon_ = std::make_unique<tampon>(*c);
    } else {
        struct stat st;
        // Returns with no buffer made; callers test ouverte() before reading, as lire_lignes does.
        if (::stat(nom.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            throw arret("\nCouldn't read input file " + nom +
                        ": it is a device, not a file or a pipe\n");
        const int fd = ::open(nom.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return;
        if (S_ISREG(st.st_mode)) {
            tampon_ = std::make_unique<tampon>(fd, nom);
        } else {
            // A pipe can be read once only: keep what it gave.
            copies().emplace_back(nom, tout_lire(fd, nom));
            tampon_ = std::make_unique<tampon>(copies().back().second);
        }
    }
    flux_.rdbuf(tampon_.get());
}

// Defined here because the unique_ptr can destroy a tampon only where that class is complete.
entree::~entree() = default;

void oublier_copies() {
    copies().clear();
}

void entree_en_memoire(const std::string& nom, std::string contenu) {
    for (auto& [n, c] : copies())
        if (n == nom) {
            c = std::move(contenu);
            return;
        }
    copies().emplace_back(nom, std::move(contenu));
}
