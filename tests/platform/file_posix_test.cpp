// File services on POSIX: status, whole-file reads, atomic replacement.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "tests/support/temp_folder.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;
// Larger than any file these tests read whole.
constexpr uint64_t kLargestTestFile = uint64_t{1} << 24;

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(FilePosix, ReadsAWholeFile) {
    TempFolder folder;
    std::vector<uint8_t> bytes(100000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    writeFile(folder.file("a.n14"), bytes);
    writeFile(folder.file("empty.n14"), {});
    EXPECT_EQ(readWholeFile(folder.file("a.n14"), kLargestTestFile), bytes);
    EXPECT_TRUE(readWholeFile(folder.file("empty.n14"), kLargestTestFile).empty());
}

// Only a regular file is read, and only when it holds at most the bytes the
// caller allows: a FIFO nobody writes, a device, a socket or a folder is
// refused at once (opening the FIFO would wait for a writer for ever), and
// a sparse file of 1.5 GB before anything is allocated for it. Each refusal
// says why, and concerns that one file.
TEST(FilePosix, OnlyRegularFilesWithinTheirBoundAreRead) {
    TempFolder folder;
    ASSERT_EQ(::mkfifo(folder.file("fifo.n14").c_str(), 0644), 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder.file("socket.n14");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::filesystem::create_directory(folder.file("folder.n14"));
    {
        std::ofstream sparse(folder.file("huge.n14"), std::ios::binary);
        sparse.seekp((std::streamoff{3} << 29) - 1);
        sparse.put('\0');
    }
    writeFile(folder.file("bound.n14"), std::vector<uint8_t>(1000, 0x5A));

    const struct {
        const char* what;
        std::string path;
        uint64_t largest;
        texts::MessageId refusal;
    } refused[] = {
        {"a FIFO nobody writes", folder.file("fifo.n14"), kLargestTestFile,
         texts::MessageId::FileNotRegular},
        {"a device", "/dev/zero", kLargestTestFile, texts::MessageId::FileNotRegular},
        {"a socket", socketPath, kLargestTestFile, texts::MessageId::FileNotRegular},
        {"a folder", folder.file("folder.n14"), kLargestTestFile, texts::MessageId::FileNotRegular},
        {"a sparse 1.5 GB file", folder.file("huge.n14"), kLargestTestFile,
         texts::MessageId::FileTooLarge},
        {"one byte past the bound", folder.file("bound.n14"), 999, texts::MessageId::FileTooLarge},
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
            EXPECT_NE(texts::Chinese(errorText(error)).find(c.path), std::string::npos)
                << texts::Chinese(errorText(error));
        }
    }
    if (::access("/dev/zero", F_OK) != 0) ADD_FAILURE() << "no /dev/zero to refuse";
    ::close(listening);
    EXPECT_EQ(readWholeFile(folder.file("bound.n14"), 1000).size(), 1000u);
    // A file missing is no refusal of its kind: the system's own error.
    try {
        readWholeFile(folder.file("missing.n14"), kLargestTestFile);
    } catch (const FileError& error) {
        EXPECT_FALSE(isRefusedFile(error));
    }
}

TEST(FilePosix, FileErrorsCarryErrnoAndPath) {
    TempFolder folder;
    const std::string missing = folder.file("missing.n14");
    try {
        readWholeFile(missing, kLargestTestFile);
        FAIL() << "no FileError";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.path(), missing);
        EXPECT_NE(std::string(error.what()).find(missing), std::string::npos);
    }
    EXPECT_THROW(readWholeFile(folder.path(), kLargestTestFile), FileError);
    EXPECT_THROW(fileStatus(missing), FileError);
    EXPECT_THROW(setFileStatus(missing, FileStatus{}), FileError);
    EXPECT_THROW(removeFile(missing), FileError);
    EXPECT_FALSE(pathExists(missing));
    EXPECT_TRUE(isDirectory(folder.path()));
    EXPECT_FALSE(systemErrorText(ENOENT).empty());
}

TEST(FilePosix, ReadOnlyIsTheOwnerWriteBitAndTimesGoBackInWholeSeconds) {
    TempFolder folder;
    const std::string path = folder.file("save.n14");
    writeFile(path, {1, 2, 3});
    ::chmod(path.c_str(), 0664);

    FileStatus status = fileStatus(path);
    EXPECT_EQ(status.attributes & kAttrReadOnly, 0u);
    EXPECT_EQ(status.size, 3u);
    status.attributes |= kAttrReadOnly;
    status.times.lastAccess = 1000000001;
    status.times.lastWrite = 1200000002;
    setFileStatus(path, status);
    EXPECT_EQ(modeOf(path), 0464u);
    const FileStatus readOnly = fileStatus(path);
    EXPECT_NE(readOnly.attributes & kAttrReadOnly, 0u);
    EXPECT_EQ(readOnly.times.lastAccess, 1000000001);
    EXPECT_EQ(readOnly.times.lastWrite, 1200000002);

    status.attributes &= 0x3E;
    setFileStatus(path, status);
    EXPECT_EQ(modeOf(path), 0664u);
    EXPECT_TRUE(isDirectory(folder.path()) && !isDirectory(path) && pathExists(path));
}

