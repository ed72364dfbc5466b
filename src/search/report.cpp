#include "search/report.h"

#include <charconv>
#include <iostream>

#include "config.h"

namespace {

void entier(std::string& s, long long v) {
    char b[24];
    const auto r = std::to_chars(b, b + sizeof b, v);
    s.append(b, r.ptr);
}

// A probability as the streams write it with precision 4 (general notation,
// at most 4 significant digits), right-aligned in `largeur`.
void probabilite(std::string& s, double v, std::size_t largeur) {
    char b[64];
    const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::general, 4);
    const std::size_t n = static_cast<std::size_t>(r.ptr - b);
    if (n < largeur) s.append(largeur - n, ' ');
    s.append(b, n);
}

void ligne_paire_fichier(const contexte& ctx, const resultat& r, const ligne_paire& p,
                         std::string& s) {
    const auto& w = ctx.formes;
    s += w[static_cast<std::size_t>(r.i)];
    s += w[static_cast<std::size_t>(p.m)];
    entier(s, p.e1m);
    s += '\t';
    entier(s, p.gm);
    s += '\t';
    s += w[static_cast<std::size_t>(p.f)];
    entier(s, p.e1f);
    s += '\t';
    entier(s, p.gf);
    s += '\t';
    entier(s, p.e2);
    if (ctx.sorte == recherche::vraisemblance) {
        s += '\t';
        probabilite(s, p.p, 6);
    }
    s += '\n';
}

// The console line after its running count: the offspring's own count,
// then the pair.
void ligne_paire_console(const contexte& ctx, const resultat& r, const ligne_paire& p,
                         long long compte, std::string& s) {
    const auto& w = ctx.formes;
    entier(s, compte);
    s += ' ';
    s += w[static_cast<std::size_t>(r.i)];
    s += w[static_cast<std::size_t>(p.m)];
    entier(s, p.e1m);
    s += ' ';
    entier(s, p.gm);
    s += ' ';
    s += w[static_cast<std::size_t>(p.f)];
    entier(s, p.e1f);
    s += ' ';
    entier(s, p.gf);
    s += ' ';
    entier(s, p.e2);
    if (ctx.sorte == recherche::vraisemblance) {
        s += ' ';
        probabilite(s, p.p, 0);
    }
    s += '\n';
}

void ligne_parent_fichier(const contexte& ctx, const resultat& r, const ligne_parent& l,
                          std::string& s) {
    const auto& w = ctx.formes;
    const bool vraisemblance = ctx.sorte == recherche::vraisemblance;
    s += w[static_cast<std::size_t>(r.i)];
    switch (l.forme) {
    case ligne_parent::simple:
        break;
    case ligne_parent::inconnu:
        s += vraisemblance ? "unknown " : "NA ";
        break;
    case ligne_parent::declare:
        s += ctx.pop[static_cast<std::size_t>(l.declare_par)].noms;
        s += ' ';
        break;
    }
    s += w[static_cast<std::size_t>(l.x)];
    entier(s, l.e);
    s += '\t';
    entier(s, l.g);
    if (vraisemblance) {
        s += '\t';
        probabilite(s, l.p, 8);
    }
    s += '\n';
}

} // namespace

void tampon_sortie::vider() {
    for (std::string& f : fichiers) f.clear();
    console.clear();
    fins.clear();
    paires = avec_candidat = avec_paire = 0;
}

void mettre_en_forme(const contexte& ctx, const resultat& r, tampon_sortie& t) {
    long long compte = 0;
    for (const ligne_paire& p : r.paires) {
        ligne_paire_fichier(ctx, r, p, t.fichiers[0]);
        if (ctx.silence == 0) {
            ligne_paire_console(ctx, r, p, ++compte, t.console);
            t.fins.push_back(t.console.size());
        }
    }
    for (const ligne_parent& l : r.meres) ligne_parent_fichier(ctx, r, l, t.fichiers[2]);
    for (const ligne_parent& l : r.peres) ligne_parent_fichier(ctx, r, l, t.fichiers[3]);
    if (r.sans()) {
        t.fichiers[1] += ctx.pop[static_cast<std::size_t>(r.i)].noms;
        t.fichiers[1] += '\n';
    } else {
        ++t.avec_candidat;
    }
    t.paires += static_cast<long long>(r.paires.size());
    if (!r.paires.empty()) ++t.avec_paire;
}

rapport::rapport(const std::string& pair, const std::string& without, const std::string& mere,
                 const std::string& pere, bool console)
    : noms_{pair, without, mere, pere}, console_(console) {
    for (std::size_t f = 0; f < 4; ++f) {
        flux_[f].open(noms_[f], std::ios::binary);
        if (!flux_[f].is_open()) throw arret("\nCouldn't open result file " + noms_[f] + "\n");
    }
}

void rapport::ecrire(const tampon_sortie& t) {
    for (std::size_t f = 0; f < 4; ++f)
        flux_[f].write(t.fichiers[f].data(), static_cast<std::streamsize>(t.fichiers[f].size()));
    if (console_) {
        std::string ligne;
        std::size_t debut = 0;
        for (const std::size_t fin : t.fins) {
            ligne.clear();
            entier(ligne, ++total_);
            ligne += ' ';
            std::cout.write(ligne.data(), static_cast<std::streamsize>(ligne.size()));
            std::cout.write(t.console.data() + debut, static_cast<std::streamsize>(fin - debut));
            debut = fin;
        }
        total_ += t.paires - static_cast<long long>(t.fins.size());
    } else {
        total_ += t.paires;
    }
    avec_candidat_ += t.avec_candidat;
    avec_paire_ += t.avec_paire;
}

void rapport::finir() {
    std::cout << total_ << " pairs have been found" << std::endl;
    for (std::size_t f = 0; f < 4; ++f) {
        flux_[f].close();
        if (flux_[f].fail()) throw arret("\nError while writing result file " + noms_[f] + "\n");
    }
}
