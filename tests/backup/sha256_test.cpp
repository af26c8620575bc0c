#include "backup/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw::backup {
namespace {

std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Published vectors (the system's SHA-256, on each system), and lengths around the padding boundary
// (a block holds 55 bytes of data with the length, 56 do not fit).
TEST(Sha256, KnownVectors) {
    const struct {
        std::string input;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopqrs"
         "mnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sha256Hex(bytesOf(c.input)), c.hex) << c.input.size() << " bytes";
    }
}

// A million 'a' fed in pieces of odd sizes, crossing block boundaries at every
// offset, gives the published hash; so do the same bytes given as parts.
TEST(Sha256, PiecesOfAnySizeGiveTheSameHash) {
    const std::string million(1000000, 'a');
    const char* expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    EXPECT_EQ(sha256Hex(bytesOf(million)), expected);

    const std::size_t sizes[] = {1, 3, 7, 61, 64, 65, 127, 1000, 0, 4099};
    Sha256 hash;
    std::vector<std::span<const uint8_t>> parts;
    const std::span<const uint8_t> all = bytesOf(million);
    for (std::size_t at = 0, i = 0; at < all.size(); ++i) {
        const std::size_t n = std::min(sizes[i % std::size(sizes)], all.size() - at);
        hash.update(all.subspan(at, n));
        parts.push_back(all.subspan(at, n));
        at += n;
    }
    std::string hex;
    for (const uint8_t b : hash.finish()) {
        static constexpr char kHex[] = "0123456789abcdef";
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    EXPECT_EQ(hex, expected);
    EXPECT_EQ(sha256Hex(parts), expected);
}

}  // namespace
}  // namespace tw::backup