TEST(FilePosix, ReplacesAFileWithItsPartsAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const std::string path = folder.file("save.n14");
    writeFile(path, std::vector<uint8_t>(5000, 0xAA));
    ::chmod(path.c_str(), 0440);  // read-only before the write-back

    const std::vector<uint8_t> prefix = {1, 2, 3};
    const std::vector<uint8_t> block(70000, 0x5C);
    const std::array<std::span<const uint8_t>, 3> parts = {std::span<const uint8_t>(prefix),
                                                           std::span<const uint8_t>(),
                                                           std::span<const uint8_t>(block)};
    FileStatus status = fileStatus(path);
    status.attributes &= 0x3E;
    replaceFileAtomically(path, parts, status);

    std::vector<uint8_t> expected = prefix;
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(modeOf(path), 0640u);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"save.n14"});
}

TEST(FilePosix, AFailedReplacementRemovesItsTemporaryFile) {
    TempFolder folder;
    // A folder in the way: the rename over it fails after the data was written.
    const std::string blocked = folder.file("blocked.n14");
    ASSERT_EQ(::mkdir(blocked.c_str(), 0755), 0);
    writeFile(blocked + "/inside", {9});
    const std::vector<uint8_t> data(100, 1);
    const std::array<std::span<const uint8_t>, 1> parts = {std::span<const uint8_t>(data)};
    EXPECT_THROW(replaceFileAtomically(blocked, parts, FileStatus{}), FileError);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"blocked.n14"});
    EXPECT_EQ(readFile(blocked + "/inside"), std::vector<uint8_t>{9});

    // No folder at all: nothing can be created.
    EXPECT_THROW(replaceFileAtomically(folder.file("nowhere/save.n14"), parts, FileStatus{}),
                 FileError);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"blocked.n14"});
}

TEST(FilePosix, RemovesAFile) {
    TempFolder folder;
    writeFile(folder.file("x"), {1});
    removeFile(folder.file("x"));
    EXPECT_TRUE(folder.names().empty());
}

TEST(FilePosix, RemovesOnlyAnEmptyFolder) {
    TempFolder folder;
    ASSERT_TRUE(createDirectory(folder.file("full")));
    ASSERT_TRUE(createDirectory(folder.file("empty")));
    writeFile(folder.file("full/x"), {1});
    EXPECT_FALSE(removeEmptyDirectory(folder.file("full")));
    EXPECT_TRUE(removeEmptyDirectory(folder.file("empty")));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"full"});
    EXPECT_EQ(readFile(folder.file("full/x")), std::vector<uint8_t>{1});
    EXPECT_THROW(removeEmptyDirectory(folder.file("missing")), FileError);
}

// The start-up's package file in a temporary folder other users may write:
// made new, for its owner alone, never over or through what stands under the
// name, and read back through the descriptor that wrote it.
TEST(FilePosix, APrivateHiddenFileIsNewOwnerOnlyAndNeverWrittenThroughATakenName) {
    TempFolder folder;
    const std::vector<uint8_t> bytes = {'p', 'k', 'g', 0, 1, 2};
    const std::string fresh = folder.file("qelA.sogp");
    EXPECT_EQ(createPrivateHiddenFile(fresh, bytes), bytes);
    EXPECT_EQ(modeOf(fresh), 0600u);
    EXPECT_EQ(readWholeFile(fresh, kLargestTestFile), bytes);

    const std::string victim = folder.file("victim");
    writeFile(victim, {'v'});
    ASSERT_EQ(::symlink(victim.c_str(), folder.file("link.sogp").c_str()), 0);
    ASSERT_EQ(::symlink(folder.file("nowhere").c_str(), folder.file("dangling.sogp").c_str()), 0);
    std::filesystem::create_directory(folder.file("folder.sogp"));
    const std::vector<uint8_t> other = {'x'};
    for (const std::string& taken : {fresh, folder.file("link.sogp"), folder.file("dangling.sogp"),
                                     folder.file("folder.sogp")}) {
        EXPECT_FALSE(createPrivateHiddenFile(taken, other)) << taken;
    }
    EXPECT_EQ(readWholeFile(fresh, kLargestTestFile), bytes);
    EXPECT_EQ(readWholeFile(victim, kLargestTestFile), std::vector<uint8_t>{'v'});
    EXPECT_FALSE(pathExists(folder.file("nowhere")));
    EXPECT_THROW(createPrivateHiddenFile(folder.file("missing/x.sogp"), bytes), FileError);
}

