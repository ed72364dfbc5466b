/*
 * Turns scored offspring into lines of text in a buffer, and copies finished buffers to the result
 * streams and the console. mettre_en_forme appends to the buffer it is given, through line writers
 * that ask for room once and then write through a raw pointer. rapport::ecrire must receive the
 * buffers in population order, because the running count, the warning and the first rows kept all
 * depend on what came before. Buffers and streams share one slot order: pair, without, mother,
 * father.
 */
#include "search/report.h"

#include <charconv>
#include <cstring>
#include <iostream>

#include "config.h"
#include "log.h"
#include "search/assign.h"

namespace {

// ---- pieces of a line, written at p (the room asked for beforehand) ----

// A written form, 16 bytes at a time: the forms have room after them, and
// the line's room counts 16 more per form.
char* forme(char* p, std::string_view w) {
    // The last step may copy up to 15 bytes too many: a form of 20 characters moves 32 bytes. The
    // returned pointer leaves the surplus out, and the next piece overwrites it.
    for (std::size_t k = 0; k < w.size(); k += 16) std::memcpy(p + k, w.data() + k, 16);
    return p + w.size();
}

// Copies the exact length, for text that has no spare room after it, unlike the written forms.
char* word(char* p, std::string_view s) {
    // An empty view may have no data at all, which memcpy must not be given.
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// One digit is written directly. The bound of 24 is ample, as the longest long long takes 20
// characters with its sign.
char* entier(char* p, long long v) {
    if (v >= 0 && v < 10) {
        *p = static_cast<char>('0' + v);
        return p + 1;
    }
    return std::to_chars(p, p + 24, v).ptr;
}

// A probability as the streams write it with precision 4 (general notation,
// at most 4 significant digits), right-aligned in `largeur`.
char* probabilite(char* p, double v, std::size_t largeur) {
    char b[32];
    std::size_t n;
    // Negative zero is left to to_chars, which keeps its sign. In a width of 6, 0.5 becomes three
    // spaces and "0.5"; text longer than the width is not cut.
    if (v == 0.0 && !std::signbit(v)) {
        b[0] = '0';
        n = 1;
    } else {
        n = static_cast<std::size_t>(
            std::to_chars(b, b + sizeof b, v, std::chars_format::general, 4).ptr - b);
    }
    if (n < largeur) {
        std::memset(p, ' ', largeur - n);
        p += largeur - n;
    }
    std::memcpy(p, b, n);
    return p + n;
}

// Room for a line naming individuals of these written forms: the forms with
// their copy margin, four numbers, a probability, separators.
constexpr std::size_t reste_ligne = 4 * 24 + 40 + 16;

// `p` stays valid because nothing else grows `t` before fin, which makes the line part of the
// text. No separator is added after a written form, only after the numbers.
void ligne_paire_fichier(const contexte& ctx, const resultat& r, const ligne_paire& l, texte& t) {
    const std::string_view o = ctx.forme(r.i), m = ctx.forme(l.m), f = ctx.forme(l.f);
    char* p = t.place(o.size() + m.size() + f.size() + 3 * contexte::marge + reste_ligne);
    p = forme(p, o);
    p = forme(p, m);
    p = entier(p, l.e1m);
    *p++ = '\t';
    p = entier(p, l.gm);
    *p++ = '\t';
    p = forme(p, f);
    p = entier(p, l.e1f);
    *p++ = '\t';
    p = entier(p, l.gf);
    *p++ = '\t';
    p = entier(p, l.e2);
    if (ctx.sorte == recherche::likelihood) {
        *p++ = '\t';
        p = probabilite(p, l.p, 6);
    }
    *p++ = '\n';
    t.fin(p);
}

// The console line after its running count: the offspring's own count,
// then the pair.
void ligne_paire_console(const contexte& ctx, const resultat& r, const ligne_paire& l,
                         long long count, texte& t) {
    const std::string_view o = ctx.forme(r.i), m = ctx.forme(l.m), f = ctx.forme(l.f);
    char* p = t.place(o.size() + m.size() + f.size() + 3 * contexte::marge + reste_ligne);
    p = entier(p, count);
    *p++ = ' ';
    p = forme(p, o);
    p = forme(p, m);
    p = entier(p, l.e1m);
    *p++ = ' ';
    p = entier(p, l.gm);
    *p++ = ' ';
    p = forme(p, f);
    p = entier(p, l.e1f);
    *p++ = ' ';
    p = entier(p, l.gf);
    *p++ = ' ';
    p = entier(p, l.e2);
    if (ctx.sorte == recherche::likelihood) {
        *p++ = ' ';
        // Width 0 means no padding here, while the pair file aligns the same value on 6.
        p = probabilite(p, l.p, 0);
    }
    *p++ = '\n';
    t.fin(p);
}

void ligne_parent_fichier(const contexte& ctx, const resultat& r, const ligne_parent& l, texte& t) {
    const bool Likelihood = ctx.sorte == recherche::likelihood;
    const std::string_view o = ctx.forme(r.i), x = ctx.forme(l.x);
    // What stands between the offspring and the parent: a marker for an unknown other parent, the
    // declared one's name, or nothing. The name comes from the population table rather than from a
    // written form, so word copies it and its space is added separately.
    const std::string_view entre =
        l.forme == ligne_parent::inconnu ? (Likelihood ? "unknown " : "NA ")
        : l.forme == ligne_parent::declare
            ? std::string_view(ctx.pop[static_cast<std::size_t>(l.declare_par)].noms)
            : std::string_view(""); // not a default view: memcpy may not take its null data
    char* p = t.place(o.size() + x.size() + entre.size() + 2 * contexte::marge + reste_ligne);
    p = forme(p, o);
    p = word(p, entre);
    if (l.forme == ligne_parent::declare) *p++ = ' ';
    p = forme(p, x);
    p = entier(p, l.e);
    *p++ = '\t';
    p = entier(p, l.g);
    if (Likelihood) {
        *p++ = '\t';
        p = probabilite(p, l.p, 8);
    }
    *p++ = '\n';
    t.fin(p);
}

} // namespace

void bilan_attributions::ajouter(const bilan_attributions& b) {
    for (std::size_t k = 0; k < histogramme.size(); ++k) histogramme[k] += b.histogramme[k];
    assignes += b.assignes;
    stricts += b.stricts;
    relaches += b.relaches;
    // Takes whole rows from `b` until the limit: with 498 kept and 5 offered, two are copied. Each
    // row must end in a newline, since the next one is found from it.
    for (std::size_t d = 0; d < b.debut.size() && lignes < lignes_gardees;) {
        const std::size_t f = b.debut.find('\n', d);
        debut.append(b.debut, d, f - d + 1);
        ++lignes;
        d = f + 1;
    }
}

// Empties the texts without giving up their storage, so a buffer used again seldom has to grow.
void tampon_sortie::vider() {
    for (texte& f : fichiers) f.clear();
    console.clear();
    fins.clear();
    paires_par_fils.clear();
    paires = avec_candidat = avec_paire = 0;
    attributions.clear();
    bilan = bilan_attributions();
}

// Adds to what the buffer already holds, so a run of offspring is formatted by calling this for
// each in population order. The console count starts again at 1 for each offspring.
void mettre_en_forme(const contexte& ctx, const resultat& r, tampon_sortie& t) {
    long long count = 0;
    for (const ligne_paire& p : r.paires) {
        ligne_paire_fichier(ctx, r, p, t.fichiers[0]);
        if (ctx.silence == 0) {
            ligne_paire_console(ctx, r, p, ++count, t.console);
            // The end of each line lets ecrire cut the console text and put the running count
            // before every piece.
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
    // Pushed even when it is 0: the length of this list is how ecrire counts the offspring.
    t.paires_par_fils.push_back(static_cast<int>(r.paires.size()));
    if (!r.paires.empty()) ++t.avec_paire;
    if (ctx.attribuer) {
        const attribution a = attribuer(ctx, r);
        // Kept as an offset, not a pointer, because appending the row may move the text.
        const std::size_t avant = t.attributions.size();
        ligne_attribution(ctx, r, a, t.attributions);
        bilan_attributions& b = t.bilan;
        // Each buffer keeps its own first rows up to the limit, as it cannot know how many the
        // earlier buffers hold; ajouter trims them when they are merged.
        if (b.lignes < bilan_attributions::lignes_gardees) {
            b.debut.append(t.attributions.data() + avant, t.attributions.size() - avant);
            ++b.lignes;
        }
        // Bins are 0.05 wide: 0.97 * 20 = 19.4 goes to bin 19, and a probability of 1 gives 20,
        // which is brought back to 19. A negative value or a NaN falls in bin 0, as max then
        // returns its first argument.
        if (a.has_pair)
            ++b.histogramme[std::min<std::size_t>(
                19, static_cast<std::size_t>(std::max(0.0, a.p_paire) * 20))];
        if (a.mere >= 0 || a.pere >= 0) ++b.assignes;
        if (a.niveau == confiance::strict) ++b.stricts;
        if (a.niveau == confiance::relaxed) ++b.relaches;
    }
}

rapport::rapport(resultats& files, bool console, long long descendants, bool attributions)
    : flux_{&files.pair(), &files.without(), &files.mere(), &files.pere(),
            attributions ? &files.flux(ResultSlot::assignments) : nullptr},
      console_(console), descendants_(descendants) {
    // The header goes out on construction, ahead of any row. A null stream marks a run without
    // assignments.
    if (flux_[4] != nullptr) *flux_[4] << entete_attributions;
}

void rapport::ecrire(const tampon_sortie& t) {
    // Must come before faits_ and total_ take in this buffer, as both are read as the state before
    // it.
    if (!averti_ && total_ + t.paires > seuil_paires) {
        // The offspring whose lines pass the mark, whatever the chunks.
        long long lignes = total_, fils = faits_;
        // Finds the offspring that crosses the mark. With 999990 lines already written and counts
        // of 4 and 8, the sums are 999994 and 1000002, so the second one is named.
        for (const int p : t.paires_par_fils) {
            ++fils;
            lignes += p;
            if (lignes > seuil_paires) break;
        }
        averti_ = true;
        const std::string debut = "\nMore than " + std::to_string(seuil_paires) +
                                  " pair lines after " + std::to_string(fils) + " of " +
                                  std::to_string(descendants_) + " offspring: ";
        if (settings.locus_count > 0)
            warn(debut + "max_incomp=" + std::to_string(settings.max_incompatible) +
                 " may be too loose for this panel of " + std::to_string(settings.locus_count) +
                 (settings.locus_count == 1 ? " locus" : " loci") +
                 ", so that most candidates pass. The run goes on; a lower #max_incomp gives "
                 "fewer, likelier pairs\n");
        else
            warn(debut + "with no loci, every pair the dates allow is listed. The run goes "
                         "on\n");
    }
    faits_ += static_cast<long long>(t.paires_par_fils.size());
    for (std::size_t f = 0; f < 4; ++f)
        flux_[f]->write(t.fichiers[f].data(), static_cast<std::streamsize>(t.fichiers[f].size()));
    if (flux_[4] != nullptr)
        flux_[4]->write(t.attributions.data(), static_cast<std::streamsize>(t.attributions.size()));
    bilan_.ajouter(t.bilan);
    if (console_) {
        std::size_t debut = 0;
        // Each piece runs from the end of the previous line to its own end, and total_ rises line
        // by line to number it.
        for (const std::size_t fin : t.fins) {
            char line[32];
            char* p = entier(line, ++total_);
            *p++ = ' ';
            std::cout.write(line, static_cast<std::streamsize>(p - line));
            std::cout.write(t.console.data() + debut, static_cast<std::streamsize>(fin - debut));
            debut = fin;
        }
        // Adds the pairs that had no console line, so the total is right even when the buffer was
        // formatted without console text.
        total_ += t.paires - static_cast<long long>(t.fins.size());
    } else {
        total_ += t.paires;
    }
    avec_candidat_ += t.avec_candidat;
    avec_paire_ += t.avec_paire;
}

// Printed whether or not the pair lines were shown; the total is final only after the last buffer
// has gone through ecrire.
void rapport::finir() {
    std::cout << total_ << " pairs have been found" << std::endl;
}
