// SHA-256 against the test vectors of FIPS 180-4 (the NIST examples), and
// the same digest whatever the pieces the bytes are added in.
#include <gtest/gtest.h>

#include <string>

#include "common/sha256.h"

using namespace parentage;

namespace {

// Checks sha256_hex on whole texts of very different lengths, then uses it as the reference for a
// Sha256 object fed through add() and read with hex().
TEST(Sha256, PublishedVectors) {
    struct cases {
        std::string text;
        const char* digest;
    };
    const cases table[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "m"
         "nopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const cases& c : table) EXPECT_EQ(sha256_hex(c.text), c.digest) << c.text.substr(0, 20);
}

TEST(Sha256, PiecesGiveTheWholeDigest) {
    std::string text;
    // The step of 7 is odd, so the low byte takes all 256 values within 300 steps, zero bytes
    // included.
    for (int i = 0; i < 300; ++i) text += static_cast<char>(i * 7);
    const std::string whole = sha256_hex(text);
    // The sizes surround the 64-byte block and the padding limit: after 55 bytes the end mark and
    // 8-byte length still fit, after 56 they do not.
    for (std::size_t piece : {1, 3, 55, 56, 63, 64, 65, 128, 200}) {
        Sha256 s;
        // substr shortens the last piece: 128 gives 128, 128 and 44 bytes.
        for (std::size_t i = 0; i < text.size(); i += piece)
            s.add(std::string_view(text).substr(i, piece));
        EXPECT_EQ(s.hex(), whole) << piece;
    }
}

} // namespace
