#include "outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <streambuf>

#include "config.h"
#include "log.h"
#include "shards.h"

namespace fs = std::filesystem;

namespace {
// Every file but the thresholds belongs to a run with a search (not to
// `parentage simulate`).
bool with_search() {
    return !settings.simulation_only;
}
} // namespace

std::span<const fichier_resultat> registre() {
    // In the order of `sortie`.
    static const fichier_resultat fichiers[] = {
        {"pair", "pair.txt", &settings.pair_file, false, false, false, with_search},
        {"without", "without.txt", &settings.without_file, false, false, false, with_search},
        {"mother", "mother.txt", &settings.mother_file, false, false, false, with_search},
        {"father", "father.txt", &settings.father_file, false, false, false, with_search},
        {"loci", "", &settings.loci_file, true, true, true, with_search},
        {"assignments", "", &settings.assignments_file, true, true, false, with_search},
        {"report", "", &settings.report_file, true, false, true, with_search},
        {"thresholds", "rates.tsv", &settings.thresholds_file, true, true, true,
         simulation_demandee},
    };
    return fichiers;
}

bool meme_fichier(const std::string& a, const std::string& b) {
    std::error_code ec;
    const fs::path pa = fs::absolute(a, ec).lexically_normal();
    const fs::path pb = fs::absolute(b, ec).lexically_normal();
    if (pa == pb) return true;
    return fs::equivalent(pa, pb, ec) && !ec;
}

void verifier_noms(const std::vector<fichier_lu>& read_count) {
    const auto fichiers = registre();
    for (std::size_t r = 0; r < fichiers.size(); ++r) {
        if (!fichiers[r].ecrit()) continue;
        const std::string& nom = *fichiers[r].nom;
        if (meme_fichier(nom, settings.param_file))
            throw Error("\nResult file " + nom + " is the same file as the parameter file " +
                        settings.param_file + "\n");
        for (const fichier_lu& l : read_count)
            if (meme_fichier(nom, l.nom))
                throw Error("\nResult file " + nom + " is the same file as the " + l.quoi + " " +
                            l.nom + "\n");
        // Results thrown away together mix nothing.
        if (meme_fichier(nom, "/dev/null")) continue;
        for (std::size_t q = 0; q < r; ++q)
            if (fichiers[q].ecrit() && meme_fichier(nom, *fichiers[q].nom))
                throw Error("\nResult file " + nom + " is the same file as result file " +
                            *fichiers[q].nom + "\n");
    }
    if (settings.shard.empty()) return;
    if (ecrit_directement(settings.pair_file))
        throw Error("\nIn a shard the pair file must be a file: its completion mark is written "
                    "beside it, and " +
                    settings.pair_file + " is a device or a pipe\n");
    const std::string m = nom_marque(settings.pair_file);
    std::vector<std::string> others{settings.param_file};
    for (const fichier_lu& l : read_count) others.push_back(l.nom);
    for (const std::string& autre : others)
        if (meme_fichier(m, autre))
            throw Error("\nThe completion mark " + m + " of this shard would be the file " + autre +
                        "\n");
    for (const fichier_resultat& f : fichiers)
        if (f.ecrit() && meme_fichier(m, *f.nom))
            throw Error("\nThe completion mark " + m + " of this shard is result file " + *f.nom +
                        "\n");
}

namespace {

// The end of a temporary's name, before the process number: what a later
// run recognises as left by a killed run.
constexpr char marque[] = ".parentage-tmp-";

// Where a result file goes.
struct cible {
    std::string chemin;   // the path renamed onto, or written when `directe`
    bool directe = false; // an existing device, pipe or socket: written in place
    bool dossier = false; // an existing folder: cannot be a result file
    bool existe = false;  // a regular file is there
    mode_t mode = 0;      // its permissions

