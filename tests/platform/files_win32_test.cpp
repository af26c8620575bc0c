// The Windows file services, against the real file system (Wine when
// cross-built).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "scratch_folder.h"

namespace tw::platform {
namespace {

using testing::contentOf;
using testing::namesIn;
using testing::ScratchFolder;
using testing::writeFile;

std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The attribute bits a save keeps: what a run writes back is masked with
// 0x3E, and reading it again must show exactly the bits that survive.
TEST(FileStatusWin32, WritingMaskedAttributesClearsReadOnlyOnly) {
    const struct {
        DWORD before;
        DWORD after;
    } cases[] = {
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
         FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_READONLY, 0},
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE,
         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        const std::string save = folder / "save.n14";
        writeFile(save, "data");
        ASSERT_TRUE(SetFileAttributesW(widen(save).c_str(), c.before));

        FileStatus status = fileStatus(save);
        EXPECT_EQ(status.attributes & 0x07, c.before & 0x07);
        EXPECT_EQ(status.size, 4u);
        status.attributes &= 0x3E;
        status.times = {1'000'000'000, 1'100'000'000, 1'200'000'000};
        setFileStatus(save, status);

        const FileStatus after = fileStatus(save);
        EXPECT_EQ(after.attributes & 0x07, c.after & 0x07) << "before " << c.before;
        if (c.after & FILE_ATTRIBUTE_ARCHIVE) {
            EXPECT_TRUE(after.attributes & kAttrArchive);
        }
        EXPECT_EQ(after.times.lastWrite, 1'200'000'000);
        EXPECT_EQ(after.times.lastAccess, 1'100'000'000);
        if (!testing::runningUnderWine()) {
            EXPECT_EQ(after.times.creation, 1'000'000'000);
        }
        // Writable again: the save can be replaced and removed.
        removeFile(save);
    }
}

TEST(FileStatusWin32, MissingFileFailsWithItsPath) {
    ScratchFolder folder;
    const std::string missing = folder / "gone.n14";
    try {
        fileStatus(missing);
        FAIL() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.path(), missing);
        EXPECT_EQ(error.code(), ERROR_FILE_NOT_FOUND);
    }
    EXPECT_THROW(setFileStatus(missing, FileStatus{}), FileError);
    EXPECT_FALSE(pathExists(missing));
    EXPECT_TRUE(pathExists(folder.path()));
    EXPECT_TRUE(isDirectory(folder.path()));
}

TEST(ReadWholeFileWin32, ReadsAllBytesAndFailsWhileAnotherProgramHoldsTheFile) {
    ScratchFolder folder;
    const std::string save = folder / "held.n14";
    std::string content(70'000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    writeFile(save, content);
    EXPECT_EQ(contentOf(save), content);

    {
        // Another program has the save open and shares nothing.
        ScopedHandle holder(CreateFileW(widen(save).c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder.valid());
        try {
            readWholeFile(save);
            FAIL() << "read a file held open without sharing";
        } catch (const FileError& error) {
            EXPECT_EQ(error.path(), save);
            EXPECT_EQ(error.code(), ERROR_SHARING_VIOLATION);
            EXPECT_NE(std::string(error.what()).find(save), std::string::npos);
            // The player learns that another program holds it (the Restart
            // Manager names the holders where it can; Wine's names none).
            EXPECT_NE(chineseText(error).find("文件正被"), std::string::npos) << chineseText(error);
        }
    }
    {
        // Even a reader that shares reading blocks us: we open exclusively.
        ScopedHandle reader(CreateFileW(widen(save).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(reader.valid());
        EXPECT_THROW(readWholeFile(save), FileError);
    }
    EXPECT_EQ(contentOf(save).size(), content.size());
    EXPECT_THROW(readWholeFile(folder / "missing.n14"), FileError);
}

TEST(ReplaceFileAtomicallyWin32, WritesAllPartsWithStatusAndLeavesNoTemporaryFile) {
    ScratchFolder folder;
    const std::string save = folder / "save1.n14";
    writeFile(save, "old content of the save");
    ASSERT_TRUE(
        SetFileAttributesW(widen(save).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    FileStatus status = fileStatus(save);
    status.times.creation = 1'300'000'000;
    status.attributes |= kAttrReadOnly;  // asked for, but a rewritten save stays writable

    const std::string prefix = "PREFIX";
    const std::string block = std::string("LWC\x1a", 4) + std::string(100'000, 'b');
    const std::span<const uint8_t> parts[] = {bytesOf(prefix), bytesOf(std::string()),
                                              bytesOf(block)};
    replaceFileAtomically(save, parts, status);

    EXPECT_EQ(contentOf(save), prefix + block);
    const FileStatus after = fileStatus(save);
    EXPECT_EQ(after.attributes & 0x07, static_cast<uint32_t>(kAttrHidden));
    if (!testing::runningUnderWine()) {
        EXPECT_EQ(after.times.creation, 1'300'000'000);
    }
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"save1.n14"});
}

TEST(ReplaceFileAtomicallyWin32, FailureLeavesTheOldSaveAndNoTemporaryFile) {
    ScratchFolder folder;
    const std::string data = "new";
    const std::span<const uint8_t> parts[] = {bytesOf(data)};

    // A folder that does not exist: nothing can be written.
    const std::string lost = folder / "missing\\save.n14";
    try {
        replaceFileAtomically(lost, parts, FileStatus{});
        FAIL() << "replaced a file in a missing folder";
    } catch (const FileError& error) {
        EXPECT_EQ(error.path(), lost);
    }
    EXPECT_TRUE(namesIn(folder.path()).empty());

    // The save is held open by another program that shares nothing: the
    // rename is refused (after retries) and the old save stays as it was.
    const std::string save = folder / "held.n14";
    writeFile(save, "old");
    {
        ScopedHandle holder(CreateFileW(widen(save).c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder.valid());
        EXPECT_THROW(replaceFileAtomically(save, parts, fileStatus(save)), FileError);
    }
    EXPECT_EQ(contentOf(save), "old");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"held.n14"});

    // A folder standing where the save should be cannot be replaced.
    const std::string blocked = folder / "blocked.n14";
    ASSERT_TRUE(CreateDirectoryW(widen(blocked).c_str(), nullptr));
    EXPECT_THROW(replaceFileAtomically(blocked, parts, FileStatus{}), FileError);
    EXPECT_TRUE(isDirectory(blocked));
    auto names = namesIn(folder.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"blocked.n14", "held.n14"}));
}

TEST(RemoveEmptyDirectoryWin32, RemovesOnlyAnEmptyFolder) {
    ScratchFolder folder;
    ASSERT_TRUE(createDirectory(folder / "full"));
    ASSERT_TRUE(createDirectory(folder / "empty"));
    writeFile(folder / "full\\x", "x");
    EXPECT_FALSE(removeEmptyDirectory(folder / "full"));
    EXPECT_TRUE(removeEmptyDirectory(folder / "empty"));
    EXPECT_TRUE(isDirectory(folder / "full"));
    EXPECT_FALSE(pathExists(folder / "empty"));
    EXPECT_THROW(removeEmptyDirectory(folder / "missing"), FileError);
}

// A folder that exists already is the one answer createDirectory gives as
// false (a backup then tries the next name); every other refusal, of it and
// of the removals a backup's deletion makes, is an error naming what could
// not be done, to which path, and the system's reason.
TEST(FolderAndFileErrorsWin32, EachRefusalNamesItsOperationPathAndCode) {
    ScratchFolder folder;
    ASSERT_TRUE(createDirectory(folder / "full"));
    writeFile(folder / "full\\copy.n14", "x");
    writeFile(folder / "read-only.n14", "x");
    ASSERT_TRUE(
        SetFileAttributesW(widen(folder / "read-only.n14").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(createDirectory(folder / "full"));

    const struct {
        const char* what;
        std::string path;
        void (*attempt)(const std::string&);
        FileOperation operation;
        int code;
    } cases[] = {
        {"a folder in a missing folder", folder / "missing\\new",
         [](const std::string& p) { createDirectory(p); }, FileOperation::CreateFolder,
         ERROR_PATH_NOT_FOUND},
        {"a folder with a file in it", folder / "full", removeFolder, FileOperation::RemoveFolder,
         ERROR_DIR_NOT_EMPTY},
        {"a missing file", folder / "gone.n14", removeFile, FileOperation::Remove,
         ERROR_FILE_NOT_FOUND},
        {"a read-only file", folder / "read-only.n14", removeFile, FileOperation::Remove,
         ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        try {
            c.attempt(c.path);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const FileError& error) {
            EXPECT_EQ(error.operation(), c.operation) << c.what;
            EXPECT_EQ(error.path(), c.path) << c.what;
            EXPECT_EQ(error.code(), c.code) << c.what;
        }
    }
    EXPECT_TRUE(pathExists(folder / "full\\copy.n14"));
    EXPECT_TRUE(pathExists(folder / "read-only.n14"));
    SetFileAttributesW(widen(folder / "read-only.n14").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The start-up's package file in a temporary folder that may be shared: a
// new hidden file, read back through the handle that wrote it, never made
// over or through what stands under its name (a file, a folder, a link).
TEST(PrivateHiddenFileWin32, IsNewHiddenAndNeverWrittenThroughATakenName) {
    ScratchFolder folder;
    const std::string package = folder / "qel1234.sogp";
    const std::string first = "first package";
    const auto written = createPrivateHiddenFile(package, bytesOf(first));
    ASSERT_TRUE(written);
    EXPECT_EQ(std::string(written->begin(), written->end()), first);
    EXPECT_EQ(contentOf(package), first);
    EXPECT_TRUE(fileStatus(package).attributes & kAttrHidden);

    const std::string second = "second";
    EXPECT_FALSE(createPrivateHiddenFile(package, bytesOf(second)));
    EXPECT_EQ(contentOf(package), first);
    ASSERT_TRUE(CreateDirectoryW(widen(folder / "folder.sogp").c_str(), nullptr));
    EXPECT_FALSE(createPrivateHiddenFile(folder / "folder.sogp", bytesOf(second)));
    // A symbolic link to another file, where the system lets this user make
    // one.
    const std::string victim = folder / "victim";
    ASSERT_TRUE(createPrivateHiddenFile(victim, bytesOf(first)));
    if (CreateSymbolicLinkW(widen(folder / "link.sogp").c_str(), widen(victim).c_str(), 0)) {
        EXPECT_FALSE(createPrivateHiddenFile(folder / "link.sogp", bytesOf(second)));
        EXPECT_EQ(contentOf(victim), first);
    }

    EXPECT_THROW(createPrivateHiddenFile(folder / "missing\\x.sogp", bytesOf(second)), FileError);
}

TEST(FileNamesWin32, Utf8NamesRoundTripThroughTheSystem) {
    ScratchFolder folder;
    const std::string name = "信长之野望存档.n14";
    const std::string data = "x";
    createPrivateHiddenFile(folder / name, bytesOf(data));
    EXPECT_TRUE(pathExists(folder / name));
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{name});
    EXPECT_EQ(narrow(widen(name)), name);
}

TEST(SystemErrorTextWin32, GivesTheSystemsTextWithoutLineEnd) {
    const std::string text = systemErrorText(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');
    EXPECT_NE(text, systemErrorText(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace tw::platform
