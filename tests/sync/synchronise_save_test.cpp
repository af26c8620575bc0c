// One save synchronised end to end, on real files, through the real lwcodec
// and through codecs that misbehave.
#include "sync/synchronise_save.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "platform/platform.h"
#include "sync/block_marker.h"
#include "sync/codec_buffer.h"
#include "sync/save_job.h"
#include "sync/scenario_cache.h"
#include "tests/codec/bound_codec.h"
#include "tests/support/synchronise_save.h"
#include "tests/support/temp_folder.h"
#include "tests/sync/stream_builder.h"

// The paths whose time stamps were written: utimensat, which the platform
// layer calls to write a status back, is taken over here and passes every
// call on.
std::vector<std::string> timesWrittenTo;

// Defined with C linkage under the C library's own name, so the dynamic linker binds calls made in
// the test program to this one first. The signature has to match the library's exactly.
extern "C" int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
    using Real = int (*)(int, const char*, const struct timespec*, int);
    // RTLD_NEXT searches the objects loaded after this one. An ordinary lookup would find this
    // very function again and the call below would recurse without end. Being static, the lookup
    // is done once.
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "utimensat"));
    // Noted before the call is passed on, so an attempt that fails is counted as well.
    timesWrittenTo.emplace_back(path);
    return real(dir, path, times, flags);
}

namespace tw::sync {
namespace {

using testing::readFile;
using testing::StreamBuilder;
using testing::SynchroniseSave;
using testing::writeFile;

// Stands in for the user interface and keeps the reported paths in the order they arrive,
// duplicates included. Tests compare the whole list, so both the order and the number of reports
// matter. Nothing here empties the list; a test that loops over cases with reports clears it
// itself.
class RecordingUi : public MarkerReporter {
  public:
    std::vector<std::string> missingMarkers;
    void reportMissingMarker(const std::string& filePath) override {
        missingMarkers.push_back(filePath);
    }
};

// The real codec, for the fakes below to build on.
const LwCodec* realCodec = nullptr;

// Sets the out pointer to null but leaves the length unwritten, so a caller that uses the length
// without looking at the pointer reads whatever it held before.
int TW_LW_CALL decodeNothing(const void*, uint32_t, void** out, uint32_t*, uint32_t, uint32_t) {
    *out = nullptr;
    return 1;
}
// Decodes properly and then lowers the reported length by one. The buffer is still the real
// codec's, with its contents intact; only the length disagrees with the one announced in the block
// header. The decrement needs a non-empty result, since an unsigned 0 would wrap.
int TW_LW_CALL decodeOneByteShort(const void* b, uint32_t n, void** out, uint32_t* len, uint32_t x,
                                  uint32_t y) {
    const int rc = realCodec->decode(b, n, out, len, x, y);
    --*len;
    return rc;
}
// The real decoder, counting its calls.
int decodeCalls = 0;
// Tests set decodeCalls to 0 right before the calls they measure, because the count otherwise runs
// on from one case to the next.
int TW_LW_CALL decodeCounted(const void* b, uint32_t n, void** out, uint32_t* len, uint32_t x,
                             uint32_t y) {
    ++decodeCalls;
    return realCodec->decode(b, n, out, len, x, y);
}
// The encoder's counterpart of decodeNothing: a null buffer and an untouched length.
int TW_LW_CALL encodeNothing(const void*, uint32_t, void** out, uint32_t*, uint32_t, uint32_t) {
    *out = nullptr;
    return 1;
}
// Unlike encodeNothing, this hands back a real, non-null buffer and only its length is 0, so a
// check of the pointer alone does not notice it.
int TW_LW_CALL encodeEmpty(const void* d, uint32_t n, void** out, uint32_t* len, uint32_t x,
                           uint32_t y) {
    const int rc = realCodec->encode(d, n, out, len, x, y);
    *len = 0;
    return rc;
}
// Encodes something other than what it was given: the block is valid but
// does not round-trip.
int TW_LW_CALL encodeOtherData(const void* d, uint32_t n, void** out, uint32_t* len, uint32_t x,
                               uint32_t y) {
    // The input is const and belongs to the caller, so the change is made in a copy.
    std::vector<uint8_t> other(static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + n);
    // Flips one bit in the middle byte. XOR with a non-zero mask changes any value, so the data is
    // sure to differ while its length stays the same; only decoding the block and comparing the
    // bytes can show it. Needs n > 0.
    other[n / 2] ^= 0x40;
    return realCodec->encode(other.data(), n, out, len, x, y);
}
int TW_LW_CALL encodeWithoutMarker(const void* d, uint32_t n, void** out, uint32_t* len, uint32_t x,
                                   uint32_t y) {
    const int rc = realCodec->encode(d, n, out, len, x, y);
    // The marker starts with 0x4C ('L'), so 'X' in its place destroys it while the rest of the
    // block stays as the codec made it.
    static_cast<uint8_t*>(*out)[0] = 'X';
    return rc;
}

// Each test gets its own temporary folder, settings and reporter, while one loaded codec serves
// the whole suite. The usual course is that writeFiles encodes a save and its scenario to disk,
// SynchroniseSave runs on the save's path, and the file is read back and decoded for comparison
// with a stream built the same way.
class SynchroniseSaveTest : public ::testing::Test {
  protected:
    // Must run before any fake codec function that builds on the real one, since those go through
    // realCodec, which points into the object allocated here.
    static void SetUpTestSuite() {
        bound_ = new testing::BoundCodec(testing::loadLwCodec());
        realCodec = &bound_->codec;
    }
    // The pointer is cleared before the object it points into is deleted, so it does not dangle.
    static void TearDownTestSuite() {
        realCodec = nullptr;
        delete bound_;
    }

