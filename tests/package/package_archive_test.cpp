#include "package/package_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/entry_header_encoder.h"
#include "test_files.h"

namespace tw::package {
namespace {

using test::Bytes;
using test::RawEntry;

class PackageArchiveTest : public ::testing::Test {
  protected:
    // Writes the package and opens it; the open must succeed.
    void openPackage(const Bytes& bytes) {
        path_ = folder_.write("test.sogp", bytes);
        const PackageResult opened = archive_.open(path_);
        ASSERT_TRUE(opened) << texts::English(opened.reason);
    }

    test::TempFolder folder_;
    std::string path_;
    PackageArchive archive_;
};

TEST_F(PackageArchiveTest, ZeroBytePackageHasNoEntries) {
    openPackage({});
    EXPECT_EQ(archive_.entryCount(), 0u);
    EXPECT_EQ(archive_.findEntry(u"dlluse.txt"), -1);
    EXPECT_EQ(archive_.findEntry(u""), -1);
}

TEST_F(PackageArchiveTest, MissingFileIsReported) {
    const PackageResult opened = archive_.open((folder_.path() / "absent.sogp").string());
    EXPECT_FALSE(opened);
    EXPECT_FALSE(opened.reason.empty());
    EXPECT_EQ(archive_.entryCount(), 0u);
}

TEST_F(PackageArchiveTest, ListsEntriesWithTheirFieldsInFileOrder) {
    RawEntry first = test::storedEntry(u"46.jpg", {1, 2, 3});
    first.words = {7, 8, 0, 0};
    RawEntry second = test::zlibEntry(u"dlluse.txt", Bytes(300, 'r'), 0xCAFEBABE);
    second.words = {9, 10, 11, 12};
    // The second header is coded by the encoder and ends by size, the first
    // by an end token after literals.
    EntryHeader record{};
    const Bytes raw = test::headerRecord(second);
    std::copy(raw.begin(), raw.end(), record.begin());
    const Bytes firstCode = test::literalCode(test::headerRecord(first), 2560);
    const Bytes secondCode = encodeEntryHeader(record, HeaderEnding::FullSize).value();

    Bytes package = firstCode;
    package.insert(package.end(), first.stored.begin(), first.stored.end());
    package.insert(package.end(), secondCode.begin(), secondCode.end());
    package.insert(package.end(), second.stored.begin(), second.stored.end());
    openPackage(package);

    ASSERT_EQ(archive_.entryCount(), 2u);
    const PackageEntry& a = archive_.entries()[0];
    EXPECT_EQ(a.name, u"46.jpg");
    EXPECT_EQ(a.folder, u"");
    EXPECT_EQ(a.method, 0u);
    EXPECT_EQ(a.storedSize, 3u);
    EXPECT_EQ(a.size, 3u);
    EXPECT_EQ(a.leadingWords, (std::array<std::uint32_t, 4>{7, 8, 0, 0}));
    EXPECT_EQ(a.dataOffset, firstCode.size());
    const PackageEntry& b = archive_.entries()[1];
    EXPECT_EQ(b.name, u"dlluse.txt");
    EXPECT_EQ(b.method, 1u);
    EXPECT_EQ(b.key, 0xCAFEBABEu);
    EXPECT_EQ(b.size, 300u);
    EXPECT_EQ(b.storedSize, second.stored.size());
    EXPECT_EQ(b.leadingWords, (std::array<std::uint32_t, 4>{9, 10, 11, 12}));
    EXPECT_EQ(b.dataOffset, firstCode.size() + 3 + secondCode.size());

    Bytes content;
    ASSERT_TRUE(archive_.extract(1, content));
    EXPECT_EQ(content, Bytes(300, 'r'));
}

TEST_F(PackageArchiveTest, LookupFoldsOnlyAsciiLettersAndJoinsFolderAndName) {
    RawEntry inFolder = test::storedEntry(u"a.txt", {'f'});
    inFolder.folder = u"cfg\\";
    openPackage(test::writePackage({
        test::storedEntry(u"dlluse.txt", {'d'}),
        test::storedEntry(u"\u00C4rger.txt", {'u'}),  // Ä
        inFolder,
    }));
    const std::vector<std::pair<std::u16string, int>> cases =
        {
            {u"dlluse.txt", 0},      {u"DLLUSE.TXT", 0},   {u"DllUse.Txt", 0},
            {u"dlluse.tx", -1},      {u"dlluse.txt ", -1}, {u"\u00C4RGER.TXT", 1},
            {u"\u00E4rger.txt", -1},  // ä does not match Ä
            {u"cfg\\a.txt", 2},      {u"CFG\\A.TXT", 2},   {u"a.txt", -1},
            {u"cfg/a.txt", -1},
        };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        EXPECT_EQ(archive_.findEntry(name), expected);
    }
}

TEST_F(PackageArchiveTest, FirstOfTwoEqualNamesIsFound) {
    openPackage(test::writePackage({
        test::zlibEntry(u"dup.txt", {'o', 'n', 'e'}, 1),
        test::zlibEntry(u"DUP.txt", {'t', 'w', 'o'}, 2),
    }));
    ASSERT_EQ(archive_.findEntry(u"dup.txt"), 0);
    Bytes content;
    ASSERT_TRUE(archive_.extract(0, content));
    EXPECT_EQ(content, (Bytes{'o', 'n', 'e'}));
}

TEST_F(PackageArchiveTest, ExtractsByMethod) {
    const Bytes text = test::pseudoRandomBytes(5000, 3);
    RawEntry unknown = test::storedEntry(u"two", text);
    unknown.method = 2;
    RawEntry empty = test::zlibEntry(u"empty", {}, 0x01020304);
    openPackage(test::writePackage({
        test::storedEntry(u"stored", text),
        test::zlibEntry(u"zlib", text, 0x9E3779B9),
        unknown,
        empty,
    }));

    Bytes content;
    ASSERT_TRUE(archive_.extract(0, content));
    EXPECT_EQ(content, text);

    content.clear();
    ASSERT_TRUE(archive_.extract(1, content));
    EXPECT_EQ(content, text);

    content.assign(3, 0xEE);
    const PackageResult failed = archive_.extract(2, content);
    EXPECT_FALSE(failed);
    EXPECT_NE(texts::English(failed.reason).find("method 2"), std::string::npos)
        << texts::English(failed.reason);
    EXPECT_EQ(content, Bytes(3, 0xEE));

    ASSERT_TRUE(archive_.extract(3, content));
    EXPECT_TRUE(content.empty());

    EXPECT_FALSE(archive_.extract(4, content));
}

TEST_F(PackageArchiveTest, ZlibEntryExtractedTwiceGivesTheSameContent) {
    const Bytes text = test::pseudoRandomBytes(2000, 11);
    RawEntry entry = test::zlibEntry(u"twice", text, 0xFFFFFFFF);
    entry.size += 100;  // the recorded size is corrected to what zlib produced
    openPackage(test::writePackage({entry}));

    Bytes first, second;
    ASSERT_TRUE(archive_.extract(0, first));
    EXPECT_EQ(archive_.entries()[0].size, text.size());
    ASSERT_TRUE(archive_.extract(0, second));
    EXPECT_EQ(first, text);
    EXPECT_EQ(second, text);
}

TEST_F(PackageArchiveTest, EntryRunningPastTheEndIsListedLastAndCannotBeExtracted) {
    RawEntry cut = test::storedEntry(u"cut", Bytes(10, 'c'));
    cut.storedSize = 1000;  // only 10 bytes follow
    openPackage(test::writePackage({test::storedEntry(u"whole", {'w'}), cut}));

    ASSERT_EQ(archive_.entryCount(), 2u);
    EXPECT_EQ(archive_.entries()[1].name, u"cut");
    Bytes content = {0x42};
    const PackageResult failed = archive_.extract(1, content);
    EXPECT_FALSE(failed);
    EXPECT_NE(texts::English(failed.reason).find("past the end"), std::string::npos)
        << texts::English(failed.reason);
    EXPECT_EQ(content, Bytes{0x42});
    ASSERT_TRUE(archive_.extract(0, content));
    EXPECT_EQ(content, Bytes{'w'});
}

TEST_F(PackageArchiveTest, DamagedEntriesAreReportedAndLeaveTheDestination) {
    const Bytes text = test::pseudoRandomBytes(4000, 5);
    RawEntry damaged = test::zlibEntry(u"damaged", text, 77);
    damaged.stored[damaged.stored.size() / 2] ^= 0xFF;
    damaged.stored[damaged.stored.size() / 2 + 1] ^= 0xFF;
    RawEntry wrongKey = test::zlibEntry(u"wrongKey", text, 77);
    wrongKey.key = 78;
    RawEntry truncated = test::zlibEntry(u"truncated", text, 77);
    truncated.stored.resize(truncated.stored.size() - 8);
    RawEntry tooSmall = test::zlibEntry(u"tooSmall", text, 77);
    tooSmall.size = 100;
    RawEntry tooShort = test::zlibEntry(u"tooShort", text, 77);
    tooShort.stored.resize(3);
    RawEntry impossible = test::zlibEntry(u"impossible", text, 77);
    impossible.size = 0xFFFFFFFF;
    RawEntry storedShort = test::storedEntry(u"storedShort", Bytes(10, 's'));
    storedShort.size = 11;
    const std::vector<RawEntry> entries = {damaged,  wrongKey,   truncated,  tooSmall,
                                           tooShort, impossible, storedShort};
    openPackage(test::writePackage(entries));

    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(std::string(entries[i].name.begin(), entries[i].name.end()));
        Bytes content = {1, 2, 3};
        const PackageResult failed = archive_.extract(i, content);
        EXPECT_FALSE(failed);
        EXPECT_FALSE(failed.reason.empty());
        EXPECT_EQ(content, (Bytes{1, 2, 3}));
        EXPECT_EQ(archive_.entries()[i].size, entries[i].size);
    }
}

