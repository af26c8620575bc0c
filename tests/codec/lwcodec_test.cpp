// lwcodec through its exports, as the tool calls it: round trips and the
// refusal of damaged blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "sync/codec_buffer.h"
#include "tests/codec/bound_codec.h"

namespace tw::sync {
namespace {

class LwCodecTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { bound_ = new testing::BoundCodec(testing::loadLwCodec()); }
    static void TearDownTestSuite() {
        delete bound_;
        bound_ = nullptr;
    }
    const LwCodec& codec() const { return bound_->codec; }

    std::vector<uint8_t> encode(const std::vector<uint8_t>& data) {
        CodecResult encoded = encodeBlock(codec(), data, 0);
        EXPECT_EQ(encoded.fault, CodecFault::None);
        auto bytes = encoded.buffer.bytes();
        return {bytes.begin(), bytes.end()};
    }

    // Calls the decoder directly, so that a block without a valid header is
    // handed over as it is.
    bool decodes(const std::vector<uint8_t>& block, std::vector<uint8_t>* data = nullptr) {
        void* out = reinterpret_cast<void*>(1);
        uint32_t length = 0;
        const int rc =
            codec().decode(block.data(), static_cast<uint32_t>(block.size()), &out, &length, 0, 0);
        CodecBuffer owner(codec().free, out, length);
        if (rc != 0) {
            EXPECT_EQ(out, nullptr) << "a refused block must leave no buffer";
            return false;
        }
        EXPECT_NE(out, nullptr);
        if (data) data->assign(owner.bytes().begin(), owner.bytes().end());
        return true;
    }

    static testing::BoundCodec* bound_;
};

testing::BoundCodec* LwCodecTest::bound_ = nullptr;

std::vector<uint8_t> sample(std::size_t size, bool compressible, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = compressible ? static_cast<uint8_t>("Nobunaga "[i % 9] + (random() % 3 == 0))
                               : static_cast<uint8_t>(random());
    }
    return data;
}

TEST_F(LwCodecTest, BindsAllThreeExports) { EXPECT_TRUE(codec().bound()); }

TEST_F(LwCodecTest, RoundTripsDataOfManySizes) {
    for (std::size_t size : {0u, 1u, 2u, 11u, 12u, 255u, 4096u, 65537u, 1u << 20}) {
        for (bool compressible : {false, true}) {
            SCOPED_TRACE(::testing::Message() << size << " bytes, compressible " << compressible);
            const auto data = sample(size, compressible, static_cast<uint32_t>(size));
            const auto block = encode(data);
            ASSERT_GE(block.size(), 12u);
            EXPECT_EQ(0, std::memcmp(block.data(), "LWC\x1a", 4));
            std::vector<uint8_t> back;
            ASSERT_TRUE(decodes(block, &back));
            EXPECT_EQ(back, data);
        }
    }
}

TEST_F(LwCodecTest, EncoderReportsTheBlockLengthWhateverItStartsFrom) {
    const auto data = sample(3000, true, 7);
    for (uint32_t start : {0u, 5u, 0xFFFFFFFFu}) {
        CodecResult encoded = encodeBlock(codec(), data, start);
        ASSERT_EQ(encoded.fault, CodecFault::None);
        const auto block = encoded.buffer.bytes();
        EXPECT_EQ(encoded.length, block.size());
        EXPECT_EQ(block[8] | block[9] << 8 | block[10] << 16 | block[11] << 24,
                  static_cast<int>(block.size()));
    }
}

TEST_F(LwCodecTest, RefusesDamagedHeaders) {
    const auto good = encode(sample(5000, true, 3));
    struct Case {
        const char* what;
        std::size_t offset;
        uint8_t delta;
    };
    const Case cases[] = {
        {"marker", 0, 1},
        {"marker's last byte", 3, 1},
        {"decoded length +1", 4, 1},
        {"decoded length -1", 4, 0xFF},
        {"decoded length huge", 7, 0x80},
        {"block length", 8, 1},
        {"block length high byte", 11, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto block = good;
        block[c.offset] = static_cast<uint8_t>(block[c.offset] + c.delta);
        EXPECT_FALSE(decodes(block));
    }
}

TEST_F(LwCodecTest, NeverDecodesADamagedStreamToOtherData) {
    const auto data = sample(2000, true, 11);
    const auto good = encode(data);
    for (std::size_t i = 12; i < good.size(); ++i) {
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            auto block = good;
            block[i] ^= flip;
            std::vector<uint8_t> back;
            // Flipping an unused padding bit of the last deflate byte changes
            // nothing; every other change must be refused.
            if (decodes(block, &back)) {
                EXPECT_EQ(back, data) << "byte " << i;
            }
        }
    }
}

TEST_F(LwCodecTest, RefusesEveryTruncation) {
    const auto good = encode(sample(700, false, 5));
    for (std::size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> block(good.begin(), good.begin() + length);
        EXPECT_FALSE(decodes(block));
        // Also with a header that agrees with the shorter length.
        if (length >= 12) {
            block[8] = static_cast<uint8_t>(length);
            block[9] = static_cast<uint8_t>(length >> 8);
            block[10] = block[11] = 0;
            EXPECT_FALSE(decodes(block));
        }
    }
}

TEST_F(LwCodecTest, RefusesTrailingBytesAfterTheStream) {
    auto block = encode(sample(300, true, 9));
    block.push_back(0);
    block[8] = static_cast<uint8_t>(block.size());
    block[9] = static_cast<uint8_t>(block.size() >> 8);
    EXPECT_FALSE(decodes(block));
}

}  // namespace
}  // namespace tw::sync