    // Creates the folders that savePath and scenarioPath point into, so the tests can write files
    // there directly. Tests that need a misbehaving codec change the settings and leave the
    // suite's codec alone.
    void SetUp() override {
        std::filesystem::create_directories(folder_.file("game/SCENARIO"));
        std::filesystem::create_directories(folder_.file("saves"));
        settings_.codec = bound_->codec;
        settings_.gameDirectory = folder_.file("game") + "/";
    }

    std::string savePath() const { return folder_.file("saves/save001.n14"); }
    // The 02 in the format is a minimum width, not a limit: 7 gives sceda07.n14 and 100 gives
    // sceda100.n14.
    std::string scenarioPath(unsigned n) const {
        char name[32];
        std::snprintf(name, sizeof name, "game/SCENARIO/sceda%02u.n14", n);
        return folder_.file(name);
    }

    // The bytes are copied out because the codec's buffer belongs to the result, which ends with
    // this function.
    std::vector<uint8_t> encode(const std::vector<uint8_t>& data) {
        CodecResult r = encodeBlock(bound_->codec, data, 0);
        EXPECT_EQ(r.fault, CodecFault::None);
        return {r.buffer.bytes().begin(), r.buffer.bytes().end()};
    }

    // Takes a span that starts at the block itself, so callers cut off a save's prefix first. As
    // in encode, the caller gets its own copy of the bytes.
    std::vector<uint8_t> decode(std::span<const uint8_t> block) {
        CodecResult r = decodeBlock(bound_->codec, block);
        EXPECT_EQ(r.fault, CodecFault::None);
        return {r.buffer.bytes().begin(), r.buffer.bytes().end()};
    }

    // Bytes that hold neither a block marker nor a stream anchor.
    std::vector<uint8_t> noise(std::size_t size) {
        std::vector<uint8_t> bytes(size);
        // The remainder is 0 to 0x3F, so every byte falls in 0x80 to 0xBF, well away from the
        // marker bytes 0x4C 0x57 0x43 0x1A.
        for (auto& b : bytes) b = static_cast<uint8_t>(random_() % 0x40 + 0x80);
        return bytes;
    }

    // Has the same three groups, with the same types and counts, as saveStream. Keep the two in
    // step: the tests expect a synchronised save to equal saveStream(8, letter) for the letter
    // used here.
    static StreamBuilder scenarioStream(char letter = 's') {
        StreamBuilder s;
        s.scenarioHeader(4).countedDefault(2, 2, 8, letter).countedDefault(6, 3, 8, letter);
        s.countedDefault(17, 1, 8, letter).end();
        return s;
    }
    // A decoded save whose texts are `extra` letters long past their numbers;
    // with extra 8 and 's' it holds the scenario's texts already. Its
    // incompressible lead keeps the block longer than 256 bytes.
    StreamBuilder saveStream(std::size_t extra, char letter) {
        // Starts from the stored lead instead of fresh noise, so two calls with the same arguments
        // give identical bytes. The tests rely on this when they compare a decoded file with a
        // newly built stream.
        StreamBuilder s;
        s.bytes = leadNoise_;
        s.saveAnchor(0).countedDefault(2, 2, extra, letter).countedDefault(6, 3, extra, letter);
        s.countedDefault(17, 1, extra, letter).end();
        return s;
    }

    // Writes a save of prefix length k (k = 0 or k > 0x105) and the scenario
    // it names; returns the scenario number.
    unsigned writeFiles(std::size_t k, const std::vector<uint8_t>& decodedSave,
                        unsigned number = 7) {
        const auto block = encode(decodedSave);
        std::vector<uint8_t> save;
        if (k > 0) {
            // The byte at 0x105 names the scenario, so a prefix needs at least 0x106 bytes for the
            // assignment below to stay inside it.
            save = noise(k);
            save[0x105] = static_cast<uint8_t>(number);
        } else {
            // Without a prefix the number cannot be chosen: the argument is ignored and whatever
            // the encoder put at that offset decides. That is why the number is returned, and why
            // at() is used, which throws if the block is too short.
            number = block.at(0x105);  // the byte at 0x105 lies inside the block
        }
        save.insert(save.end(), block.begin(), block.end());
        writeFile(savePath(), save);
        writeScenario(number);
        return number;
    }

