#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "log.h"

namespace {
bool active = false;

// Lines are redrawn at most this often.
constexpr std::chrono::milliseconds intervalle{250};

// A duration in whole seconds as m:ss, or h:mm:ss from an hour on.
std::string duree(double secondes) {
    const long long s = secondes > 0 ? static_cast<long long>(secondes + 0.5) : 0;
    char texte[32];
    if (s >= 3600)
        std::snprintf(texte, sizeof texte, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(texte, sizeof texte, "%lld:%02lld", s / 60, s % 60);
    return texte;
}
} // namespace

void activer_progression(bool oui) {
    active = oui;
}

progression::progression(long long total) : actif_(active), total_(total), debut_(horloge::now()) {
    // A line longer than the terminal would wrap, and the carriage return
    // would then redraw only its last part: it is cut to the width.
    winsize w{};
    if (actif_ && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 1)
        width_ = static_cast<std::size_t>(w.ws_col) - 1;
}

void progression::avancer_(long long faits, long long pairs) {
    const horloge::time_point t = horloge::now();
    if (dessine_ && t - dernier_ < intervalle) return;
    dernier_ = t;
    dessine_ = true;
    const double ecoule = std::chrono::duration<double>(t - debut_).count();
    std::string line = "parentage: " + std::to_string(faits) + " of " + std::to_string(total_) +
                       " offspring, " + std::to_string(pairs) + " pairs, " + duree(ecoule) +
                       " elapsed";
    if (faits > 0 && faits < total_)
        line += ", about " +
                duree(ecoule * static_cast<double>(total_ - faits) / static_cast<double>(faits)) +
                " left";
    if (line.size() > width_) line.resize(width_);
    etat(line);
}

void progression::finish() {
    if (!dessine_) return;
    etat("");
    dessine_ = false;
}
