// Bad inputs through tarnwell-cli as a process: truncated saves, garbage
// blocks, missing scenario files, scenarios and saves whose walk never ends
// regularly, a codec that misbehaves, a save folder the tool may not write.
// Each gives a message naming the file and the cause and the right exit code,
// and no byte of any save changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>
#include <regex>
#include <sstream>

#include "backup_check.h"
#include "cli_process.h"
#include "held_run.h"

namespace tw::reliability {
namespace {

constexpr const char* kSave = "SAVEDATA_000.n14";  // started from scenario 3
constexpr std::size_t kMarkerOffset = 0x200;       // where the demo saves' blocks start
constexpr std::size_t kScenarioNumberOffset = 0x105;

class BadInput : public ::testing::Test {
  protected:
    void SetUp() override {
        const Demo demo = writeSmallDemo(scratch_.path() / "demo");
        demoGame_ = demo.game;
        demoSaves_ = demo.saves;
        game_ = scratch_.path() / "game";
        saves_ = scratch_.path() / "saves";
        fs::copy(demoGame_, game_, fs::copy_options::recursive);
        fs::create_directories(saves_);
        good_ = readFile(demoSaves_ / kSave);
        ASSERT_EQ(Bytes(good_.begin() + kMarkerOffset, good_.begin() + kMarkerOffset + 4),
                  (Bytes{0x4C, 0x57, 0x43, 0x1A}));
        scenario_ = std::make_unique<demo::ScenarioGenerator>(3, demo::Scale::Small, 14);
        ASSERT_EQ(readFile(game_ / "SCENARIO" / "sceda03.n14"), scenario_->scenarioFile());
    }

    // Runs the tool over the save folder and checks that nothing in it
    // changed and no temporary file was left.
    ProcessResult runUnchanged(const std::string& what, const Environment& environment = {},
                               const std::string& codec = TW_CODEC_PATH) {
        const auto before = snapshot(saves_);
        const ProcessResult run =
            runCli(syncArgs(game_, saves_, codec), scratch_.path(), environment);
        EXPECT_TRUE(run.exited) << what << "\n" << run.err;
        EXPECT_TRUE(snapshot(saves_) == before) << what << ": a save changed";
        EXPECT_TRUE(temporaryFiles(saves_).empty()) << what;
        return run;
    }

    std::string savePath(const std::string& name = kSave) const { return (saves_ / name).string(); }

