// What the row reader notices in the table: stretches of lines read apart
// and put together give what the whole table gives, and the warnings.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commun.h"
#include "config.h"
#include "constats.h"
#include "population.h"

namespace {

// Feeds small tables to the row reader and checks the constats it fills: counts, first positions,
// sex codes and repeated identifiers. lire_lignes reads one stretch of lines into a constats,
// fusionner adds the stretch that follows it, and memes compares two results field by field. The
// second test passes such results to avertir_constats and compares what reaches standard error.
// The layout set in SetUp lives in the shared settings, so it must be in place before any line is
// read.
class Constats : public Reglages {
  protected:
    // The base call comes first because it restores the defaults, which would wipe out the layout
    // set after it.
    void SetUp() override {
        Reglages::SetUp();
        settings.locus_count = 2;
        // The identifier takes column 1 and the four roles columns 2 to 5, counted from 1. Two
        // loci of two alleles then fill columns 6 to 9, so a full row has nine fields.
        settings.leading_columns = 5; // sex, birth, death, mother
        settings.column_roles[0] = 2;
        settings.column_roles[1] = 3;
        settings.column_roles[2] = 4;
        settings.column_roles[3] = 5;
    }

    // Reads the lines [debut, fin) of `lignes`, line numbers counted from 1.
    static constats lire_lignes(const std::vector<std::string>& lignes, std::size_t debut,
                                std::size_t fin) {
        std::string texte;
        for (std::size_t i = debut; i < fin; ++i) texte += lignes[i] + "\n";
        std::istringstream file(texte);
        constats vu;
        for (std::size_t i = debut; i < fin; ++i) {
            individu ind;
            // The number passed is the line's place in the whole table, not in the stretch.
            // Without that, first positions found in separate stretches could not agree with those
            // of a single reading. Each row gets a new individu; only vu carries over.
            ind.lire(file, &vu, static_cast<long long>(i) + 1);
        }
        return vu;
    }