// A library is loaded by its absolute path only; a bare or relative name is
// refused before the loader could look for it anywhere.
TEST(FilePosix, LibrariesLoadByAbsolutePathOnly) {
    TempFolder folder;
    const std::string codec = folder.file("liblwcodec.so");
    std::filesystem::copy_file(TW_LWCODEC_PATH, codec);
    std::filesystem::create_directory(folder.file("sub"));
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    const auto relative = absoluteFilePath("liblwcodec.so");
    const auto dotted = absoluteFilePath("sub/../liblwcodec.so");
    const auto aFolder = absoluteFilePath("sub");
    const auto missing = absoluteFilePath("none.so");
    std::string refusal;
    try {
        loadLibrary("liblwcodec.so");
    } catch (const FileError& e) {
        refusal = texts::Chinese(errorText(e));
    }
    std::filesystem::current_path(before);

    EXPECT_EQ(relative, (folder.path() / "liblwcodec.so").string());
    ASSERT_TRUE(dotted);
    EXPECT_TRUE(isAbsolutePath(*dotted)) << *dotted;
    EXPECT_TRUE(std::filesystem::equivalent(*dotted, codec)) << *dotted;
    EXPECT_FALSE(aFolder);
    EXPECT_FALSE(missing);
    EXPECT_NE(refusal.find("不是完整路径，不予载入"), std::string::npos) << refusal;
    EXPECT_NE(loadLibrary(codec)->symbol("_LW_Free@4"), nullptr);
}

// A link is told apart from what it points at, and a search says which
// entries are links.
TEST(FilePosix, LinksAreToldApartFromWhatTheyPointAt) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("real"));
    ASSERT_EQ(::symlink(folder.file("real").c_str(), folder.file("linked").c_str()), 0);
    EXPECT_TRUE(isLink(folder.file("linked")));
    EXPECT_FALSE(isLink(folder.file("real")));
    EXPECT_FALSE(isLink(folder.file("none")));
    for (const DirectoryEntry& entry : findFiles(folder.file("*"))) {
        if (entry.name == "." || entry.name == "..") continue;
        EXPECT_TRUE(entry.isDirectory) << entry.name;
        EXPECT_EQ(entry.isLink, entry.name == "linked") << entry.name;
    }
}

// A file Tarnwell wrote itself is read by its own name only: a symbolic
// link there (to a file, or dangling) and a file of two names are refused
// with their reason, read through nothing; a file in a folder reached
// through a link is its own file all the same.
TEST(FilePosix, AReadThatRefusesLinksReadsOnlyAFileOfItsOwnName) {
    TempFolder folder;
    const std::vector<uint8_t> bytes = {'o', 'w', 'n'};
    writeFile(folder.file("outside"), bytes);
    writeFile(folder.file("own"), bytes);
    ASSERT_EQ(::symlink(folder.file("outside").c_str(), folder.file("symbolic").c_str()), 0);
    ASSERT_EQ(::symlink(folder.file("none").c_str(), folder.file("dangling").c_str()), 0);
    ASSERT_EQ(::link(folder.file("outside").c_str(), folder.file("hard").c_str()), 0);
    ASSERT_EQ(::symlink(folder.path().c_str(), folder.file("through").c_str()), 0);
    const struct {
        const char* name;
        const char* refusal;  // empty: read
    } cases[] = {
        {"own", ""},
        {"through/own", ""},
        {"symbolic", "is a link"},
        {"dangling", "is a link"},
        {"hard", "has more than one name"},
        {"outside", "has more than one name"},
    };
    for (const auto& c : cases) {
        const std::string path = folder.file(c.name);
        EXPECT_EQ(isLinkOrHardLinked(path), *c.refusal != 0) << c.name;
        try {
            EXPECT_EQ(readWholeFile(path, kLargestTestFile, Links::Refuse), bytes) << c.name;
            EXPECT_STREQ(c.refusal, "") << c.name << " was read";
        } catch (const FileError& error) {
            EXPECT_NE(texts::English(error.detail()).find(c.refusal), std::string::npos)
                << c.name << ": " << error.what();
            EXPECT_NE(*c.refusal, 0) << c.name << ": " << error.what();
        }
    }
    EXPECT_FALSE(isLinkOrHardLinked(folder.file("none")));
    EXPECT_EQ(readWholeFile(folder.file("symbolic"), kLargestTestFile),
              bytes);  // followed unless refused
}

