// SPDX-License-Identifier: Apache-2.0
// The image fingerprint against the published SHA-256 test vectors, fed whole and in pieces
// that straddle the 64-byte blocks and the padding boundary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/sha256.h"

namespace kelvara {
namespace {

// Views the string's own bytes without copying. The span is valid only while text is alive, which
// the loops below keep by holding each message in v.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct Vector {
    std::string message;
    const char* digest;
};

// The 56-byte message leaves no room in its block for the 0x80 byte and the 8-byte length, so its
// padding spills into a second block. The million-byte message crosses many blocks.
std::vector<Vector> vectors() {
    return {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
}

TEST(Sha256, MatchesThePublishedVectors) {
    for (const auto& v : vectors()) {
        EXPECT_EQ(toHex(sha256(bytesOf(v.message))), v.digest) << v.message.size() << " bytes";
    }
}

TEST(Sha256, GivesTheSameDigestWhateverPiecesTheMessageComesIn) {
    for (const auto& v : vectors()) {
        // 55 is the longest tail whose padding still fits its block, 64 is exactly one block, and
        // 1 and 3 split blocks at odd places.
        for (const std::size_t piece : {1U, 3U, 55U, 63U, 64U, 65U, 4096U}) {
            Sha256 hash;
            const auto all = bytesOf(v.message);
            // The last piece is whatever remains. The empty message makes no update at all, so
            // finish alone must give its digest.
            for (std::size_t at = 0; at < all.size(); at += piece) {
                hash.update(all.subspan(at, std::min(piece, all.size() - at)));
            }
            EXPECT_EQ(toHex(hash.finish()), v.digest) << v.message.size() << " bytes in " << piece;
        }
    }
}

}  // namespace
}  // namespace kelvara