    static void memes(const constats& a, const constats& b) {
        EXPECT_EQ(a.lignes, b.lignes);
        EXPECT_EQ(a.courtes, b.courtes);
        EXPECT_EQ(a.premiere_courte, b.premiere_courte);
        // Pointers to members run the same checks on the date texts and on the allele texts.
        for (const auto genre : {&constats::dates, &constats::alleles}) {
            const textes_nombre &x = a.*genre, &y = b.*genre;
            EXPECT_EQ(x.nombre, y.nombre);
            EXPECT_EQ(x.ligne, y.ligne);
            EXPECT_EQ(x.colonne, y.colonne);
            EXPECT_EQ(x.texte, y.texte);
            EXPECT_EQ(x.lu, y.lu);
        }
        // Copies are resized to one length, so vectors that differ only by trailing zeros compare
        // equal. 12 leaves room beyond the nine columns.
        std::vector<long long> pa = a.par_colonne, pb = b.par_colonne;
        pa.resize(12);
        pb.resize(12);
        EXPECT_EQ(pa, pb);
        EXPECT_EQ(a.sexes, b.sexes);
        // Equal sizes, with each code of a found in b, mean the same set of codes. The count check
        // in the loop also keeps at() from throwing.
        ASSERT_EQ(a.codes.size(), b.codes.size());
        for (const auto& [texte, c] : a.codes) {
            ASSERT_EQ(b.codes.count(texte), 1u) << texte;
            EXPECT_EQ(c.nombre, b.codes.at(texte).nombre) << texte;
            EXPECT_EQ(c.premiere, b.codes.at(texte).premiere) << texte;
            EXPECT_EQ(c.missing, b.codes.at(texte).missing) << texte;
        }
        EXPECT_EQ(a.premieres, b.premieres);
        EXPECT_EQ(a.doublons, b.doublons);
        EXPECT_EQ(a.doublon, b.doublon);
        EXPECT_EQ(a.doublon_premiere, b.doublon_premiere);
        EXPECT_EQ(a.doublon_ligne, b.doublon_ligne);
    }
};

// Repeats inside a stretch and across stretches, the same identifier three
// times, text in both kinds of field, other sex codes and short rows.
const std::vector<std::string> table = {
    "a\tF\t2000\t?\t?\t1\t2\t3\t4",
    "b\tf\tNA\t?\t?\t1\tNA\t3\t4",
    "c\tM\t2001\t?\t?\t1\t2/3\t3\t4",
    "b\tx\t2002\t?\t?\t1\t2\t3\t4",
    "",
    "d\t?\t2003\t15/06\t?\t1\t2",
    "a\tF\t12a\t?\t?\tNA\t2\t3\t4",
    "e\tM\t2004\t?\t?\t1\t2\t3\t4",
    "b\tf\t2005\t?\t?\t1\t2\tx\t4",
    "e\tN\t2006\t?\t?\t1\t2\t3\t4",
};

TEST_F(Constats, StretchesPutTogetherGiveTheWholeTable) {
    const constats all = lire_lignes(table, 0, table.size());
    EXPECT_EQ(all.lignes, 9);
    EXPECT_EQ(all.doublons, 4);
    EXPECT_EQ(all.doublon, "b");
    EXPECT_EQ(all.doublon_ligne, 4);
    EXPECT_EQ(all.dates.nombre, 3);
    EXPECT_EQ(all.alleles.nombre, 4);
    EXPECT_EQ(all.courtes, 1);
    // Both ends are included, so the first and last splits merge with an empty stretch.
    for (std::size_t k = 0; k <= table.size(); ++k) {
        SCOPED_TRACE("split before line " + std::to_string(k + 1));
        constats a = lire_lignes(table, 0, k);
        a.fusionner(lire_lignes(table, k, table.size()));
        memes(a, all);
    }
    constats trois = lire_lignes(table, 0, 3);
    trois.fusionner(lire_lignes(table, 3, 6));
    trois.fusionner(lire_lignes(table, 6, table.size()));
    memes(trois, all);
}

TEST_F(Constats, Warnings) {
    const auto avertissements = [](const constats& c) {
        ::testing::internal::CaptureStderr();
        avertir_constats(c, "t.txt");
        return ::testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(avertissements(lire_lignes(table, 0, table.size())),
              "\nShort rows in t.txt: 1, the first at line 6; their missing fields are read as "
              "missing values\n"
              "\nText in date fields of t.txt: 3, the first at line 2, column 3 (\"NA\", read as "
              "0); a date must be a whole number, and such a field is read as the number it "
              "starts with (0 when none). Write missing values as \"?\" or set #missing_data to "
              "the table's code\n"
              "\nText in allele fields of t.txt: 4, the first at line 2, column 7 (\"NA\", read "
              "as allele 0); such a field is read as the number it starts with (0 when none) and "
              "counts as a typed allele. Write missing values as \"?\" or set #missing_data to "
              "the table's code\n"
              "\nOther sex codes in the sex column of t.txt (column 2): \"f\" (2), \"x\" (1), "
              "\"N\" (1), the first at line 2; these codes give unknown sex (4 individuals), as "
              "only a code starting with F or M gives a sex. Write the sexes as F and M, and "
              "missing ones as \"?\"\n"
              "\nDuplicate identifiers in t.txt: 4 rows repeating an earlier row's identifier, the "
              "first \"b\" (lines 2 and 4); each row stays an individual of its own, and a parent "
              "declared by that identifier is the first of them in the population. Give every "
              "row its own identifier\n");

    // No F and no M: every code is listed, the missing ones too, five at most,
    // the most frequent first; text in most rows of a column.
    const std::vector<std::string> sans = {
        "a\t1\tx\t?\t?\t1\t1\t1\t1", "b\t2\tx\t?\t?\t1\t1\t1\t1", "c\t?\t?\t?\t?\t1\t1\t1\t1",
        "d\t3\t1\t?\t?\t1\t1\t1\t1", "e\t4\t1\t?\t?\t1\t1\t1\t1", "f\t5\t1\t?\t?\t1\t1\t1\t1",
        "g\t1\t1\t?\t?\t1\t1\t1\t1", "h\t6\t1\t?\t?\t1\t1\t1\t1"};
    // Code 1 occurs twice and the six others once. Ties keep the order of first appearance, so 2,
    // ?, 3 and 4 fill the list of five, and 5 and 6 become the 2 more codes. Text fills 2 of 8
    // rows in column 3, too few for the remark on the layout.
    constats c = lire_lignes(sans, 0, sans.size());
    EXPECT_EQ(avertissements(c),
              "\nText in date fields of t.txt: 2, the first at line 1, column 3 (\"x\", read as "
              "0); a date must be a whole number, and such a field is read as the number it "
              "starts with (0 when none). Write missing values as \"?\" or set #missing_data to "
              "the table's code\n"
              "\nNo F and no M in the sex column of t.txt (column 2): codes \"1\" (2), \"2\" (1), "
              "\"?\" (1), \"3\" (1), \"4\" (1), and 2 more codes; every individual is of unknown "
              "sex and is tried both as mother and as father. Write the sexes as F and M, or set "
              "#sexe_col=0 if the table has no sex column\n");
    // 7 text fields in 13 rows: most of the column.
    const std::string x = "\tM\tx\t?\t?\t1\t1\t1\t1";
    // This merge brings column 3 to 5 texts in 11 rows, still under half; the next one reaches 7
    // in 13. Line numbers restart at 1 in both stretches, which does not matter here as the check
    // below looks only for the sentence about columns.
    c.fusionner(lire_lignes({"i" + x, "j" + x, "k" + x}, 0, 3));
    c.fusionner(lire_lignes({"l" + x, "m" + x}, 0, 2));
    EXPECT_NE(avertissements(c).find(
                  "; text fills most of 1 of the 2 date columns (the first: column 3): check that "
                  "code and the layout (#separator, #birth_col, #death_col)\n"),
              std::string::npos);

    EXPECT_EQ(avertissements(constats()), ""); // nothing read, nothing to say
}

} // namespace