    std::string repertoire() const {
        const fs::path p = fs::path(chemin).parent_path();
        return p.empty() ? std::string(".") : p.string();
    }
};

// A symlinked result keeps its link: the file written is the one the link
// names, even when that does not exist yet.
cible resoudre(const std::string& nom) {
    cible c;
    c.chemin = nom;
    struct stat st;
    if (::stat(nom.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            c.dossier = true;
        else if (!S_ISREG(st.st_mode))
            c.directe = true;
        else {
            c.existe = true;
            c.mode = st.st_mode & 07777;
        }
    }
    fs::path p = nom;
    std::error_code ec;
    for (int skip = 0; skip < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++skip) {
        const fs::path t = fs::read_symlink(p, ec);
        if (ec) break;
        p = t.is_absolute() ? t : p.parent_path() / t;
    }
    if (!c.directe) c.chemin = p.string();
    return c;
}

// ---- what the signal handler removes ----
// The handler may run on any thread, at any moment: it reads only these
// fixed slots (lock-free atomics and names written before their flag is
// set) and calls only unlink, signal and raise.
struct Slot {
    std::atomic<bool> prise{false};
    char chemin[PATH_MAX];
};
constexpr int nb_places = 64;
Slot places[nb_places];
// 0: results being written; 1: being renamed into place (a signal waits);
// 2: a signal is removing the temporaries and ending the process.
std::atomic<int> etat_signaux{0};
std::atomic<int> en_attente{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void sur_signal(int sig) {
    int attendu = 0;
    if (etat_signaux.compare_exchange_strong(attendu, 2)) {
        for (Slot& p : places)
            if (p.prise.load(std::memory_order_acquire)) ::unlink(p.chemin);
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    if (attendu == 1) en_attente.store(sig);
    // 2: another thread is already removing them and ending the process.
}

void installer_signaux() {
    static bool done = false;
    if (done) return;
    done = true;
    for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXCPU, SIGXFSZ}) {
        struct sigaction ancien {};
        // A signal the run was started with ignored (nohup, a background
        // job) stays ignored.
        if (::sigaction(s, nullptr, &ancien) != 0 || ancien.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = sur_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(s, &sa, nullptr);
    }
}

// A slot holding `chemin` for the handler, or -1 with errno set. Slots are
// taken and given back by the main thread only.
int reserver(const std::string& chemin) {
    if (chemin.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int i = 0; i < nb_places; ++i) {
        Slot& p = places[i];
        if (p.prise.load(std::memory_order_relaxed)) continue;
        std::memcpy(p.chemin, chemin.c_str(), chemin.size() + 1);
        p.prise.store(true, std::memory_order_release);
        return i;
    }
    errno = EMFILE;
    return -1;
}

void release(int& i) {
    if (i >= 0) places[i].prise.store(false, std::memory_order_release);
    i = -1;
}

// The buffered writer of one open file. The first write error is kept, and
// everything after it is dropped: the run will fail at `fermer` anyway.
class tampon_fd : public std::streambuf {
  public:
    tampon_fd() : area_(std::size_t{1} << 16) { setp(area_.data(), area_.data() + area_.size()); }
    void attacher(int fd) { fd_ = fd; }
    int erreur() const { return error_; }

    bool flush_buffer() {
        const char* p = pbase();
        std::size_t rest = static_cast<std::size_t>(pptr() - pbase());
        while (rest > 0 && error_ == 0) {
            const ssize_t n = ::write(fd_, p, rest);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : EIO;
                break;
            }
            p += n;
            rest -= static_cast<std::size_t>(n);
        }
        setp(area_.data(), area_.data() + area_.size());
        return error_ == 0;
    }

  protected:
    int_type overflow(int_type c) override {
        if (!flush_buffer()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return flush_buffer() ? 0 : -1; }

  private:
    std::vector<char> area_;
    int fd_ = -1;
    int error_ = 0;
};

} // namespace

struct resultats::fichier {
    std::string nom;        // as the settings give it, for messages
    std::string finale;     // the path renamed onto
    std::string temporaire; // empty when written directly
    int fd = -1;
    int slot = -1;
    tampon_fd buffer;
    std::ostream os{&buffer};
    int erreur = 0;

    explicit fichier(const std::string& n) : nom(n) {
        if (nom.empty()) echec(ENOENT);
        const cible c = resoudre(nom);
        if (c.dossier) echec(EISDIR);
        if (c.directe) {
            fd = ::open(nom.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) echec(errno);
        } else {
            // A previous result the user made read-only is not replaced.
            if (c.existe && ::faccessat(AT_FDCWD, c.chemin.c_str(), W_OK, AT_EACCESS) != 0)
                echec(errno);
            finale = c.chemin;
            temporaire = finale + marque + std::to_string(::getpid());
            slot = reserver(temporaire);
            if (slot < 0) echec(errno);
            const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
            fd = ::open(temporaire.c_str(), flags, 0666);
            if (fd < 0 && errno == EEXIST && ::unlink(temporaire.c_str()) == 0)
                fd = ::open(temporaire.c_str(), flags, 0666);
            if (fd < 0) {
                const int e = errno;
                release(slot);
                temporaire.clear();
                echec(e);
            }
            if (c.existe) ::fchmod(fd, c.mode);
        }
        buffer.attacher(fd);
        // Probabilities have 4 significant digits; nothing else written to
        // these streams is a real (dates are whole numbers).
        os.precision(4);
    }

    [[noreturn]] void echec(int e) const {
        throw Error(avec_raison("\nCouldn't open result file " + nom, e) + "\n");
    }

    // Writes what is buffered and closes; false when anything failed.
    bool clore() {
        if (fd < 0) return erreur == 0;
        if (!buffer.flush_buffer()) erreur = buffer.erreur();
        // On disk before it replaces anything, so that a machine crash
        // leaves either the previous file or the whole new one.
        if (erreur == 0 && !temporaire.empty() && ::fsync(fd) != 0) erreur = errno;
        if (::close(fd) != 0 && erreur == 0) erreur = errno;
        fd = -1;
        return erreur == 0;
    }

    void retirer() noexcept {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (!temporaire.empty()) ::unlink(temporaire.c_str());
        release(slot);
    }
};

resultats::resultats() {
    installer_signaux();
    etat_signaux.store(0);
    const auto fichiers = registre();
    fichiers_.resize(fichiers.size());
    try {
        for (std::size_t f = 0; f < fichiers.size(); ++f)
            if (fichiers[f].ecrit()) fichiers_[f] = std::make_unique<fichier>(*fichiers[f].nom);
    } catch (...) {
        abandonner();
        throw;
    }
}

resultats::~resultats() {
    if (!finished_) abandonner();
}

std::ostream& resultats::flux(ResultSlot s) {
    return fichiers_[static_cast<std::size_t>(s)]->os;
}

void resultats::abandonner() noexcept {
    for (auto& f : fichiers_)
        if (f) f->retirer();
    finished_ = true;
}

void resultats::fermer() {
    const fichier* rate = nullptr;
    for (auto& f : fichiers_)
        if (f && !f->clore() && rate == nullptr) rate = f.get();
    if (rate != nullptr) {
        const std::string msg =
            avec_raison("\nError while writing result file " + rate->nom, rate->erreur) + "\n";
        abandonner();
        throw Error(msg);
    }

    // Every file is complete: put them in place together. A signal that
    // comes now waits until they all are.
    int attendu = 0;
    if (!etat_signaux.compare_exchange_strong(attendu, 1))
        for (;;) ::pause(); // a signal handler on another thread is ending the run
    const fichier* bloque = nullptr;
    int err = 0;
    for (auto& f : fichiers_) {
        if (!f || f->temporaire.empty()) continue;
        if (bloque == nullptr && ::rename(f->temporaire.c_str(), f->finale.c_str()) == 0) {
            f->temporaire.clear();
            // The rename itself on disk (best effort: some file systems
            // cannot sync a folder).
            const int d =
                ::open(cible{f->finale}.repertoire().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (d >= 0) {
                ::fsync(d);
                ::close(d);
            }
        } else if (bloque == nullptr) {
            err = errno;
            bloque = f.get();
        }
    }
    std::string msg;
    if (bloque != nullptr)
        msg = avec_raison("\nCouldn't replace result file " + bloque->nom, err) + "\n";
    abandonner(); // the temporaries not renamed, if any
    etat_signaux.store(0);
    if (const int sig = en_attente.exchange(0); sig != 0) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
    if (bloque != nullptr) throw Error(msg);
}

// ---- the folder locks ----

namespace {

// A temporary of a result file: NAME.parentage-tmp-DIGITS.
bool temporaire_perdu(const char* nom) {
    const char* m = std::strstr(nom, marque);
    if (m == nullptr || m == nom) return false;
    const char* chiffres = m + sizeof marque - 1;
    if (*chiffres == '\0') return false;
    for (const char* c = chiffres; *c != '\0'; ++c)
        if (*c < '0' || *c > '9') return temporaire_perdu(m + 1);
    return true;
}

// Removes the temporaries that killed runs left in the folder `fd` (held
// under this run's lock, so no live run is writing them).
void nettoyer(int fd, const std::string& dossier) {
    const int copy_of = ::dup(fd);
    if (copy_of < 0) return;
    DIR* d = ::fdopendir(copy_of);
    if (d == nullptr) {
        ::close(copy_of);
        return;
    }
    std::vector<std::string> perdus;
    while (const dirent* e = ::readdir(d)) {
        struct stat st;
        if (temporaire_perdu(e->d_name) &&
            ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            perdus.emplace_back(e->d_name);
    }
    ::closedir(d);
    for (const std::string& nom : perdus)
        if (::unlinkat(fd, nom.c_str(), 0) == 0)
            signaler("\nRemoved " + (dossier == "." ? nom : (fs::path(dossier) / nom).string()) +
                     ", a temporary result file left by an interrupted run\n");
}

} // namespace

bool ecrit_directement(const std::string& nom) {
    return resoudre(nom).directe;
}

std::string nom_temporaire(const std::string& nom) {
    return nom + marque + std::to_string(::getpid());
}

verrou_dossiers::verrou_dossiers(bool partage) {
    struct fiche {
        dev_t dev;
        ino_t ino;
    };
    std::vector<fiche> vus;
    try {
        for (const fichier_resultat& f : registre()) {
            if (!f.ecrit()) continue;
            const cible c = resoudre(*f.nom);
            if (c.directe || c.dossier) continue;
            const std::string dossier = c.repertoire();
            // A folder that cannot be read is not locked; if no file can be
            // made there either, opening the result file says why.
            const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat st;
            bool already = ::fstat(fd, &st) != 0;
            for (const fiche& v : vus)
                already = already || (v.dev == st.st_dev && v.ino == st.st_ino);
            if (already) {
                ::close(fd);
                continue;
            }
            if (::flock(fd, (partage ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
                const int e = errno;
                ::close(fd);
                if (e == EWOULDBLOCK)
                    throw Error(
                        "\nAnother run is writing its result files in " +
                        (dossier == "." ? std::string("this folder") : "the folder " + dossier) +
                        "; this run stops and leaves it as it is\n");
                warn(avec_raison("\nCouldn't lock the folder " + dossier, e) +
                     "; another run writing its results there would not be noticed\n");
                continue;
            }
            vus.push_back({st.st_dev, st.st_ino});
            fds_.push_back(fd);
            if (!partage) nettoyer(fd, dossier);
        }
    } catch (...) {
        for (const int fd : fds_) ::close(fd);
        throw;
    }
}

verrou_dossiers::~verrou_dossiers() {
    for (const int fd : fds_) ::close(fd);
}
