#include "search/driver.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Text is handed to the files in pieces of about this size.
constexpr std::size_t piece = std::size_t{1} << 20;

void single_thread(const contexte& ctx, int debut, int fin, rapport& output, progression& suivi) {
    espace ws;
    resultat r;
    tampon_sortie t;
    for (int i = debut; i < fin; ++i) {
        score(ctx, ws, i, r);
        mettre_en_forme(ctx, r, t);
        std::size_t size = t.console.size();
        for (const texte& f : t.fichiers) size += f.size();
        size += t.attributions.size();
        if (size >= piece || i + 1 == fin) {
            output.ecrire(t);
            t.vider();
        }
        suivi.avancer(i + 1 - debut, output.total() + t.paires);
    }
}

// The pool: chunk k of offspring goes to whichever thread asks first, into
// slot k % fenetre; the calling thread writes the slots in order and frees
// each for chunk k + fenetre.
class pool {
  public:
    pool(const contexte& ctx, int debut, int fin, int fils, rapport& output, progression& suivi)
        : ctx_(ctx), debut_(debut), end_(fin), sortie_(output), suivi_(suivi) {
        const long long n = fin - debut;
        // Chunks small enough to share uneven offspring among the threads,
        // large enough to cost nothing to hand out.
        taille_ =
            static_cast<int>(std::clamp<long long>(n / (static_cast<long long>(fils) * 64), 1, 64));
        nb_ = static_cast<int>((n + taille_ - 1) / taille_);
        fenetre_ = std::max(4, 4 * fils);
        cases_.resize(static_cast<std::size_t>(fenetre_));
        ouvriers_.reserve(static_cast<std::size_t>(fils));
        try {
            for (int t = 0; t < fils; ++t) ouvriers_.emplace_back([this] { travailler(); });
        } catch (...) {
            arreter();
            throw;
        }
    }
    ~pool() { arreter(); }

    void ecrire_tout() {
        for (int k = 0; k < nb_; ++k) {
            case_& c = cases_[static_cast<std::size_t>(k % fenetre_)];
            {
                std::unique_lock<std::mutex> v(verrou_);
                pret_.wait(v, [&] { return erreur_ || (c.chunk == k && c.fait); });
                if (erreur_) break;
            }
            try {
                sortie_.ecrire(c.texte);
            } catch (...) {
                const std::lock_guard<std::mutex> v(verrou_);
                if (!erreur_) erreur_ = std::current_exception();
                break;
            }
            {
                const std::lock_guard<std::mutex> v(verrou_);
                c.fait = false;
                c.chunk = -1;
                ecrits_ = k + 1;
            }
            libre_.notify_all();
            suivi_.avancer(std::min(end_ - debut_, (k + 1) * taille_), sortie_.total());
        }
        arreter();
        if (erreur_) std::rethrow_exception(erreur_);
    }

  private:
    struct case_ {
        int chunk = -1;
        bool fait = false;
        tampon_sortie texte;
    };

    void travailler() {
        espace ws;
        resultat r;
        try {
            for (;;) {
                const int k = suivant_.fetch_add(1);
                if (k >= nb_) return;
                case_& c = cases_[static_cast<std::size_t>(k % fenetre_)];
                {
                    std::unique_lock<std::mutex> v(verrou_);
                    libre_.wait(v, [&] { return fini_ || k < ecrits_ + fenetre_; });
                    if (fini_) return;
                }
                c.texte.vider();
                const int d = debut_ + k * taille_;
                const int f = std::min(end_, d + taille_);
                for (int i = d; i < f; ++i) {
                    score(ctx_, ws, i, r);
                    mettre_en_forme(ctx_, r, c.texte);
                }
                {
                    const std::lock_guard<std::mutex> v(verrou_);
                    c.chunk = k;
                    c.fait = true;
                }
                pret_.notify_all();
            }
        } catch (...) {
            {
                const std::lock_guard<std::mutex> v(verrou_);
                if (!erreur_) erreur_ = std::current_exception();
                fini_ = true;
            }
            pret_.notify_all();
            libre_.notify_all();
        }
    }

    void arreter() {
        {
            const std::lock_guard<std::mutex> v(verrou_);
            fini_ = true;
        }
        libre_.notify_all();
        for (std::thread& t : ouvriers_)
            if (t.joinable()) t.join();
    }

    const contexte& ctx_;
    const int debut_, end_;
    rapport& sortie_;
    progression& suivi_;
    int taille_ = 1, nb_ = 0, fenetre_ = 4;
    std::vector<case_> cases_;
    std::vector<std::thread> ouvriers_;
    std::atomic<int> suivant_{0};
    std::mutex verrou_;
    std::condition_variable pret_, libre_;
    int ecrits_ = 0;
    bool fini_ = false;
    std::exception_ptr erreur_;
};

} // namespace

void parcourir(const contexte& ctx, int debut, int fin, int fils, rapport& output,
               progression& suivi) {
    if (fin <= debut) return;
    if (fils <= 1) {
        single_thread(ctx, debut, fin, output, suivi);
        return;
    }
    pool p(ctx, debut, fin, fils, output, suivi);
    p.ecrire_tout();
}
