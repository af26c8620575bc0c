// The Windows file services, against the real file system (Wine when
// cross-built).
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "platform/win32/wide.h"
#include "tests/support/scratch_folder.h"

namespace tw::platform {
namespace {

using testing::contentOf;
using testing::namesIn;
using testing::ScratchFolder;
using testing::writeFile;
// Larger than any file these tests read whole.
constexpr uint64_t kLargestTestFile = uint64_t{1} << 24;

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

// Reading stands in no other program's way: while Tarnwell reads, the game
// opens the save for writing as the C runtime's fopen does, a scanner or a
// cloud client opens it sharing everything; and Tarnwell reads a file that
// others hold open that way.
TEST(ReadWholeFileWin32, ReadsBesideOtherProgramsAndNeverRefusesThem) {
    ScratchFolder folder;
    const std::string save = folder / "shared.n14";
    std::string content(70'000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    writeFile(save, content);
    const struct {
        const char* who;
        DWORD access;
        DWORD sharing;
    } others[] = {
        {"the game, as fopen opens for writing", GENERIC_READ | GENERIC_WRITE,
         FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"a scanner or cloud client", GENERIC_READ,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
        {"a reader that shares reading only", GENERIC_READ, FILE_SHARE_READ},
    };
    const auto openAs = [&](DWORD access, DWORD sharing) {
        return CreateFileW(widen(save).c_str(), access, sharing, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.who);
        // Held by the other program while Tarnwell reads.
        {
            ScopedHandle held(openAs(other.access, other.sharing));
            ASSERT_TRUE(held.valid());
            const std::vector<uint8_t> bytes = readWholeFile(save, kLargestTestFile);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
            EXPECT_TRUE(stillAsRead(
                save, fileStatus(save),
                std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size())));
        }
        // Opened by the other program while Tarnwell holds the file open for
        // reading, as readWholeFile does. (The reads that change nothing,
        // the check and the backup listings, open no file otherwise.)
        if (other.sharing & FILE_SHARE_WRITE) {
            ScopedHandle ours(CreateFileW(widen(save).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(ours.valid());
            ScopedHandle theirs(openAs(other.access, other.sharing));
            EXPECT_TRUE(theirs.valid()) << GetLastError();
        }
    }
    EXPECT_EQ(contentOf(save), content);
}

// A program that holds the file sharing nothing (the game while it writes)
// is waited for: one that lets go within the wait costs nothing but the
// wait; one that stays makes the read fail as a hold, naming the file.
// Only a file on a disk is read, and only when it holds at most the bytes
// the caller allows: a pipe (whose read would wait for its writer), a device
// or a folder is refused at once, and a sparse file of 1.5 GB before anything
// is allocated for it. Each refusal says why, and concerns that one file.
TEST(ReadWholeFileWin32, OnlyAFileOnADiskWithinItsBoundIsRead) {
    ScratchFolder folder;
    const std::string pipeName =
        "\\\\.\\pipe\\tarnwell-read-test-" + std::to_string(GetCurrentProcessId());
    ScopedHandle pipe(CreateNamedPipeW(widen(pipeName).c_str(), PIPE_ACCESS_DUPLEX,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(pipe.valid());
    CreateDirectoryW(widen(folder / "folder.n14").c_str(), nullptr);
    {
        ScopedHandle huge(CreateFileW(widen(folder / "huge.n14").c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(huge.valid());
        DWORD returned = 0;
        DeviceIoControl(huge.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
        LARGE_INTEGER end;
        end.QuadPart = LONGLONG{3} << 29;
        ASSERT_TRUE(SetFilePointerEx(huge.get(), end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(huge.get()));
    }
    writeFile(folder / "bound.n14", std::string(1000, 'x'));

    const struct {
        const char* what;
        std::string path;
        uint64_t largest;
        texts::MessageId refusal;
    } refused[] = {
        {"a pipe nobody writes", pipeName, kLargestTestFile, texts::MessageId::FileNotRegular},
        {"a device", "\\\\.\\NUL", kLargestTestFile, texts::MessageId::FileNotRegular},
        {"a folder", folder / "folder.n14", kLargestTestFile, texts::MessageId::FileNotRegular},
        {"a sparse 1.5 GB file", folder / "huge.n14", kLargestTestFile,
         texts::MessageId::FileTooLarge},
        {"one byte past the bound", folder / "bound.n14", 999, texts::MessageId::FileTooLarge},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        try {
            readWholeFile(c.path, c.largest);
            ADD_FAILURE() << "read";
        } catch (const FileError& error) {
            EXPECT_EQ(error.detail().id, c.refusal);
            EXPECT_EQ(error.path(), c.path);
            EXPECT_TRUE(isRefusedFile(error));
        }
    }
    EXPECT_EQ(readWholeFile(folder / "bound.n14", 1000).size(), 1000u);
}

TEST(ReadWholeFileWin32, WaitsForAHolderAndFailsAsAHoldWhenItStays) {
    ScratchFolder folder;
    const std::string save = folder / "held.n14";
    writeFile(save, "the save's bytes");
    {
        HANDLE holder = CreateFileW(widen(save).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        std::thread lettingGo([holder] {
            Sleep(300);
            CloseHandle(holder);
        });
        const std::vector<uint8_t> bytes = readWholeFile(save, kLargestTestFile);
        lettingGo.join();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the save's bytes");
    }
    {
        ScopedHandle holder(CreateFileW(widen(save).c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder.valid());
        HeldFileWait shortWait(std::chrono::milliseconds(200));
        const HeldFileWaitScope scope(shortWait);
        try {
            readWholeFile(save, kLargestTestFile);
            FAIL() << "read a file held open without sharing";
        } catch (const FileError& error) {
            EXPECT_EQ(error.path(), save);
            EXPECT_EQ(error.code(), ERROR_SHARING_VIOLATION);
            EXPECT_TRUE(error.heldByAnother());
            EXPECT_NE(std::string(error.what()).find(save), std::string::npos);
            // The player learns that another program holds it (the Restart
            // Manager names the holders where it can; Wine's names none).
            EXPECT_NE(texts::Chinese(errorText(error)).find("文件正被"), std::string::npos)
                << texts::Chinese(errorText(error));
        }
    }
    try {
        readWholeFile(folder / "missing.n14", kLargestTestFile);
        FAIL() << "read a missing file";
    } catch (const FileError& error) {
        EXPECT_FALSE(error.heldByAnother());
    }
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
    // rename is refused (after the wait) and the old save stays as it was.
    const std::string save = folder / "held.n14";
    writeFile(save, "old");
    {
        ScopedHandle holder(CreateFileW(widen(save).c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder.valid());
        HeldFileWait shortWait(std::chrono::milliseconds(200));
        const HeldFileWaitScope scope(shortWait);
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

// A holder of the save that lets go within the wait does not fail the
// replacement, whether it shares nothing or everything.
TEST(ReplaceFileAtomicallyWin32, AHolderThatLetsGoIsWaitedFor) {
    const struct {
        const char* who;
        DWORD sharing;
    } holders[] = {
        {"the game, sharing nothing", 0},
        {"a scanner, sharing everything", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
    };
    for (const auto& h : holders) {
        SCOPED_TRACE(h.who);
        ScratchFolder folder;
        const std::string save = folder / "held.n14";
        writeFile(save, "old");
        HANDLE holder = CreateFileW(widen(save).c_str(), GENERIC_READ, h.sharing, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        std::thread lettingGo([holder] {
            Sleep(500);
            CloseHandle(holder);
        });
        const std::string data = "new";
        const std::span<const uint8_t> parts[] = {bytesOf(data)};
        bool replaced = false;
        EXPECT_NO_THROW(replaced = replaceFileAtomically(save, parts, fileStatus(save)).replaced);
        lettingGo.join();
        EXPECT_TRUE(replaced);
        EXPECT_EQ(contentOf(save), "new");
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"held.n14"});
    }
}

const char* wayName(ReplaceWay way) {
    switch (way) {
        case ReplaceWay::PosixSemanticsRename:
            return "rename with POSIX semantics";
        case ReplaceWay::MoveFile:
            return "MoveFileExW";
        default:
            return "none";
    }
}

// Whether the file system under `folder` takes a rename with POSIX
// semantics over a file that exists, asked of the system directly: two
// files of its own, one renamed over the other.
bool takesPosixRename(const ScratchFolder& folder) {
    const std::string from = folder / "probe-from.tmp";
    const std::string to = folder / "probe-to.tmp";
    writeFile(from, "from");
    writeFile(to, "to");
    ScopedHandle file(CreateFileW(widen(from).c_str(), DELETE | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    // The system's rename information: its flags, a root folder, the new
    // name's length in bytes and the name.
    struct Rename {
        DWORD flags;
        HANDLE root;
        DWORD nameBytes;
        WCHAR name[MAX_PATH];
    } rename{};
    constexpr DWORD kReplaceIfExists = 0x1, kPosixSemantics = 0x2;
    constexpr int kRenameInfoEx = 22;
    const std::wstring name = widen(to);
    if (name.size() >= MAX_PATH) return false;
    rename.flags = kReplaceIfExists | kPosixSemantics;
    rename.nameBytes = static_cast<DWORD>(name.size() * sizeof(WCHAR));
    std::copy(name.begin(), name.end(), rename.name);
    const bool renamed = SetFileInformationByHandle(
        file.get(), static_cast<FILE_INFO_BY_HANDLE_CLASS>(kRenameInfoEx), &rename, sizeof rename);
    file.close();
    DeleteFileW(widen(from).c_str());
    DeleteFileW(widen(to).c_str());
    return renamed;
}

// A save that a scanner holds open with delete sharing for longer than the
// wait: the rename with POSIX semantics replaces it at once (the scanner's
// handle goes on reading the old file); only where the system refuses that
// rename (Wine, FAT, older Windows) is MoveFileExW used, which is answered
// "access denied" until the wait is over, and that counts as the save held
// by another program, which the error names: it concerns this save only.
// Either way the result or the error tells which way ran, and no temporary
// file stays.
TEST(ReplaceWin32, ASaveHeldWithDeleteSharingIsReplacedAtOnceOrFailsAsHeld) {
    ScratchFolder folder;
    const bool posix = takesPosixRename(folder);
    std::printf("the file system takes a rename with POSIX semantics: %s\n", posix ? "yes" : "no");
    const std::string save = folder / "held.n14";
    writeFile(save, "old");
    ScopedHandle scanner(CreateFileW(widen(save).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(scanner.valid());
    const std::string data = "new";
    const std::span<const uint8_t> parts[] = {bytesOf(data)};
    HeldFileWait shortWait(std::chrono::milliseconds(200));
    const HeldFileWaitScope scope(shortWait);
    try {
        const Replacement done = replaceFileAtomically(save, parts, fileStatus(save));
        std::printf("replace way: %s\n", wayName(done.way));
        RecordProperty("replaceWay", wayName(done.way));
        EXPECT_EQ(done.way, ReplaceWay::PosixSemanticsRename);
        EXPECT_TRUE(done.durable());
        EXPECT_EQ(contentOf(save), "new");
        char old[8] = {};
        DWORD got = 0;
        EXPECT_TRUE(ReadFile(scanner.get(), old, sizeof old, &got, nullptr));
        EXPECT_EQ(std::string(old, got), "old");
    } catch (const FileError& error) {
        std::printf("replace way: %s, refused: %s\n", wayName(ReplaceWay::MoveFile), error.what());
        RecordProperty("replaceWay", wayName(ReplaceWay::MoveFile));
        EXPECT_FALSE(posix) << "the system takes a rename with POSIX semantics, yet it did not "
                               "replace the held save";
        EXPECT_EQ(error.operation(), FileOperation::Replace);
        EXPECT_TRUE(error.heldByAnother()) << error.what();
        EXPECT_EQ(contentOf(save), "old");
    }
    scanner.close();
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"held.n14"});
}

// The lock file of a save folder cannot be deleted while it is held, so the
// next command meets the same file and its holder.
TEST(FolderLockFileWin32, NobodyDeletesTheLockFileWhileItIsHeld) {
    ScratchFolder folder;
    const std::string path = folder / "tarnwell.lock";
    LockHolder heldBy;
    auto lock = tryLockFile(path, LockHolder{"Tarnwell.exe", 42, 1}, heldBy);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(DeleteFileW(widen(path).c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(tryLockFile(path, LockHolder{"tarnwell-cli.exe", 43, 2}, heldBy));
    EXPECT_EQ(heldBy.processId, 42u);
    lock.reset();
    EXPECT_TRUE(DeleteFileW(widen(path).c_str()));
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

// A folder renamed while a program holds a file inside it (Windows refuses
// the rename meanwhile, as a sharing violation or "access denied"): the
// rename waits for the holder within the wait of the work it belongs to,
// longer than a second if need be, and never over a folder that exists.
TEST(RenameFolderWin32, AHolderInsideThatLetsGoIsWaitedFor) {
    ScratchFolder folder;
    ASSERT_TRUE(createDirectory(folder / "set"));
    writeFile(folder / "set\\copy.bak", "copy");
    HANDLE holder = CreateFileW(widen(folder / "set\\copy.bak").c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    std::thread lettingGo([holder] {
        Sleep(1500);
        CloseHandle(holder);
    });
    HeldFileWait wait(std::chrono::milliseconds(5'000));
    {
        const HeldFileWaitScope scope(wait);
        EXPECT_NO_THROW(renameFolder(folder / "set", folder / "set.deleting"));
    }
    lettingGo.join();
    EXPECT_TRUE(isDirectory(folder / "set.deleting"));
    EXPECT_EQ(contentOf(folder / "set.deleting\\copy.bak"), "copy");

    ASSERT_TRUE(createDirectory(folder / "other"));
    try {
        renameFolder(folder / "set.deleting", folder / "other");
        ADD_FAILURE() << "renamed over a folder that exists";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), FileOperation::RemoveFolder);
    }
    EXPECT_TRUE(isDirectory(folder / "set.deleting"));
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
    // Windows refuses the name as taken; Wine, whose links are the host's,
    // may put a new file in the link's place. Either way nothing is written
    // through the link.
    if (CreateSymbolicLinkW(widen(folder / "link.sogp").c_str(), widen(victim).c_str(), 0)) {
        (void)createPrivateHiddenFile(folder / "link.sogp", bytesOf(second));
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

// The Unix path Wine gives a Windows one (wine_get_unix_file_name); empty
// outside Wine.
std::string unixPathOf(const std::string& path) {
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const auto unixFileName = reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixFileName) return {};
    char* name = unixFileName(widen(path).c_str());
    if (!name) return {};
    std::string text = name;
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// Makes a Unix symbolic link `link` to `target` (Windows paths) with the
// system's own ln, which Wine starts as a Unix program. True when made.
bool makeUnixLink(const std::string& target, const std::string& link) {
    std::wstring command =
        widen("/bin/ln -s \"" + unixPathOf(target) + "\" \"" + unixPathOf(link) + "\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // A Unix program's handle does not tell when it ends: the link is waited
    // for instead.
    for (int look = 0; look < 200; ++look) {
        if (GetFileAttributesW(widen(link).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        Sleep(50);
    }
    return false;
}

// Under Wine a Unix symbolic link opens its target even with
// FILE_FLAG_OPEN_REPARSE_POINT and shows no reparse point: a file Tarnwell
// wrote itself and the folder's lock file are still refused there when they
// are such a link or a file of two names, and what they lead to keeps its
// bytes. A file in a folder that is such a link is its own file all the same.
TEST(LinksWin32, UnixLinksSeenThroughWineAreNotFollowed) {
    if (!testing::runningUnderWine()) GTEST_SKIP() << "Unix links are made under Wine only";
    ScratchFolder folder;
    // One file outside for each link, so the symbolic one leads to a file of
    // one name.
    writeFile(folder / "outside", "theirs");
    writeFile(folder / "outsideHard", "theirs");
    writeFile(folder / "own", "mine");
    ASSERT_TRUE(makeUnixLink(folder / "outside", folder / "symbolic"));
    ASSERT_TRUE(CreateHardLinkW(widen(folder / "hard").c_str(),
                                widen(folder / "outsideHard").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(widen(folder / "inner").c_str(), nullptr));
    writeFile(folder / "inner\\own", "mine");
    ASSERT_TRUE(makeUnixLink(folder / "inner", folder / "through"));
    const struct {
        const char* name;
        const char* refusal;  // empty: its own file
    } cases[] = {
        {"own", ""},
        {"through\\own", ""},
        {"symbolic", "is a link"},
        {"hard", "has more than one name"},
    };
    for (const auto& c : cases) {
        const std::string path = folder / c.name;
        EXPECT_EQ(isLinkOrHardLinked(path), *c.refusal != 0) << c.name;
        try {
            EXPECT_FALSE(readWholeFile(path, kLargestTestFile, Links::Refuse).empty()) << c.name;
            EXPECT_STREQ(c.refusal, "") << c.name << " was read";
        } catch (const FileError& error) {
            EXPECT_NE(texts::English(error.detail()).find(c.refusal), std::string::npos)
                << c.name << ": " << error.what();
        }
        LockHolder holder;
        try {
            const auto lock = tryLockFile(path, {"Tarnwell.exe", 1, 2}, holder);
            EXPECT_NE(lock, nullptr) << c.name;
            EXPECT_STREQ(c.refusal, "") << c.name << " was taken as a lock file";
        } catch (const FileError& error) {
            EXPECT_NE(texts::English(error.detail()).find(c.refusal), std::string::npos)
                << c.name << ": " << error.what();
        }
        EXPECT_EQ(contentOf(folder / "outside"), "theirs") << c.name;
        EXPECT_EQ(contentOf(folder / "outsideHard"), "theirs") << c.name;
    }
}

// A held folder is renamed or removed by nobody but its holder, through its
// handle; its own rename keeps it held, and once let go it can be moved
// again. Under Wine, a folder reached through a Unix link is not held.
TEST(HeldFolderWin32, NobodyRenamesOrRemovesAHeldFolderButItsHolder) {
    ScratchFolder folder;
    const std::string rootPath = folder / "backups";
    ASSERT_TRUE(CreateDirectoryW(widen(rootPath).c_str(), nullptr));
    const HeldFolder root(rootPath);
    std::unique_ptr<HeldFolder> set = root.makeFolder("set.making");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(root.makeFolder("set.making"), nullptr) << "made over a folder of that name";
    const std::string copy = "first copy";
    const std::span<const uint8_t> parts[] = {bytesOf(copy)};
    ASSERT_TRUE(set->replaceFile("first.bak", parts, {}).durable());

    const std::wstring making = widen(rootPath + "\\set.making");
    const std::wstring moved = widen(folder / "moved");
    EXPECT_FALSE(MoveFileExW(making.c_str(), moved.c_str(), 0)) << "the held folder was moved";
    EXPECT_FALSE(RemoveDirectoryW(making.c_str()));
    EXPECT_FALSE(MoveFileExW(widen(rootPath).c_str(), moved.c_str(), 0))
        << "the held backup folder was moved";
    EXPECT_TRUE(root.holds(*set, "set.making"));

    root.renameFolder(*set, "set.making", "set");
    EXPECT_EQ(set->path(), rootPath + "\\set");
    EXPECT_TRUE(root.holds(*set, "set"));
    EXPECT_FALSE(root.holds(*set, "set.making"));
    EXPECT_EQ(set->readFile("first.bak", kLargestTestFile).size(), copy.size());
    EXPECT_FALSE(MoveFileExW(widen(rootPath + "\\set").c_str(), moved.c_str(), 0));

    set.reset();
    EXPECT_TRUE(MoveFileExW(widen(rootPath + "\\set").c_str(), moved.c_str(), 0)) << GetLastError();
    if (testing::runningUnderWine()) {
        ASSERT_TRUE(makeUnixLink(folder / "moved", rootPath + "\\linked"));
        try {
            const HeldFolder linked(rootPath + "\\linked");
            ADD_FAILURE() << "a folder reached through a link was held";
        } catch (const FileError& error) {
            EXPECT_NE(texts::English(error.detail()).find("is a link or a junction"),
                      std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
}  // namespace tw::platform