    ScratchFolder scratch_;
    fs::path demoGame_, demoSaves_, game_, saves_;
    Bytes good_;
    std::unique_ptr<demo::ScenarioGenerator> scenario_;
};

// Every length from 0 to 300 bytes past the block header, in one folder and
// one run: each is reported with its own path and cause, and left alone.
TEST_F(BadInput, TruncatedSaves) {
    const std::size_t longest = kMarkerOffset + 12 + 300;
    ASSERT_LT(longest, good_.size());
    for (std::size_t length = 0; length <= longest; ++length) {
        char name[32];
        std::snprintf(name, sizeof name, "CUT_%05zu.n14", length);
        writeFile(saves_ / name, Bytes(good_.begin(), good_.begin() + length));
    }
    const ProcessResult run = runUnchanged("truncated saves");
    EXPECT_EQ(run.exitCode, 1);
    for (std::size_t length = 0; length <= longest; ++length) {
        char name[32];
        std::snprintf(name, sizeof name, "CUT_%05zu.n14", length);
        const std::string path = savePath(name);
        std::string expected;
        if (length <= kScenarioNumberOffset) {
            expected = path + "（已跳过）：存档文件 " + path + " 只有 " + std::to_string(length) +
                       " 字节，太短，无法确定它的剧本";
        } else if (length < kMarkerOffset + 256) {
            // The last 255 bytes are never searched for the marker.
            expected = path + "（已跳过）：没有找到压缩标志：存档文件 " + path;
        } else {
            expected = path + "（失败）：压缩库无法解码存档文件 " + path + " 的数据块";
        }
        EXPECT_TRUE(contains(run.err, expected + "\n")) << "length " << length;
    }
    EXPECT_TRUE(contains(run.err, "个被跳过")) << run.err.substr(run.err.size() - 300);
}

// A block whose header or stream is not the codec's: the codec refuses it, the
// save is reported as failed. A header announcing more decoded bytes than any
// save holds (4 GiB, or a random one) is refused before the codec sees it:
// the save is skipped with that reason.
TEST_F(BadInput, GarbageAfterAValidMarker) {
    const Bytes prefix(good_.begin(), good_.begin() + kMarkerOffset + 4);
    const std::size_t blockLength = good_.size() - kMarkerOffset;
    auto le32 = [](Bytes& b, std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::mt19937 random(7);
    auto garbage = [&](std::size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<uint8_t>(random());
        return b;
    };
    std::map<std::string, Bytes> files;
    {  // random header and stream
        Bytes f = prefix;
        const Bytes g = garbage(4000);
        f.insert(f.end(), g.begin(), g.end());
        files["RANDOM.n14"] = f;
    }
    {  // a consistent header over a random stream
        Bytes f = good_;
        const Bytes g = garbage(blockLength - 12);
        std::copy(g.begin(), g.end(), f.begin() + kMarkerOffset + 12);
        files["STREAM.n14"] = f;
    }
    {  // a header that announces 4 GiB of decoded data
        Bytes f = good_;
        le32(f, kMarkerOffset + 4, 0xFFFFFFFFu);
        files["HUGE.n14"] = f;
    }
    {  // the stream's last byte flipped
        Bytes f = good_;
        f.back() ^= 0x5A;
        files["FLIPPED.n14"] = f;
    }
    {  // a good block with more bytes after it
        Bytes f = good_;
        const Bytes g = garbage(300);
        f.insert(f.end(), g.begin(), g.end());
        files["TRAILING.n14"] = f;
    }
    for (const auto& [name, bytes] : files) writeFile(saves_ / name, bytes);
    const ProcessResult run = runUnchanged("garbage blocks");
    EXPECT_EQ(run.exitCode, 1);
    const std::map<std::string, std::string> announcedTooMuch = {{"HUGE.n14", "4294967295"},
                                                                 {"RANDOM.n14", ""}};
    for (const auto& [name, bytes] : files) {
        const std::string path = savePath(name);
        const auto tooMuch = announcedTooMuch.find(name);
        const std::string expected =
            tooMuch == announcedTooMuch.end()
                ? path + "（失败）：压缩库无法解码存档文件 " + path + " 的数据块\n"
                : path + "（已跳过）：存档文件 " + path + " 的数据块标明解码后有 " +
                      tooMuch->second;
        EXPECT_TRUE(contains(run.err, expected)) << name << "\n" << run.err;
        if (tooMuch != announcedTooMuch.end()) {
            EXPECT_TRUE(
                contains(run.err, "超过了 Tarnwell 接受的上限 134217728 字节，没有解码它\n"))
                << run.err;
        }
    }
}

// A scenario number whose file is missing is a file error: the run stops at
// that save, naming the scenario file and the cause.
TEST_F(BadInput, ScenarioNumberNamesAMissingFile) {
    for (const uint8_t number : {uint8_t{99}, uint8_t{200}}) {
        Bytes save = good_;
        save[kScenarioNumberOffset] = number;
        writeFile(saves_ / kSave, save);
        const ProcessResult run = runUnchanged("scenario " + std::to_string(number));
        char name[32];
        std::snprintf(name, sizeof name, "sceda%02u.n14", number);
        const std::string scenario = (game_ / "SCENARIO" / name).string();
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(contains(run.err, "无法打开文件：" + scenario + "\n" + std::strerror(ENOENT)))
            << run.err;
        EXPECT_TRUE(contains(run.err, "同步在 " + savePath() + " 处停止")) << run.err;
    }
}

// Decoded streams that end before their sections do: the walk never reaches
// a regular end, and the save is skipped.
TEST_F(BadInput, WalksThatNeverEndRegularly) {
    const std::vector<uint8_t>& stream = scenario_->stream();
    const std::string scenarioPath = (game_ / "SCENARIO" / "sceda03.n14").string();
    const std::size_t cuts[] = {stream.size() / 2, stream.size() * 9 / 10, stream.size() - 36};
    writeFile(saves_ / kSave, good_);
    for (const std::size_t cut : cuts) {
        const Bytes shortened(stream.begin(), stream.begin() + cut);
        Bytes file(16, 0x11);
        const Bytes block = demo::EncodeBlock(shortened);
        file.insert(file.end(), block.begin(), block.end());
        writeFile(scenarioPath, file);
        const ProcessResult run = runUnchanged("scenario cut at " + std::to_string(cut));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(contains(run.err, savePath() + "（已跳过）：剧本文件 " + scenarioPath +
                                          " 的解码数据在各段结束之前就结束了"))
            << run.err;
    }
    writeFile(scenarioPath, scenario_->scenarioFile());

    uint32_t changed = 0, fields = 0;
    const Bytes saveStream = scenario_->saveStream(false, 99, &changed, &fields);
    for (const std::size_t cut : {saveStream.size() / 2, saveStream.size() - 36}) {
        const Bytes shortened(saveStream.begin(), saveStream.begin() + cut);
        writeFile(saves_ / kSave, scenario_->saveFile(shortened, 99));
        const ProcessResult run = runUnchanged("save cut at " + std::to_string(cut));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(contains(run.err, savePath() + "（已跳过）：存档文件 " + savePath() +
                                          " 的解码数据在各段结束之前就结束了"))
            << run.err;
    }
}

// A codec that hands back no buffer, a wrong length or a block that does not
// decode back to what it was given.
TEST_F(BadInput, MisbehavingCodec) {
    writeFile(saves_ / kSave, good_);
    const std::string scenario = (game_ / "SCENARIO" / "sceda03.n14").string();
    const std::string save = savePath();
    const struct {
        const char* mode;
        std::string message;
    } cases[] = {
        {"decode-null", "压缩库无法解码剧本文件 " + scenario + " 的数据块"},
        {"decode-null-second", "压缩库无法解码存档文件 " + save + " 的数据块"},
        {"decode-short", "压缩库从剧本文件 " + scenario + " 解码出 "},
        {"decode-long", "压缩库从剧本文件 " + scenario + " 解码出 "},
        {"encode-null", "压缩库无法编码存档文件 " + save + " 的新数据"},
        {"encode-short", "压缩库为存档文件 " + save + " 生成的新数据块无法解码回改写后的数据"},
        {"encode-other", "压缩库为存档文件 " + save + " 生成的新数据块无法解码回改写后的数据"},
    };
    for (const auto& c : cases) {
        const ProcessResult run =
            runUnchanged(c.mode, {{"TW_TEST_CODEC_MODE", c.mode}}, TW_MISBEHAVING_CODEC_PATH);
        EXPECT_EQ(run.exitCode, 1) << c.mode << "\n" << run.err;
        EXPECT_TRUE(contains(run.err, save + "（失败）：")) << c.mode << "\n" << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << c.mode << "\n" << run.err;
    }
    // The same library passing everything through synchronises the save.
    const ProcessResult run =
        runCli(syncArgs(game_, saves_, TW_MISBEHAVING_CODEC_PATH), scratch_.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(readFile(saves_ / kSave), good_);
}

// Things planted in the save folder as an attacker or a broken program
// would: a FIFO nobody writes and a sparse 1.5 GB file as saves, sets whose
// manifest nests 120,000 levels deep or holds 120 MB, a set whose copy is a
// FIFO. Every command stays standing and ends by itself (the two minutes
// after which a command is killed are only a guard against a hang), tells
// the truth about each planted thing, goes on with the rest, and changes
// nothing outside the save folder.
TEST_F(BadInput, PlantedThingsInTheSaveFolder) {
    for (const auto& e : fs::directory_iterator(demoSaves_))
        fs::copy(e.path(), saves_ / e.path().filename());
    const fs::path outside = scratch_.path() / "outside";
    fs::create_directories(outside);
    writeFile(outside / "keep.txt", Bytes{'k'});
    ASSERT_EQ(::mkfifo((saves_ / "FIFO.n14").c_str(), 0644), 0);
    fs::resize_file(
        [&] {
            writeFile(saves_ / "HUGE.n14", {});
            return saves_ / "HUGE.n14";
        }(),
        uintmax_t{3} << 29);
    const auto outsideBefore = snapshot(outside);
    const auto gameBefore = snapshot(game_);
    const std::chrono::microseconds guard = std::chrono::minutes(2);
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin() + 1, {"--saves", saves_.string()});
        const ProcessResult r = runCli(args, scratch_.path(), {}, guard);
        EXPECT_TRUE(r.exited) << args[0] << " did not end by itself\n" << r.err;
        return r;
    };

    // The run fails the two planted saves, naming why, and synchronises the rest.
    ProcessResult r = run({"sync", "--game", game_.string(), "--codec", TW_CODEC_PATH, "--yes"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string all = r.out + r.err;
    EXPECT_TRUE(contains(all, savePath("FIFO.n14") + "（失败）：无法读取文件：" +
                                  savePath("FIFO.n14") + "\n这不是普通文件"))
        << all;
    EXPECT_TRUE(contains(all, savePath("HUGE.n14") + "（失败）：无法读取文件：" +
                                  savePath("HUGE.n14") +
                                  "\n文件有 1610612736 字节，超过了 Tarnwell 接受的上限"))
        << all;
    EXPECT_TRUE(contains(all, savePath() + "：已同步")) << all;
    EXPECT_TRUE(fs::is_fifo(saves_ / "FIFO.n14"));
    EXPECT_EQ(fs::file_size(saves_ / "HUGE.n14"), uintmax_t{3} << 29);

    // Beside the genuine set: planted ones named to sort after it.
    const fs::path backups = saves_ / kBackupFolder;
    std::vector<fs::path> sets;
    for (const auto& e : fs::directory_iterator(backups))
        if (e.is_directory()) sets.push_back(e.path());
    ASSERT_EQ(sets.size(), 1u);
    const fs::path genuine = sets[0];
    const backup::Manifest manifest = backup::ManifestFromJson(readText(genuine / "manifest.json"));
    ASSERT_GE(manifest.saves.size(), 2u);
    const auto plant = [&](const std::string& name) {
        fs::create_directories(backups / name);
        return backups / name;
    };
    writeFile(plant("29990101-000000Z") / "manifest.json", [] {
        const std::string deep =
            "{\"format\": " + std::string(120000, '[') + std::string(120000, ']') + "}";
        return Bytes(deep.begin(), deep.end());
    }());
    writeFile(plant("29990102-000000Z") / "manifest.json", {});
    fs::resize_file(backups / "29990102-000000Z" / "manifest.json", uintmax_t{120} << 20);
    const fs::path fifoCopy = plant("29990103-000000Z");
    fs::copy(genuine, fifoCopy, fs::copy_options::recursive);
    fs::remove(fifoCopy / manifest.saves[0].copy);
    ASSERT_EQ(::mkfifo((fifoCopy / manifest.saves[0].copy).c_str(), 0644), 0);

    // The listing shows every set, each planted one with what is wrong with it.
    r = run({"backups"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& line : std::vector<std::string>{
             "29990101-000000Z .* 清单无法读取  （无法读取：清单的嵌套超过了 64 层）",
             "29990102-000000Z .* 清单无法读取  （无法读取：无法读取文件：.*manifest.json\n"
             "文件有 125829120 字节，超过了 Tarnwell 接受的上限 16777216 字节",
             "29990103-000000Z .* 暂时无法读取（这不是普通文件",
             genuine.filename().string() + " .* 完整"}) {
        EXPECT_TRUE(std::regex_search(r.out, std::regex(line))) << line << "\n" << r.out;
    }
    r = run({"backups", "--show", "29990103-000000Z"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, manifest.saves[0].file)) << r.out;
    EXPECT_TRUE(contains(r.out, "备份副本暂时无法读取：这不是普通文件")) << r.out;

    // The newest set whose manifest reads is the one with the FIFO: it
    // would restore every save but the one whose copy the FIFO is. The
    // genuine set is read as before.
    const std::string fifoFailure = "：没有恢复（失败）：无法读取文件：" +
                                    (fifoCopy / manifest.saves[0].copy).string() +
                                    "\n这不是普通文件";
    r = run({"restore", "--dry-run"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(contains(r.out + r.err, savePath(manifest.saves[0].file) + fifoFailure)) << r.out;
    EXPECT_TRUE(contains(r.out + r.err, savePath(manifest.saves[1].file) + "：可以恢复")) << r.out;
    r = run({"restore", "--from", genuine.filename().string(), "--dry-run"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = run({"restore", "--from", "29990103-000000Z", "--yes"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string restored = r.out + r.err;
    EXPECT_TRUE(contains(restored, savePath(manifest.saves[0].file) + fifoFailure)) << restored;
    EXPECT_TRUE(contains(restored, savePath(manifest.saves[1].file) + "：已恢复")) << restored;
    EXPECT_EQ(readFile(saves_ / manifest.saves[1].file),
              readFile(demoSaves_ / manifest.saves[1].file));

    EXPECT_TRUE(snapshot(outside) == outsideBefore);
    EXPECT_TRUE(snapshot(game_) == gameBefore);
    EXPECT_TRUE(fs::is_fifo(saves_ / "FIFO.n14"));
    EXPECT_TRUE(fs::is_fifo(fifoCopy / manifest.saves[0].copy));
}

// The run's set folder moved away and a link to a folder outside put in its
// place while the run writes, before the set takes its name (after the first
// copy) and after it (after the second): nothing lands outside and the
// outside folder stays as it was; every save whose copy would have gone
// there is reported failed (not backed up, so not rewritten), and the run
// does not report success.
TEST_F(BadInput, ASetFolderSwappedForALinkMidRunTakesNothingOutside) {
    const fs::path outside = scratch_.path() / "outside";
    fs::create_directories(outside);
    writeFile(outside / "keep.txt", Bytes{'k'});
    writeFile(outside / "SAVEDATA_001.n14.bak", Bytes{'b'});
    const auto outsideBefore = snapshot(outside);
    const fs::path backups = saves_ / kBackupFolder;
    const auto fresh = [&] {
        fs::remove_all(saves_);
        fs::copy(demoSaves_, saves_, fs::copy_options::recursive);
    };
    // A clean run's calls: the copies' renames into the set, in the order
    // of the saves they keep.
    fresh();
    const fs::path log = scratch_.path() / "calls.log";
    ASSERT_EQ(runCli(syncArgs(game_, saves_), scratch_.path(),
                     {{"LD_PRELOAD", faultPreload()}, {"TW_FAULT_LOG", log.string()}})
                  .exitCode,
              1);
    const std::vector<LoggedCall> calls = readCallLog(log);
    std::vector<std::size_t> copyRenames;
    std::vector<std::string> rewritten;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const fs::path path = calls[i].path;
        if (calls[i].kind != "rename" || path.parent_path().parent_path() != backups ||
            path.extension() != ".bak")
            continue;
        copyRenames.push_back(i);
        rewritten.push_back(path.stem().string());
    }
    ASSERT_GE(copyRenames.size(), 3u);

    const struct {
        const char* what;
        std::size_t copiesBefore;  // copies made before the swap
    } cases[] = {{"before the set takes its name", 1}, {"after the set took its name", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        const auto savesBefore = saveSnapshot(saves_);
        // Held at the set folder's flush right after the copy's rename.
        const LoggedCall& flush = calls.at(copyRenames[c.copiesBefore - 1] + 1);
        ASSERT_EQ(flush.kind, "fsync");
        const fs::path held = scratch_.path() / c.what;
        HeldRun run(syncArgs(game_, saves_), held, flush.kind, flush.n);
        ASSERT_TRUE(run.waitHeld());
        fs::path set;
        for (const auto& e : fs::directory_iterator(backups))
            if (e.is_directory()) set = e.path();
        ASSERT_FALSE(set.empty());
        fs::rename(set, held / "moved");
        fs::create_directory_symlink(outside, set);
        const ProcessResult result = run.finish();

        EXPECT_TRUE(result.exited) << result.err;
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_TRUE(snapshot(outside) == outsideBefore) << "something was written outside";
        EXPECT_TRUE(contains(result.err, "在写入期间被移走")) << result.err;
        const auto savesNow = saveSnapshot(saves_);
        for (std::size_t i = 0; i < rewritten.size(); ++i) {
            const std::string save = savePath(rewritten[i]);
            // Only a save whose copy and manifest were made before the swap,
            // in the set under its name, was rewritten.
            const bool kept = i + 1 < c.copiesBefore;
            EXPECT_EQ(savesNow.at(rewritten[i]) == savesBefore.at(rewritten[i]), !kept) << save;
            EXPECT_EQ(contains(result.err, save + "（失败）：无法为存档文件 " + save +
                                               " 做备份，所以没有改写它"),
                      !kept)
                << save << "\n"
                << result.err;
        }
        fs::remove(set);
    }
}

// A save folder the tool may not write in. The run's write check finds it
// before any save is touched, whether or not a writable backup folder was
// made beforehand: one message names the folder and the refusal, the run
// ends with 2, and neither a save nor a backup set is written. Root may write
// anywhere, so as root the tool runs as the unprivileged user 65534 (the
// saves its own, the folder not).
TEST_F(BadInput, ReadOnlySaveFolder) {
    writeFile(saves_ / kSave, good_);
    std::vector<std::string> prefix;
    const bool root = ::geteuid() == 0;
    if (root) {
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "running as root without setpriv: cannot drop the right to write "
                            "into a read-only folder";
        }
        prefix = {"/usr/bin/env",  "setpriv",        "--reuid=65534",
                  "--regid=65534", "--clear-groups", "--"};
        fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
        ASSERT_EQ(::chown((saves_ / kSave).c_str(), 65534, 65534), 0);
    }
    const fs::path backups = saves_ / kBackupFolder;
    std::vector<std::string> args = prefix;
    args.push_back(TW_CLI_PATH);
    for (const std::string& a : syncArgs(game_, saves_)) args.push_back(a);

    for (const bool backupFolderMade : {false, true}) {
        SCOPED_TRACE(backupFolderMade ? "a writable backup folder" : "no backup folder");
        fs::permissions(saves_, fs::perms::owner_write, fs::perm_options::add);
        if (backupFolderMade) {
            fs::create_directories(backups);
            if (root) {
                ASSERT_EQ(::chown(backups.c_str(), 65534, 65534), 0);
            }
        }
        fs::permissions(saves_,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);

        const auto before = saveSnapshot(saves_);
        const ProcessResult run =
            runProcess(args[0], std::vector<std::string>(args.begin() + 1, args.end()),
                       testing::kChinese, scratch_.path());
        // A folder that refuses new files is one to mend: 4.
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_TRUE(saveSnapshot(saves_) == before);
        EXPECT_TRUE(temporaryFiles(saves_).empty());
        EXPECT_TRUE(contains(run.err, "无法在这个目录中写入文件：" + saves_.string() + "/\n"))
            << run.err;
        EXPECT_TRUE(contains(run.err, std::strerror(EACCES))) << run.err;
        EXPECT_TRUE(contains(run.err, "没有改动任何存档")) << run.err;
        // A backup folder that could be written holds the save folder's
        // lock file and nothing else; none could be made in the read-only
        // save folder.
        EXPECT_EQ(fs::exists(backups), backupFolderMade);
        if (backupFolderMade) {
            std::vector<std::string> inBackups;
            for (const auto& e : fs::directory_iterator(backups))
                inBackups.push_back(e.path().filename().string());
            EXPECT_EQ(inBackups, std::vector<std::string>{kLockFile});
        }
    }
}

}  // namespace
}  // namespace tw::reliability