    // Writes scenario `number` with texts ending in `letter`.
    void writeScenario(unsigned number, char letter = 's') {
        // Bytes after the stream's end are never read; incompressible ones
        // keep the scenario's block longer than 256 bytes behind its prefix.
        std::vector<uint8_t> scenario = noise(40);
        StreamBuilder stream = scenarioStream(letter);
        // Encoded together with the stream as one block, so the block's decoded length is larger
        // than the stream that ends inside it.
        const auto trailer = noise(400);
        stream.bytes.insert(stream.bytes.end(), trailer.begin(), trailer.end());
        const auto scenarioBlock = encode(stream.bytes);
        scenario.insert(scenario.end(), scenarioBlock.begin(), scenarioBlock.end());
        writeFile(scenarioPath(number), scenario);
    }

    // The mask keeps the permission bits and drops the file type, so the result can be compared
    // directly with values such as 0444.
    static mode_t modeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    // The fixed seed and a new fixture for each test make the noise the same in every run. It has
    // to be declared before leadNoise_, because members are initialised in order and noise() draws
    // from it.
    std::mt19937 random_{1234};
    // Drawn once per test, so every stream built by saveStream in that test begins with the same
    // 600 bytes.
    std::vector<uint8_t> leadNoise_ = noise(600);
    testing::TempFolder folder_;
    SyncSettings settings_;
    RecordingUi ui_;
    // Static, since the suite-wide set-up and tear-down are static functions and the codec
    // outlives each single fixture.
    static testing::BoundCodec* bound_;
};

testing::BoundCodec* SynchroniseSaveTest::bound_ = nullptr;

TEST_F(SynchroniseSaveTest, RewritesTheBlockBehindThePrefixKeptByteForByte) {
    // With k = 0 the block starts the file and the scenario number is read from inside it; with
    // 0x300 there is a prefix that has to survive the rewrite.
    for (std::size_t k : {0u, 0x300u}) {
        SCOPED_TRACE(::testing::Message() << "prefix of " << k << " bytes");
        writeFiles(k, saveStream(0, 'x').bytes);
        const auto before = readFile(savePath());
        // Starts read-only, so the run has to make the file writable as well as replace its
        // contents.
        ASSERT_EQ(::chmod(savePath().c_str(), 0444), 0);

        const SaveResult result = SynchroniseSave(savePath(), settings_, ui_);
        EXPECT_EQ(result.status, SaveStatus::Synchronised) << texts::Chinese(result.reason);
        // One term for each of the three groups of the stream, 11 texts in all. The number of
        // texts differs from the number of records: the first group has 2 records and the last has
        // 1.
        EXPECT_EQ(result.texts.rewritten, 4u + 3u + 4u);
        EXPECT_EQ(result.texts.leftAlone(), 0u);
        EXPECT_TRUE(ui_.missingMarkers.empty());

        const auto after = readFile(savePath());
        // Stops here if the file is too short, because the next lines read up to byte 11 of the
        // block.
        ASSERT_GT(after.size(), k + 12);
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + k, after.begin()));
        const std::span<const uint8_t> block = std::span<const uint8_t>(after).subspan(k);
        // Bytes 8 to 11 hold the length of the whole block, header included, with the lowest byte
        // first. For example 10 02 00 00 is 0x210, or 528 bytes, and the file must then be k + 528
        // bytes long.
        EXPECT_EQ(block[8] | block[9] << 8 | block[10] << 16 | block[11] << 24,
                  static_cast<int>(after.size() - k))
            << "the file ends where the new block ends";
        // Compares the complete decoded save, so it also proves that everything around the texts,
        // the lead included, came through the rewrite unchanged.
        EXPECT_EQ(decode(block), saveStream(8, 's').bytes);
        EXPECT_EQ(modeOf(savePath()) & S_IWUSR, static_cast<mode_t>(S_IWUSR));
        EXPECT_EQ(std::filesystem::directory_iterator(folder_.file("saves"))->path().filename(),
                  "save001.n14");
        // Together with the name checked above, a count of one shows that no temporary file or
        // other leftover stays beside the save.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.file("saves")),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

TEST_F(SynchroniseSaveTest, AFileWithoutBlockMarkerLeavesTheSaveAsItWas) {
    struct Case {
        const char* what;
        bool saveHasMarker;
        bool scenarioHasMarker;
    };
    // With both markers missing, both files must be reported in one run, not just the first one
    // found.
    const Case cases[] = {{"save", false, true}, {"scenario", true, false}, {"both", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui_.missingMarkers.clear();
        writeFiles(0x200, saveStream(0, 'x').bytes, 9);
        // 2000 bytes are long enough to contain offset 0x105, so the save can still name its
        // scenario and is not turned away as too short.
        if (!c.saveHasMarker) writeFile(savePath(), noise(2000));
        if (!c.scenarioHasMarker) writeFile(scenarioPath(9), noise(2000));
        auto before = readFile(savePath());
        // Noise holds a value from 0x80 to 0xBF here. A 0x85, for instance, would name scenario
        // 133, which does not exist, and the run would throw instead of skipping. Where the save
        // kept its marker the byte is 9 already.
        before[0x105] = 9;
        writeFile(savePath(), before);
        ASSERT_EQ(::chmod(savePath().c_str(), 0444), 0);

        const SaveResult result = SynchroniseSave(savePath(), settings_, ui_);
        EXPECT_EQ(result.status, SaveStatus::Skipped);
        EXPECT_NE(texts::Chinese(result.reason).find("没有找到压缩标志"), std::string::npos)
            << texts::Chinese(result.reason);
        // The save is expected before the scenario; the comparison below depends on that order.
        std::vector<std::string> expected;
        if (!c.saveHasMarker) expected.push_back(savePath());
        if (!c.scenarioHasMarker) expected.push_back(scenarioPath(9));
        EXPECT_EQ(ui_.missingMarkers, expected);
        EXPECT_EQ(readFile(savePath()), before);
        EXPECT_EQ(modeOf(savePath()) & S_IWUSR, static_cast<mode_t>(S_IWUSR))
            << "read-only is cleared all the same";
    }
}

TEST_F(SynchroniseSaveTest, TheScenarioNumberNamesTheScenarioFile) {
    // 0 and 7 need the padding, 99 and 100 lie on either side of the change to three digits, and
    // 200 is above 127, so it goes wrong if the byte is read as signed.
    for (unsigned number : {0u, 7u, 99u, 100u, 200u}) {
        std::vector<uint8_t> save = noise(0x300);
        save[0x105] = static_cast<uint8_t>(number);
        writeFile(savePath(), save);
        try {
            // The save is pure noise without a marker and no scenario file has been written, so
            // the exception has to come from the attempt to read the scenario.
            SynchroniseSave(savePath(), settings_, ui_);
            ADD_FAILURE() << "a missing scenario file must throw";
        } catch (const platform::FileError& error) {
            EXPECT_EQ(error.path(), scenarioPath(number));
        }
        EXPECT_EQ(readFile(savePath()), save);
    }
    // None of these saves has a marker, yet nothing was reported: the missing scenario file ends
    // the run before the markers are reported.
    EXPECT_TRUE(ui_.missingMarkers.empty());
}

TEST_F(SynchroniseSaveTest, ACodecThatFailsOrDoesNotRoundTripLeavesTheSaveAsItWas) {
    struct Case {
        const char* what;
        LwDecodeFn decode;
        LwEncodeFn encode;
    };
    // Each case replaces one of the two functions; a null entry keeps the real one, so the fault
    // comes from a single place.
    const Case cases[] = {
        {"decoder returns no buffer", decodeNothing, nullptr},
        {"decoder returns a wrong length", decodeOneByteShort, nullptr},
        {"encoder returns no buffer", nullptr, encodeNothing},
        {"encoder returns an empty block", nullptr, encodeEmpty},
        {"encoder's block decodes to other data", nullptr, encodeOtherData},
        {"encoder's block lacks the marker", nullptr, encodeWithoutMarker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFiles(0x200, saveStream(0, 'x').bytes);
        const auto before = readFile(savePath());
        // Changed in a copy, so a fake from one case does not carry over into the next.
        SyncSettings settings = settings_;
        if (c.decode) settings.codec.decode = c.decode;
        if (c.encode) settings.codec.encode = c.encode;

        const SaveResult result = SynchroniseSave(savePath(), settings, ui_);
        // A misbehaving codec gives Failed, whereas a save or scenario that cannot be used gives
        // Skipped.
        EXPECT_EQ(result.status, SaveStatus::Failed);
        EXPECT_FALSE(texts::Chinese(result.reason).empty());
        EXPECT_EQ(readFile(savePath()), before);
        // The failure must not leave a half-finished file beside the save either.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.file("saves")),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

// A save or scenario whose block header announces more decoded bytes than
// any real file holds is refused with its reason before the codec is asked
// to decode it (it would size its buffer by that length): in the main
// process and in a worker given such a job all the same.
TEST_F(SynchroniseSaveTest, ABlockAnnouncingMoreThanTheLargestDecodedLengthIsNeverDecoded) {
    const struct {
        const char* what;
        bool inSave;
        uint32_t announced;
        texts::MessageId reason;
    } cases[] = {
        {"save, one byte past", true, kLargestDecodedLength + 1,
         texts::MessageId::SaveDecodedTooLarge},
        {"save, 4 GiB", true, 0xFFFFFFFFu, texts::MessageId::SaveDecodedTooLarge},
        {"scenario, one byte past", false, kLargestDecodedLength + 1,
         texts::MessageId::ScenarioDecodedTooLarge},
        {"scenario, 4 GiB", false, 0xFFFFFFFFu, texts::MessageId::ScenarioDecodedTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned number = writeFiles(0x200, saveStream(0, 'x').bytes);
        const std::string path = c.inSave ? savePath() : scenarioPath(number);
        std::vector<uint8_t> bytes = readFile(path);
        // Dereferenced without a check because writeFiles has just put a block into either file.
        const std::size_t marker = *findBlockMarker(bytes);
        // Overwrites the announced decoded length, stored right after the four marker bytes with
        // the lowest byte first: i = 0 writes bits 0 to 7 at marker + 4, and i = 3 writes bits 24
        // to 31 at marker + 7. The compressed data itself is left as it was.
        for (int i = 0; i < 4; ++i)
            bytes[marker + 4 + i] = static_cast<uint8_t>(c.announced >> (8 * i));
        writeFile(path, bytes);
        // Read after the header was changed, so that in the cases that alter the save the
        // comparison is made with the altered file.
        const auto before = readFile(savePath());
        SyncSettings settings = settings_;
        settings.codec.decode = decodeCounted;
        // Reset once per case and checked only at the end, so the expected 0 covers both
        // SynchroniseSave and the direct ComputeSave call.
        decodeCalls = 0;

        const SaveResult result = SynchroniseSave(savePath(), settings, ui_);
        EXPECT_EQ(result.status, SaveStatus::Skipped);
        EXPECT_EQ(result.reason.id, c.reason);
        // The reason has to give the announced length, the limit and the path of the file at
        // fault, which is the scenario's path when the scenario was altered.
        EXPECT_NE(texts::Chinese(result.reason).find(std::to_string(c.announced)),
                  std::string::npos)
            << texts::Chinese(result.reason);
        EXPECT_NE(texts::Chinese(result.reason).find(std::to_string(kLargestDecodedLength)),
                  std::string::npos)
            << texts::Chinese(result.reason);
        EXPECT_NE(texts::Chinese(result.reason).find(path), std::string::npos)
            << texts::Chinese(result.reason);
        EXPECT_EQ(readFile(savePath()), before);

        // The worker's side: the same job handed to it directly.
        const std::vector<uint8_t> save = readFile(savePath());
        const std::vector<uint8_t> scenario = readFile(scenarioPath(number));
        // Starts empty, so a scenario kept from an earlier case cannot be the reason that nothing
        // is decoded.
        ScenarioCache cache;
        const ComputedSave computed = ComputeSave(
            SaveJob{savePath(), scenarioPath(number), save, scenario}, settings.codec, cache);
        EXPECT_EQ(computed.result.status, SaveStatus::Skipped);
        EXPECT_EQ(computed.result.reason.id, c.reason);
        EXPECT_TRUE(computed.newBlock.empty());
        EXPECT_EQ(decodeCalls, 0);
    }
}

// Asked for them, the codec side digests a synchronised save as it was read
// and as it is to be written (its prefix kept, then the new block); a save
// it does not rewrite, or a job that did not ask, gets none.
TEST_F(SynchroniseSaveTest, TheCodecSideDigestsTheSaveItRewritesWhenAsked) {
    // Feeding the parts one after another gives the digest of their concatenation, so the expected
    // file can be hashed without joining the prefix and the new block.
    const auto digestOf = [](std::span<const std::span<const uint8_t>> parts) {
        platform::Sha256 hash;
        for (const auto part : parts) hash.update(part);
        return hash.finish();
    };
    for (const bool asked : {false, true}) {
        const unsigned number = writeFiles(0x300, saveStream(0, 'x').bytes);
        const std::vector<uint8_t> save = readFile(savePath());
        const std::vector<uint8_t> scenario = readFile(scenarioPath(number));
        ScenarioCache cache;
        const ComputedSave computed =
            ComputeSave(SaveJob{savePath(), scenarioPath(number), save, scenario, asked},
                        settings_.codec, cache);
        ASSERT_EQ(computed.result.status, SaveStatus::Synchronised)
            << texts::Chinese(computed.result.reason);
        // Also checks the negative case: a rewritten save whose job did not ask carries no
        // digests.
        ASSERT_EQ(computed.digests.has_value(), asked);
        if (!asked) continue;
        const std::span<const uint8_t> whole[] = {save};
        EXPECT_EQ(computed.digests->old, digestOf(whole));
        // The file as it will be written: the first 0x300 bytes of the old save, then the new
        // block in place of everything after them.
        const std::span<const uint8_t> written[] = {std::span(save).first(0x300),
                                                    computed.newBlock};
        EXPECT_EQ(computed.digests->written, digestOf(written));

        // The same save already up to date.
        writeFiles(0x300, saveStream(8, 's').bytes, number);
        const std::vector<uint8_t> upToDate = readFile(savePath());
        // Uses the scenario bytes read earlier, although writeFiles has since written the file
        // again with new noise. The job works on the bytes it is given, and the texts in them are
        // the same. Digests are asked for, so their absence comes from the Unchanged status.
        const ComputedSave unchanged =
            ComputeSave(SaveJob{savePath(), scenarioPath(number), upToDate, scenario, true},
                        settings_.codec, cache);
        EXPECT_EQ(unchanged.result.status, SaveStatus::Unchanged);
        EXPECT_FALSE(unchanged.digests);
    }
}

TEST_F(SynchroniseSaveTest, AnUnboundCodecIsAFailureThatTouchesNothing) {
    writeFiles(0x200, saveStream(0, 'x').bytes);
    ASSERT_EQ(::chmod(savePath().c_str(), 0444), 0);
    // Only the encoder is missing. The decoder still works, so the run must refuse a codec that is
    // bound in part, not just one that is absent altogether.
    settings_.codec.encode = nullptr;
    const SaveResult result = SynchroniseSave(savePath(), settings_, ui_);
    EXPECT_EQ(result.status, SaveStatus::Failed);
    // The full mode is compared: unlike a skipped save, this one must still be read-only
    // afterwards.
    EXPECT_EQ(modeOf(savePath()), 0444u);
}

TEST_F(SynchroniseSaveTest, ASaveThatAlreadyMatchesIsNotWritten) {
    writeFiles(0x200, saveStream(8, 's').bytes);
    const auto before = readFile(savePath());
    struct stat st {};
    ::stat(savePath().c_str(), &st);
    const SaveResult result = SynchroniseSave(savePath(), settings_, ui_);
    EXPECT_EQ(result.status, SaveStatus::Unchanged);
    // All 11 texts are counted although each of them already has its final value, so the count
    // cannot be used to tell whether the save changed. The status does that.
    EXPECT_EQ(result.texts.rewritten, 11u);
    EXPECT_EQ(readFile(savePath()), before);
    struct stat after {};
    ::stat(savePath().c_str(), &after);
    // Equal bytes alone would not show a rewrite that puts a new file with the same contents in
    // the old one's place; the inode number would change.
    EXPECT_EQ(after.st_ino, st.st_ino) << "the file was replaced";
}

// Read-only is the one attribute a run clears. The bits the system or a
// cloud client sets (OneDrive's pinned and unpinned, not indexed,
// compressed, offline) and hidden or archive stay as they are and never make
// the run write the save's attributes or times; a read-only save is made
// writable whatever else it carries.
TEST_F(SynchroniseSaveTest, OnlyReadOnlyMakesTheRunWriteASavesStatus) {
    const struct {
        const char* what;
        uint32_t found;  // the attributes the save reads with
        // Set through the file mode, not through found, which is why the plain read-only row has 0
        // there.
        bool readOnly;
    } cases[] = {
        {"pinned", 0x80000, false},     {"unpinned", 0x100000, false},
        {"not indexed", 0x2000, false}, {"compressed", 0x800, false},
        {"offline", 0x1000, false},     {"hidden and archive", 0x22, false},
        {"read-only", 0, true},         {"read-only and pinned", 0x80000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Too short to name a scenario: decided without the codec, and only
        // its status is looked at.
        writeFile(savePath(), std::vector<uint8_t>(16, 0x41));
        ASSERT_EQ(::chmod(savePath().c_str(), c.readOnly ? 0444 : 0644), 0);
        PreparedSave prepared = PrepareSave(savePath(), settings_.gameDirectory, false);
        // Both optionals are dereferenced below, so the test stops here if either is empty.
        ASSERT_TRUE(prepared.status && prepared.decided);
        // As the system would report them on Windows.
        prepared.status->attributes |= c.found;
        // Emptied after the preparation, so that only writes made by CommitSave are counted.
        timesWrittenTo.clear();
        // Passes on the decision already made, with an empty block and no digests, so there is
        // nothing to write except possibly the status.
        const SaveResult result = CommitSave(
            prepared, ComputedSave{*prepared.decided, {}, std::nullopt}, false, nullptr, ui_);
        EXPECT_EQ(result.status, SaveStatus::Skipped);
        EXPECT_EQ(timesWrittenTo.size(), c.readOnly ? 1u : 0u);
        EXPECT_EQ(modeOf(savePath()) & S_IWUSR, S_IWUSR);
        // Puts the file back to writable for the next case, even if the expectation above did not
        // hold.
        ASSERT_EQ(::chmod(savePath().c_str(), 0644), 0);
    }
}

TEST_F(SynchroniseSaveTest, ADryRunChangesNothingOnDisk) {
    writeFiles(0x200, saveStream(0, 'x').bytes);
    const auto before = readFile(savePath());
    ASSERT_EQ(::chmod(savePath().c_str(), 0444), 0);
    settings_.dryRun = true;
    const SaveResult result = SynchroniseSave(savePath(), settings_, ui_);
    // A dry run still reports what a real run would have done. Only the disk shows the difference:
    // the contents are the same and the read-only mode, which a real run clears, is still set.
    EXPECT_EQ(result.status, SaveStatus::Synchronised);
    EXPECT_EQ(readFile(savePath()), before);
    EXPECT_EQ(modeOf(savePath()), 0444u);
}

TEST_F(SynchroniseSaveTest, SavesItCannotReadAreSkippedUnchanged) {
    struct Case {
        const char* what;
        std::vector<uint8_t> save;
    };
    StreamBuilder truncated = saveStream(0, 'x');
    truncated.bytes.pop_back();  // the end type dword loses two bytes
    truncated.bytes.pop_back();
    StreamBuilder noAnchor;
    // The group that follows is well formed, so the missing anchor is the only reason the stream
    // cannot be understood.
    noAnchor.bytes = noise(700);
    noAnchor.countedDefault(6, 1).end();
    for (const auto& [what, decoded] :
         {std::pair{"stream cut short", truncated.bytes}, std::pair{"no anchor", noAnchor.bytes}}) {
        SCOPED_TRACE(what);
        writeFiles(0x200, decoded);
        const auto before = readFile(savePath());
        const SaveResult result = SynchroniseSave(savePath(), settings_, ui_);
        EXPECT_EQ(result.status, SaveStatus::Skipped);
        // Both kinds of damage end in the same reason, that the structure was not recognised.
        EXPECT_NE(texts::Chinese(result.reason).find("无法识别其结构"), std::string::npos)
            << texts::Chinese(result.reason);
        EXPECT_EQ(readFile(savePath()), before);
    }
    {
        SCOPED_TRACE("too short to name its scenario");
        // 0x105 bytes have the offsets 0 to 0x104, exactly one too few to hold the scenario
        // number. No scenario file is needed, as the save is turned away before one can be named.
        const auto shortSave = noise(0x105);
        writeFile(savePath(), shortSave);
        const SaveResult result = SynchroniseSave(savePath(), settings_, ui_);
        EXPECT_EQ(result.status, SaveStatus::Skipped);
        EXPECT_EQ(readFile(savePath()), shortSave);
    }
}

// The save synchronised with and without a scenario cache, twice each from
// the same bytes: results, messages and files are the same, and with the
// cache the scenario is decoded for the first save only.
TEST_F(SynchroniseSaveTest, ACachedScenarioGivesTheSameResultsAndIsDecodedOnce) {
    struct Case {
        const char* what;
        std::vector<uint8_t> decodedSave;
        SaveStatus status;
    };
    StreamBuilder cut = saveStream(0, 'x');
    cut.bytes.pop_back();  // the end type dword loses two bytes
    cut.bytes.pop_back();
    const Case cases[] = {
        {"old texts", saveStream(0, 'x').bytes, SaveStatus::Synchronised},
        {"up to date", saveStream(8, 's').bytes, SaveStatus::Unchanged},
        {"not understood", cut.bytes, SaveStatus::Skipped},
    };
    // Set before the copy for the cached runs is made below, so all four runs count their decodes.
    settings_.codec.decode = decodeCounted;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFiles(0x200, c.decodedSave);
        const auto before = readFile(savePath());
        // A new cache for each case, so that its first cached run finds nothing kept.
        ScenarioCache cache;
        SyncSettings cached = settings_;
        cached.scenarios = &cache;

        std::vector<SaveResult> results;
        std::vector<std::vector<uint8_t>> files;
        std::vector<int> decodes;
        // Runs 0 and 1 go without the cache, runs 2 and 3 share it. Run 2 fills it and run 3
        // profits from it, so the order matters to the counts compared below.
        for (const SyncSettings* settings : {&settings_, &settings_, &cached, &cached}) {
            // A run may have rewritten the save, so the original bytes are put back; otherwise the
            // second run would find it already up to date.
            writeFile(savePath(), before);
            decodeCalls = 0;
            results.push_back(SynchroniseSave(savePath(), *settings, ui_));
            decodes.push_back(decodeCalls);
            files.push_back(readFile(savePath()));
        }
        EXPECT_EQ(results[0].status, c.status) << texts::Chinese(results[0].reason);
        for (std::size_t i = 1; i < results.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(results[i].status, results[0].status);
            EXPECT_EQ(texts::Chinese(results[i].reason), texts::Chinese(results[0].reason));
            EXPECT_EQ(results[i].texts.rewritten, results[0].texts.rewritten);
            EXPECT_EQ(results[i].texts.leftAlone(), results[0].texts.leftAlone());
            EXPECT_EQ(files[i], files[0]);
        }
        EXPECT_EQ(decodes[2], decodes[0]) << "the first save decodes the scenario";
        // Exactly one decode fewer holds for every case, including the save that is not
        // understood, so the scenario is decoded and kept even when the save ends up skipped.
        EXPECT_EQ(decodes[3], decodes[0] - 1) << "the second save uses the kept one";
        EXPECT_EQ(cache.size(), 1u);
    }
    EXPECT_TRUE(ui_.missingMarkers.empty());
}

TEST_F(SynchroniseSaveTest, ACachedScenarioWithoutMarkerIsReportedForEverySave) {
    for (bool saveHasMarker : {true, false}) {
        SCOPED_TRACE(saveHasMarker ? "save with marker" : "neither has a marker");
        ui_.missingMarkers.clear();
        writeFiles(0x200, saveStream(0, 'x').bytes, 9);
        if (!saveHasMarker) {
            auto save = noise(2000);
            // Noise would name a scenario from 128 to 191, which has no file, so the number 9 is
            // put in by hand.
            save[0x105] = 9;
            writeFile(savePath(), save);
        }
        writeFile(scenarioPath(9), noise(2000));
        ScenarioCache cache;
        // The cache lives for one pass of the loop, so the pointer is set anew each time before it
        // is used.
        settings_.scenarios = &cache;
        std::vector<std::string> expected;
        for (int i = 0; i < 2; ++i) {
            const SaveResult result = SynchroniseSave(savePath(), settings_, ui_);
            EXPECT_EQ(result.status, SaveStatus::Skipped);
            // The reason must name the scenario even when it comes from the cache and the save
            // lacks a marker too.
            EXPECT_NE(texts::Chinese(result.reason).find(scenarioPath(9)), std::string::npos)
                << texts::Chinese(result.reason);
            if (!saveHasMarker) expected.push_back(savePath());
            expected.push_back(scenarioPath(9));
        }
        // With a marker in the save the list is the scenario twice; without one it is save,
        // scenario, save, scenario. A cache that remembered the scenario as already reported would
        // give a shorter list.
        EXPECT_EQ(ui_.missingMarkers, expected);
    }
}

TEST_F(SynchroniseSaveTest, ACachedScenarioIsReadAgainForEverySave) {
    // Shared by all the steps below, so each of them starts with the scenario of the step before
    // still kept.
    ScenarioCache cache;
    settings_.scenarios = &cache;
    writeFiles(0x200, saveStream(0, 'x').bytes);
    const auto before = readFile(savePath());
    ASSERT_EQ(SynchroniseSave(savePath(), settings_, ui_).status, SaveStatus::Synchronised);
    // The span looks into the temporary vector from readFile, which lives only to the end of this
    // full expression. That is long enough because decode returns a copy.
    EXPECT_EQ(decode(std::span<const uint8_t>(readFile(savePath())).subspan(0x200)),
              saveStream(8, 's').bytes);

    {
        SCOPED_TRACE("the scenario file changed: its new texts are written");
        // Number 7 is the default of writeFiles, so this replaces the very file that the cache has
        // just taken in.
        writeScenario(7, 't');
        writeFile(savePath(), before);
        ASSERT_EQ(SynchroniseSave(savePath(), settings_, ui_).status, SaveStatus::Synchronised);
        EXPECT_EQ(decode(std::span<const uint8_t>(readFile(savePath())).subspan(0x200)),
                  saveStream(8, 't').bytes);
    }
    {
        SCOPED_TRACE("the scenario file is gone: a file error as without the cache");
        // The cache still holds this scenario, but it must not hide the missing file.
        std::filesystem::remove(scenarioPath(7));
        writeFile(savePath(), before);
        try {
            SynchroniseSave(savePath(), settings_, ui_);
            ADD_FAILURE() << "a missing scenario file must throw";
        } catch (const platform::FileError& error) {
            EXPECT_EQ(error.path(), scenarioPath(7));
        }
        EXPECT_EQ(readFile(savePath()), before);
    }
}

TEST(ScenarioCache, KeepsAScenarioWhileItsBytesStayTheSame) {
    // The marker sits at offset 3, behind three other bytes, which is what the search at offset 0
    // below is meant to miss.
    const std::vector<uint8_t> image = {'p', 'r', 'e', 0x4C, 0x57, 0x43, 0x1A, 1, 2, 3};
    ScenarioCache cache;
    ScenarioFile* first = &cache.find("a", image);
    // The same address shows that the kept entry was handed out, not an equal new one.
    EXPECT_EQ(&cache.find("a", image), first);
    EXPECT_FALSE(cache.find("a", image).marker()) << "a short file is searched at offset 0 only";
    // The bytes are the same as under "a", so the path must be part of what tells entries apart.
    // The pointer is not used after this line, since the entry for "a" is about to change.
    EXPECT_NE(&cache.find("b", image), first) << "another path is another scenario";
    EXPECT_EQ(cache.size(), 2u);

    std::vector<uint8_t> changed = image;
    changed[0] = 0x4C;  // same length, other bytes
    changed[1] = 0x57;
    changed[2] = 0x43;
    changed[3] = 0x1A;
    // A cache that compared only path and length would return the old scenario here. The new bytes
    // take the place of the old under the same path, so the size stays at 2, and the marker is
    // looked for afresh and found at 0.
    ScenarioFile& again = cache.find("a", changed);
    EXPECT_TRUE(std::ranges::equal(again.image(), changed));
    EXPECT_EQ(again.marker(), std::optional<std::size_t>(0));
    EXPECT_EQ(cache.size(), 2u);

    // Together with "a" and "b" this makes kCapacity + 5 different paths, so older entries have to
    // give way for the size to stay at the limit.
    for (std::size_t i = 0; i < ScenarioCache::kCapacity + 3; ++i)
        cache.find("more" + std::to_string(i), image);
    EXPECT_EQ(cache.size(), ScenarioCache::kCapacity);
}

// Compared letter by letter, so a change to the wording or the case of a status name shows up
// here.
TEST(SaveStatusText, NamesEveryStatus) {
    EXPECT_STREQ(toString(SaveStatus::Synchronised), "synchronised");
    EXPECT_STREQ(toString(SaveStatus::Unchanged), "unchanged");
    EXPECT_STREQ(toString(SaveStatus::Skipped), "skipped");
    EXPECT_STREQ(toString(SaveStatus::Failed), "failed");
}

}  // namespace
}  // namespace tw::sync