TEST_F(PackageArchiveTest, CorruptHeaderFailsTheOpenAndLeavesNoEntries) {
    Bytes package = test::writePackage({test::storedEntry(u"good", {'g'})});
    const std::vector<std::pair<const char*, Bytes>> tails = {
        {"back-reference before the start", {0x01, 'a', 0x80, 0x05}},
        {"truncated last header", {0x3F, 1, 2, 3}},
        {"output past 4096", {0x4F, 0xF8, 0x00, 0x40, 0x01, 0x01}},
    };
    for (const auto& [what, tail] : tails) {
        SCOPED_TRACE(what);
        Bytes bytes = package;
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        const std::string path = folder_.write("corrupt.sogp", bytes);
        PackageArchive archive;
        const PackageResult opened = archive.open(path);
        EXPECT_FALSE(opened);
        EXPECT_NE(texts::English(opened.reason).find("corrupt"), std::string::npos)
            << texts::English(opened.reason);
        EXPECT_EQ(archive.entryCount(), 0u);
    }
}

TEST_F(PackageArchiveTest, ReopeningReplacesTheEntries) {
    openPackage(
        test::writePackage({test::storedEntry(u"one", {1}), test::storedEntry(u"two", {2})}));
    ASSERT_EQ(archive_.entryCount(), 2u);
    openPackage(test::writePackage({test::storedEntry(u"three", {3})}));
    ASSERT_EQ(archive_.entryCount(), 1u);
    EXPECT_EQ(archive_.findEntry(u"one"), -1);
    archive_.clear();
    EXPECT_EQ(archive_.entryCount(), 0u);
}

}  // namespace
}  // namespace tw::package
