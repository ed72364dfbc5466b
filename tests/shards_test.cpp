// Offspring blocks, shard file names and the completion marks the merge reads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "merge.h"
#include "shards.h"

namespace fs = std::filesystem;

namespace {

// Only digits, one slash and digits again are read, with k from 1 to n. Leading zeros pass, so
// "02/10" is 2 of 10; signs, blanks, a second slash and numbers beyond an int are refused as a
// whole.
TEST(Shards, ReadsKOfN) {
    struct cas {
        const char* texte;
        int k, n; // 0: refused
    };
    const cas table[] = {
        {"1/1", 1, 1},
        {"3/7", 3, 7},
        {"7/7", 7, 7},
        {"02/10", 2, 10},
        {"0/3", 0, 0},
        {"4/3", 0, 0},
        {"1/0", 0, 0},
        {"3", 0, 0},
        {"", 0, 0},
        {"/3", 0, 0},
        {"1/", 0, 0},
        {"-1/3", 0, 0},
        {"+1/3", 0, 0},
        {" 1/3", 0, 0},
        {"1/3 ", 0, 0},
        {"1/3/5", 0, 0},
        {"a/3", 0, 0},
        {"1.0/3", 0, 0},
        {"1/99999999999", 0, 0},
    };
    for (const cas& c : table) {
        const std::optional<tranche> t = lire_tranche(c.texte);
        // 0 can mark a refusal because no valid shard has that number.
        if (c.k == 0) {
            EXPECT_FALSE(t.has_value()) << c.texte;
        } else {
            ASSERT_TRUE(t.has_value()) << c.texte;
            EXPECT_EQ(t->k, c.k) << c.texte;
            EXPECT_EQ(t->n, c.n) << c.texte;
        }
    }
}

// The blocks of every split tile the offspring in order, sizes within one.
TEST(Shards, BlocksTileThePopulation) {
    // Totals below n are included: 5 offspring in 9 blocks must give sizes of 0 and 1 only, and a
    // total of 0 gives nothing but empty blocks.
    for (int total = 0; total <= 40; ++total)
        for (int n = 1; n <= 9; ++n) {
            int rest_part = 0, plus_petit = INT_MAX, plus_grand = 0;
            for (int k = 1; k <= n; ++k) {
                const Bounds b = bloc({k, n}, total);
                // The end of a block is exclusive, so each block has to begin exactly where the
                // one before ended. A gap would lose offspring and an overlap would treat some
                // twice.
                EXPECT_EQ(b.begin, rest_part) << k << "/" << n << " of " << total;
                EXPECT_LE(b.begin, b.end);
                rest_part = b.end;
                plus_petit = std::min(plus_petit, b.end - b.begin);
                plus_grand = std::max(plus_grand, b.end - b.begin);
            }
            EXPECT_EQ(rest_part, total) << n << " blocks of " << total;
            EXPECT_LE(plus_grand - plus_petit, 1) << n << " blocks of " << total;
        }
    // No overflow on the largest population an int counts.
    const Bounds dernier = bloc({7, 7}, INT_MAX);
    EXPECT_EQ(dernier.end, INT_MAX);
    EXPECT_EQ(bloc({1000, 1000}, INT_MAX).end, INT_MAX);
}

TEST(Shards, ShardNames) {
    struct cas {
        const char* nom;
        int k;
        const char* attendu;
    };
    // The number goes before the last extension only, so "pair.tar.gz" gives "pair.tar.4.gz". A
    // dot in a directory name or at the start of the file name begins no extension, and the number
    // is then added at the end.
    const cas table[] = {
        {"pair.txt", 3, "pair.3.txt"},
        {"results/pair.tsv", 12, "results/pair.12.tsv"},
        {"pair", 1, "pair.1"},
        {"run.v2/pair", 2, "run.v2/pair.2"},
        {".pairs", 2, ".pairs.2"},
        {"out/.pairs", 2, "out/.pairs.2"},
        {"pair.tar.gz", 4, "pair.tar.4.gz"},
    };
    for (const cas& c : table) EXPECT_EQ(nom_tranche(c.nom, c.k), c.attendu) << c.nom;
}

class Marks : public ::testing::Test {
  protected:
    void SetUp() override {
        dossier_ = fs::path(PARENTAGE_WORK) / ("parentage-marks-" + std::to_string(::getpid()));
        // A process number can come round again, so whatever an earlier run left under this name
        // is removed before the test starts.
        fs::remove_all(dossier_);
        fs::create_directories(dossier_);
    }
    void TearDown() override { fs::remove_all(dossier_); }
    std::string chemin(const std::string& nom) const { return (dossier_ / nom).string(); }
    fs::path dossier_;
};

TEST_F(Marks, WrittenThenRead) {
    marque m;
    m.version = "9.8.7";
    m.t = {2, 3};
    // 10 offspring in 3 blocks have sizes of 3 or 4. The block is stored in the mark beside the
    // shard and the total, and has to come back unchanged.
    m.b = bloc(m.t, 10);
    m.total = 10;
    m.octets_table = 1234;
    m.reglages = {{"max_incomp", "2"}, {"missing_data", "?"}, {"error_rate", "0.01"}};
    m.pairs = 5;
    m.avec_candidat = 3;
    m.avec_paire = 2;
    m.fichiers = {{"pair", "out/pair.2.txt", 77}, {"without", "w.2", 0}};
    const std::string nom = chemin("pair.2.txt.done");
    ecrire_marque(nom, m);
    // No file with the ending .writing may remain beside a finished mark.
    EXPECT_FALSE(fs::exists(nom + ".writing"));

    marque lu;
    // An empty string means the mark was read; otherwise the text returned gives the reason.
    ASSERT_EQ(lire_marque(nom, lu), "");
    EXPECT_EQ(lu.version, m.version);
    EXPECT_EQ(lu.t.k, 2);
    EXPECT_EQ(lu.t.n, 3);
    EXPECT_EQ(lu.b.begin, m.b.begin);
    EXPECT_EQ(lu.b.end, m.b.end);
    EXPECT_EQ(lu.total, 10);
    EXPECT_EQ(lu.octets_table, 1234u);
    EXPECT_EQ(lu.reglages, m.reglages);
    EXPECT_EQ(lu.pairs, 5);
    EXPECT_EQ(lu.avec_candidat, 3);
    EXPECT_EQ(lu.avec_paire, 2);
    ASSERT_EQ(lu.fichiers.size(), 2u);
    EXPECT_EQ(lu.fichiers[0].nom, "out/pair.2.txt");
    EXPECT_EQ(lu.fichiers[0].size, 77u);
    EXPECT_EQ(lu.fichiers[1].kind, "without");

    effacer_marque(nom);
    EXPECT_FALSE(fs::exists(nom));
    effacer_marque(nom); // nothing to remove: no error
}

// A mark that is absent, cut short or changed by hand is not taken.
TEST_F(Marks, RefusedWhenNotWhole) {
    struct cas {
        const char* texte; // nullptr: no file
        const char* raison;
    };
    const cas table[] = {
        {nullptr, "no completion mark"},
        {"", "is not complete"},
        {"parentage\t1.0.0\nshard\t1\t2\npairs\t3\n", "is not complete"},
        {"parentage\t1.0.0\nshard\t1\tx\ncompleted\n", "cannot be read (line 2)"},
        {"parentage\t1.0.0\npairs\t-3\ncompleted\n", "cannot be read (line 2)"},
        {"parentage\t1.0.0\nsomething\nshard\t1\t2\ncompleted\n", "cannot be read (line 2)"},
        {"parentage\t1.0.0\ncompleted\npairs\t3\n", "cannot be read (line 3)"},
    };
    for (const cas& c : table) {
        const std::string nom = chemin("m.done");
        // The cases share one name, so the old file has to go for the case without a file to find
        // none.
        fs::remove(nom);
        if (c.texte != nullptr) std::ofstream(nom, std::ios::binary) << c.texte;
        marque m;
        // Only a part of the message is compared. The second call supplies the text for a failure
        // and runs only then.
        EXPECT_NE(lire_marque(nom, m).find(c.raison), std::string::npos)
            << (c.texte ? c.texte : "(none)") << ": " << lire_marque(nom, m);
    }
}

} // namespace