// The bytes of a text that outlives the span (a literal).
std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A held folder moved away and a link to a folder outside put under its
// name: what is written, given a status, read and removed afterwards stays
// in the folder held, the outside folder is untouched, and the folder is no
// longer the entry of its name, so it is not renamed as if it were.
TEST(HeldFolderPosix, WritesLandInTheHeldFolderWhateverItsNameLeadsTo) {
    TempFolder folder("tw-held-");
    const std::string rootPath = folder.path() / "backups";
    const std::string outside = folder.path() / "outside";
    fs::create_directories(rootPath);
    fs::create_directories(outside);
    writeFile(outside + "/first.bak", {'o'});
    const HeldFolder root(rootPath);
    const std::unique_ptr<HeldFolder> set = root.makeFolder("set.making");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(root.makeFolder("set.making"), nullptr) << "made over a folder of that name";
    const std::span<const uint8_t> first[] = {bytesOf("first copy")};
    ASSERT_TRUE(set->replaceFile("first.bak", first, {}).durable());
    EXPECT_TRUE(root.holds(*set, "set.making"));

    fs::rename(rootPath + "/set.making", folder.path() / "moved");
    fs::create_directory_symlink(outside, rootPath + "/set.making");
    const std::span<const uint8_t> second[] = {bytesOf("second copy")};
    ASSERT_TRUE(set->replaceFile("second.bak", second, {}).durable());
    FileStatus status;
    status.attributes = kAttrReadOnly;
    status.times = {0, 1'000'000'000, 1'100'000'000};
    set->setFileStatus("second.bak", status);
    EXPECT_EQ(set->readFile("second.bak", kLargestTestFile),
              readFile(folder.path() / "moved" / "second.bak"));
    EXPECT_TRUE(set->fileStatus("second.bak").attributes & kAttrReadOnly);
    set->removeFile("first.bak");

    EXPECT_FALSE(fs::exists(folder.path() / "moved" / "first.bak"));
    EXPECT_EQ(readFile(outside + "/first.bak"), (std::vector<uint8_t>{'o'}));
    EXPECT_FALSE(fs::exists(outside + "/second.bak"));
    EXPECT_FALSE(root.holds(*set, "set.making"));
    try {
        root.renameFolder(*set, "set.making", "set");
        ADD_FAILURE() << "the link was renamed as the set";
    } catch (const FileError& error) {
        EXPECT_NE(texts::English(error.detail()).find("was moved away or replaced"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(fs::exists(rootPath + "/set"));
    EXPECT_TRUE(fs::is_symlink(rootPath + "/set.making"));
}

// A held folder is never opened through a link; inside it, a link or a file
// of two names is given no status (the file it leads to keeps its mode and
// times); its own rename keeps it held under the new name.
TEST(HeldFolderPosix, NothingIsFollowedAndItsRenameKeepsItHeld) {
    TempFolder folder("tw-held-");
    const std::string rootPath = folder.path() / "backups";
    fs::create_directories(rootPath);
    fs::create_directory_symlink(folder.path(), rootPath + "/linked");
    try {
        const HeldFolder linked(rootPath + "/linked");
        ADD_FAILURE() << "a link was held";
    } catch (const FileError& error) {
        EXPECT_NE(texts::English(error.detail()).find("is a link or a junction"), std::string::npos)
            << error.what();
    }
    const HeldFolder root(rootPath);
    const std::unique_ptr<HeldFolder> set = root.makeFolder("set.making");
    ASSERT_NE(set, nullptr);
    const std::string theirs = folder.path() / "theirs";
    writeFile(theirs, {'t'});
    ASSERT_EQ(::chmod(theirs.c_str(), 0444), 0);
    fs::create_symlink(theirs, set->pathOf("symbolic"));
    fs::create_hard_link(theirs, set->pathOf("hard"));
    const auto theirTime = fs::last_write_time(theirs);
    const FileStatus writable{0, {0, 1'000'000'000, 1'100'000'000}, 0};
    for (const char* name : {"symbolic", "hard"}) {
        EXPECT_THROW(set->setFileStatus(name, writable), FileError) << name;
        EXPECT_THROW((void)set->readFile(name, kLargestTestFile), FileError) << name;
    }
    EXPECT_EQ(modeOf(theirs), 0444);
    EXPECT_TRUE(fs::last_write_time(theirs) == theirTime);
    set->removeFile("symbolic");
    set->removeFile("hard");

    root.renameFolder(*set, "set.making", "set");
    EXPECT_EQ(set->path(), rootPath + "/set");
    EXPECT_TRUE(root.holds(*set, "set"));
    EXPECT_FALSE(root.holds(*set, "set.making"));
    const std::span<const uint8_t> copy[] = {bytesOf("copy")};
    ASSERT_TRUE(set->replaceFile("copy.bak", copy, {}).durable());
    EXPECT_EQ(readFile(rootPath + "/set/copy.bak"), (std::vector<uint8_t>{'c', 'o', 'p', 'y'}));
}

}  // namespace
}  // namespace tw::platform
