#include "run/synchronisation_run.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <new>
#include <set>
#include <tuple>

#include "demo_data.h"
#include "linked_lwcodec.h"
#include "platform/platform.h"
#include "tests/support/demo_fixture.h"
#include "tests/support/in_process_computer.h"
#include "tests/support/synchronise_save.h"
#include "tests/support/temp_folder.h"

namespace tw::sync {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing::readFile;
using testing::writeFile;

class RecordingUi : public UserInterface {
  public:
    bool answer = true;
    int questions = 0;
    std::vector<std::string> missingMarkers;
    std::vector<std::tuple<std::string, std::size_t, std::size_t>> finished;
    std::vector<std::pair<std::string, bool>> ends;
    std::vector<std::string> started;

    void reportMissingMarker(const std::string& filePath) override {
        missingMarkers.push_back(filePath);
    }
    void saveStarting(const std::string& path, std::size_t, std::size_t) override {
        started.push_back(path);
    }
    bool confirmRun() override {
        ++questions;
        return answer;
    }
    void saveFinished(const SaveResult& result, std::size_t index, std::size_t total) override {
        finished.emplace_back(result.path, index, total);
    }
    void announceEnd(const texts::Message& message, bool success) override {
        ends.emplace_back(texts::Chinese(message), success);
    }
};

// The codec work of this process, with the saves handed to it noted and,
// where a case says so, the result of the n-th save taken changed before the
// run commits it.
class ScriptedComputer final : public SaveComputer {
  public:
    using Change = std::function<void(std::size_t index, SaveResult& result)>;
    ScriptedComputer(LwCodec codec, Change change = {})
        : inner_(codec), change_(std::move(change)) {}

    std::size_t capacity() const override { return inner_.capacity(); }
    void submit(const SaveJob& job) override {
        // Handing a save over allocates: memory may run out there.
        if (job.savePath == outOfMemoryAt) throw std::bad_alloc();
        submitted.push_back(job.savePath);
        inner_.submit(job);
    }
    ComputedSave takeNext() override {
        ComputedSave computed = inner_.takeNext();
        if (change_) {
            const SaveStatus before = computed.result.status;
            change_(taken_, computed.result);
            // A result made anything but synchronised writes nothing.
            if (before == SaveStatus::Synchronised &&
                computed.result.status != SaveStatus::Synchronised) {
                computed.newBlock.clear();
                computed.digests.reset();
            }
        }
        ++taken_;
        return computed;
    }
    void discardPending() override { inner_.discardPending(); }

    std::vector<std::string> submitted;  // the saves' paths, in the order handed over
    std::string outOfMemoryAt;           // the save whose handing over runs out of memory

  private:
    testing::InProcessComputer inner_;
    Change change_;
    std::size_t taken_ = 0;
};

// A run over a save folder beside a game folder with one scenario, with the
// real per-save synchronisation and codec.
class RunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(saves_);
        game_ = root_ / "game";
        fs::create_directories(game_ / "SCENARIO");
        writeFile(game_ / "SCENARIO" / "sceda03.n14", scenario_.scenarioFile());
        settings_.codec = demo::LinkedLwCodec();
        settings_.gameDirectory = game_.string() + "/";
    }

    // A save of the scenario that a run rewrites.
    Bytes oldSave(uint32_t seed) const {
        return scenario_.saveFile(scenario_.saveStream(false, seed, nullptr, nullptr), seed);
    }
    // Writes a save a run rewrites under each of `names` in the save folder.
    void writeSaves(std::initializer_list<const char*> names) {
        uint32_t seed = 0;
        for (const char* name : names) writeFile(saves_ / name, oldSave(++seed));
    }

    // Full paths of the "*.n14" files (not folders) of the save folder, in
    // the order a run takes them: by name, letters without case, whatever
    // order readdir gives them in.
    std::vector<std::string> nameOrder() const {
        std::vector<std::string> order;
        DIR* dir = opendir(saves_.c_str());
        while (const dirent* e = readdir(dir)) {
            const fs::path p = saves_ / e->d_name;
            std::string ext = p.extension().string();
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (ext == ".n14" && fs::is_regular_file(p)) order.push_back(p.string());
        }
        closedir(dir);
        const auto folded = [](const std::string& path) {
            std::string name = fs::path(path).filename().string();
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return name;
        };
        std::sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
            return folded(a) < folded(b);
        });
        return order;
    }

    // The same folder with a closing slash, to show that both spellings find the same files.
    std::string saveFolderText() const { return saves_.string() + "/"; }

    testing::TempFolder folder_{"tw-run-"};
    const fs::path& root_ = folder_.path();
    fs::path saves_ = root_ / "saves";
    demo::ScenarioGenerator scenario_{3, demo::Scale::Small, 5};
    fs::path game_;
    SyncSettings settings_;
};

// The same fixture, for the cases that check what the run wrote.
using RealRunTest = RunTest;

// Fills in only the path and status; every other field keeps its default. Callers that need a
// reason add it with setReason().
SaveResult resultFor(const std::string& path, SaveStatus status) {
    SaveResult r;
    r.path = path;
    r.status = status;
    return r;
}

TEST_F(RunTest, DeclinedConfirmationTouchesNothing) {
    writeSaves({"a.n14"});
    const Bytes before = readFile(saves_ / "a.n14");
    RecordingUi ui;
    ui.answer = false;
    ScriptedComputer computer(settings_.codec);
    const RunReport report = RunSynchronisation(saves_.string(), ui, settings_, computer);
    EXPECT_EQ(report.outcome, RunOutcome::Declined);
    EXPECT_EQ(ui.questions, 1);
    EXPECT_TRUE(computer.submitted.empty());
    EXPECT_TRUE(ui.started.empty());
    EXPECT_TRUE(ui.ends.empty());
    EXPECT_EQ(report.saveDirectory, saves_.string());
    EXPECT_EQ(readFile(saves_ / "a.n14"), before);
}

TEST_F(RunTest, SavesAreHandledInNameOrderAndFoldersAndOtherFilesSkipped) {
    for (const char* name : {"notes.txt", "a.n14.bak"}) writeFile(saves_ / name, Bytes{0});
    fs::create_directories(saves_ / "old.n14");
    writeFile(saves_ / "old.n14" / "inner.n14", Bytes{0});

    // With and without the trailing separator the same files are found.
    for (const std::string& folder : {saves_.string(), saveFolderText()}) {
        writeSaves({"b.n14", "a.n14", "C.N14"});
        RecordingUi ui;
        ScriptedComputer computer(settings_.codec);
        const RunReport report = RunSynchronisation(folder, ui, settings_, computer);
        const std::vector<std::string> expected = {
            (saves_ / "a.n14").string(), (saves_ / "b.n14").string(), (saves_ / "C.N14").string()};
        ASSERT_EQ(nameOrder(), expected);
        EXPECT_EQ(computer.submitted, expected);
        EXPECT_EQ(ui.started, expected);
        EXPECT_EQ(report.outcome, RunOutcome::Completed);
        ASSERT_EQ(ui.finished.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(ui.finished[i], std::make_tuple(expected[i], i, std::size_t{3}));
        }
        ASSERT_EQ(ui.ends.size(), 1u);
        EXPECT_EQ(ui.ends[0], std::make_pair(texts::Chinese(texts::MessageId::Completion), true));
        EXPECT_TRUE(report.success);
    }
}

TEST_F(RunTest, MissingOrEmptyFolderIsNotReportedAsSuccess) {
    fs::create_directories(saves_ / "old.n14");
    writeFile(saves_ / "readme.txt", Bytes{0});
    const struct {
        std::string folder;
        RunOutcome outcome;
    } cases[] = {{(root_ / "no-such-folder").string(), RunOutcome::FolderMissing},
                 {saves_.string(), RunOutcome::NoSaves}};
    for (const auto& c : cases) {
        RecordingUi ui;
        ScriptedComputer computer(settings_.codec);
        const RunReport report = RunSynchronisation(c.folder, ui, settings_, computer);
        EXPECT_EQ(report.outcome, c.outcome) << c.folder;
        EXPECT_TRUE(computer.submitted.empty());
        // Nothing to ask about: the player is told at once.
        EXPECT_EQ(ui.questions, 0);
        ASSERT_EQ(ui.ends.size(), 1u);
        EXPECT_FALSE(ui.ends[0].second);
        EXPECT_EQ(ui.ends[0].first.find(texts::Chinese(texts::MessageId::Completion)),
                  std::string::npos);
        EXPECT_NE(ui.ends[0].first.find(c.folder), std::string::npos);
        EXPECT_FALSE(report.success);
    }
}

TEST_F(RunTest, SkippedOrFailedSavesChangeTheClosingMessage) {
    writeSaves({"a.n14", "b.n14", "c.n14", "d.n14"});
    const SaveStatus statuses[] = {SaveStatus::Synchronised, SaveStatus::Skipped,
                                   SaveStatus::Unchanged, SaveStatus::Failed};
    RecordingUi ui;
    ScriptedComputer computer(
        settings_.codec, [&](std::size_t i, SaveResult& result) { result.status = statuses[i]; });
    const RunReport report = RunSynchronisation(saves_.string(), ui, settings_, computer);
    EXPECT_EQ(report.outcome, RunOutcome::Completed);
    EXPECT_FALSE(report.success);
    ASSERT_EQ(ui.ends.size(), 1u);
    EXPECT_FALSE(ui.ends[0].second);
    EXPECT_NE(ui.ends[0].first, texts::Chinese(texts::MessageId::Completion));
    EXPECT_NE(ui.ends[0].first.find("1个被跳过"), std::string::npos) << ui.ends[0].first;
    EXPECT_NE(ui.ends[0].first.find("1个失败"), std::string::npos) << ui.ends[0].first;
    EXPECT_EQ(report.count(SaveStatus::Skipped), 1u);
    EXPECT_EQ(report.count(SaveStatus::Unchanged), 1u);
}

// How many times `part` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
    // twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(RunTest, ClosingMessageNamesTheFolderOnceAndEachSaveByItsFileName) {
    writeSaves({"a.n14", "b.n14", "c.n14", "d.n14"});
    const std::vector<std::string> order = nameOrder();
    RecordingUi ui;
    ScriptedComputer computer(settings_.codec, [&](std::size_t i, SaveResult& r) {
        const std::string& p = r.path;
        r.status = SaveStatus::Unchanged;
        if (i == 1) {
            r.status = SaveStatus::Skipped;
            r.reason = "没有找到压缩标志：存档文件 " + p;
        } else if (i == 3) {
            r.status = SaveStatus::Failed;
            r.reason = "压缩库无法编码存档文件 " + p + " 的新数据";
        }
    });
    const RunReport report = RunSynchronisation(saves_.string(), ui, settings_, computer);
    const std::string text = texts::Chinese(report.closing);
    EXPECT_EQ(text.substr(0, text.find('\n')), texts::Chinese(CompletionMessage(report.saves)));
    EXPECT_EQ(occurrences(text, saves_.string()), 1u) << text;
    EXPECT_NE(text.find("\n存档目录：" + saves_.string() + "\n"), std::string::npos) << text;
    for (const std::string& path : order) {
        const std::string name = fs::path(path).filename().string();
        const bool listed = path == order[1] || path == order[3];
        EXPECT_EQ(occurrences(text, name), listed ? 1u : 0u) << name << "\n" << text;
    }
    const std::string skipped = fs::path(order[1]).filename().string();
    const std::string failed = fs::path(order[3]).filename().string();
    EXPECT_NE(text.find("\n" + skipped + "（已跳过）：没有找到压缩标志：存档文件\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n" + failed + "（失败）：压缩库无法编码存档文件的新数据"),
              std::string::npos)
        << text;
    // The JSON report's messages keep the paths.
    EXPECT_EQ(texts::Chinese(report.saves[1].reason), "没有找到压缩标志：存档文件 " + order[1]);
}

TEST(SaveReasonTest, TakesTheSavesPathOutOfItsMessage) {
    const std::string path = "/存档/saves 1/SAVEDATA_005.n14";
    const struct {
        std::string message, reason;
    } cases[] = {
        {"没有找到压缩标志：存档文件 " + path, "没有找到压缩标志：存档文件"},
        {"存档文件 " + path + " 只有 5 字节，太短，无法确定它的剧本",
         "存档文件只有 5 字节，太短，无法确定它的剧本"},
        {"没有找到压缩标志：存档文件 " + path + "，以及剧本文件 /game/SCENARIO/sceda03.n14",
         "没有找到压缩标志：存档文件，以及剧本文件 /game/SCENARIO/sceda03.n14"},
        {"无法为存档文件 " + path + " 做备份：无法创建文件：" + path + ".bak",
         "无法为存档文件做备份：无法创建文件：" + path + ".bak"},
        {"剧本文件 /game/SCENARIO/sceda03.n14 大于 4 GiB",
         "剧本文件 /game/SCENARIO/sceda03.n14 大于 4 GiB"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SaveResult r = resultFor(path, SaveStatus::Skipped);
        r.reason = c.message;
        EXPECT_EQ(texts::Chinese(SaveReason(r)), c.reason) << c.message;
    }
}

// A file error stops the run at its save, unless it is another program's
// hold on the file that outlasted the wait for it: that save alone fails,
// with the error (and so the holder) as its reason, and the run goes on.
// Memory running out in a save's work fails that save alone too, never the
// whole program. The error comes from the commit of the second save, a save
// without block marker whose report to the player throws it; or memory runs
// out while the second save is read ahead and handed to the codec.
TEST_F(RunTest, AFileErrorStopsTheRunUnlessAnotherProgramHeldTheFile) {
    const struct {
        const char* what;
        int code;
        bool held;
        bool outOfMemory = false;
        bool whileReadAhead = false;
    } cases[] = {
        {"access refused", 13, false},
        {"no space", 28, false},
        {"held by another program", 32, true},
        {"locked by another program", 33, true},
        {"out of memory", 0, true, true},
        {"out of memory while the save is read ahead", 0, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeSaves({"a.n14", "b.n14", "c.n14"});
        const std::vector<std::string> order = nameOrder();
        // Read ahead, a save needs the codec: only then is it handed over.
        if (!c.whileReadAhead) writeFile(order[1], demo::SaveFileWithoutMarker(3, 2));
        class FailingUi : public RecordingUi {
          public:
            explicit FailingUi(const std::function<void(const std::string&)>& fail) : fail_(fail) {}
            void reportMissingMarker(const std::string& filePath) override { fail_(filePath); }

          private:
            std::function<void(const std::string&)> fail_;
        } ui([&](const std::string& p) {
            if (c.outOfMemory) throw std::bad_alloc();
            platform::FileError error(platform::FileOperation::Read, p, c.code);
            if (c.held) error.markHeldByAnother();
            throw error;
        });
        ScriptedComputer computer(settings_.codec);
        if (c.whileReadAhead) computer.outOfMemoryAt = order[1];
        const RunReport report = RunSynchronisation(saves_.string(), ui, settings_, computer);
        if (!c.held) {
            EXPECT_EQ(report.outcome, RunOutcome::StoppedByFileError);
            EXPECT_EQ(ui.started, (std::vector<std::string>{order[0], order[1]}));
            EXPECT_EQ(report.saves.size(), 1u);
            EXPECT_EQ(report.errorSavePath, order[1]);
            EXPECT_NE(texts::English(report.errorReason).find(order[1]), std::string::npos);
            EXPECT_EQ(report.notReached, (std::vector<std::string>{order[1], order[2]}));
            EXPECT_TRUE(ui.ends.empty());
            EXPECT_EQ(ui.finished.size(), 1u);
            continue;
        }
        EXPECT_EQ(report.outcome, RunOutcome::Completed);
        EXPECT_EQ(ui.started, order);
        ASSERT_EQ(report.saves.size(), 3u);
        EXPECT_EQ(report.saves[1].path, order[1]);
        EXPECT_EQ(report.saves[1].status, SaveStatus::Failed);
        EXPECT_NE(texts::Chinese(report.saves[1].reason).find(order[1]), std::string::npos)
            << texts::Chinese(report.saves[1].reason);
        if (c.outOfMemory) {
            EXPECT_EQ(report.saves[1].reason.id, texts::MessageId::WorkerOutOfMemory);
        }
        EXPECT_EQ(report.saves[2].status, SaveStatus::Synchronised);
        EXPECT_TRUE(report.errorSavePath.empty());
        EXPECT_FALSE(report.success);
        EXPECT_EQ(ui.finished.size(), 3u);
        ASSERT_EQ(ui.ends.size(), 1u);
        EXPECT_FALSE(ui.ends[0].second);
    }
}

TEST_F(RealRunTest, SaveWithoutMarkerIsReportedAndTheRunGoesOn) {
    for (const char* name : {"a.n14", "b.n14", "c.n14"}) writeFile(saves_ / name, Bytes{0});
    const std::vector<std::string> order = nameOrder();
    writeFile(order[0], oldSave(1));
    writeFile(order[1], demo::SaveFileWithoutMarker(3, 2));
    writeFile(order[2], oldSave(3));
    const Bytes before[] = {readFile(order[0]), readFile(order[1]), readFile(order[2])};

    RecordingUi ui;
    RunReport report = testing::RunInProcess(saves_.string(), ui, settings_);
    ASSERT_EQ(report.outcome, RunOutcome::Completed);
    ASSERT_EQ(report.saves.size(), 3u);
    EXPECT_EQ(report.saves[0].status, SaveStatus::Synchronised);
    EXPECT_EQ(report.saves[1].status, SaveStatus::Skipped);
    EXPECT_EQ(report.saves[2].status, SaveStatus::Synchronised);
    EXPECT_EQ(ui.missingMarkers, std::vector<std::string>{order[1]});
    EXPECT_NE(readFile(order[0]), before[0]);
    EXPECT_EQ(readFile(order[1]), before[1]);
    EXPECT_NE(readFile(order[2]), before[2]);
    ASSERT_EQ(ui.ends.size(), 1u);
    EXPECT_FALSE(ui.ends[0].second);

    // A second run finds the synchronised saves up to date.
    const Bytes after0 = readFile(order[0]);
    report = testing::RunInProcess(saves_.string(), ui, settings_);
    ASSERT_EQ(report.saves.size(), 3u);
    EXPECT_EQ(report.saves[0].status, SaveStatus::Unchanged);
    EXPECT_EQ(report.saves[2].status, SaveStatus::Unchanged);
    EXPECT_EQ(readFile(order[0]), after0);
}

// The player stops the run while the message about a save without marker is
// open (the stop is asked for from inside that message): once it is
// answered, no further save is rewritten, however far its codec work has
// come, and the closing message says the run was stopped and names the
// saves it reached and those it did not.
TEST_F(RealRunTest, AStopWhileAMessageIsOpenRewritesNoFurtherSave) {
    for (const char* name : {"a.n14", "b.n14", "c.n14", "d.n14"})
        writeFile(saves_ / name, Bytes{0});
    const std::vector<std::string> order = nameOrder();
    writeFile(order[0], oldSave(1));
    writeFile(order[1], demo::SaveFileWithoutMarker(3, 2));
    writeFile(order[2], oldSave(3));
    writeFile(order[3], oldSave(4));
    const Bytes before[] = {readFile(order[2]), readFile(order[3])};

    class StopInMessage : public RecordingUi {
      public:
        void reportMissingMarker(const std::string& filePath) override {
            RecordingUi::reportMissingMarker(filePath);
            stop = true;
        }
        bool stopRequested() override { return stop; }
        bool stop = false;
    } ui;
    const RunReport report = testing::RunInProcess(saves_.string(), ui, settings_);
    ASSERT_EQ(report.outcome, RunOutcome::Interrupted);
    ASSERT_EQ(report.saves.size(), 2u);
    EXPECT_EQ(report.saves[0].status, SaveStatus::Synchronised);
    EXPECT_EQ(report.saves[1].status, SaveStatus::Skipped);
    EXPECT_EQ(report.notReached, (std::vector<std::string>{order[2], order[3]}));
    EXPECT_EQ(readFile(order[2]), before[0]);
    EXPECT_EQ(readFile(order[3]), before[1]);
    const std::string said = texts::Chinese(report.closing);
    EXPECT_EQ(said.rfind("同步已被中止", 0), 0u) << said;
    const auto reached = said.find("已处理的存档：\na.n14\nb.n14");
    const auto notReached = said.find("没有处理的存档：\nc.n14\nd.n14");
    EXPECT_NE(reached, std::string::npos) << said;
    EXPECT_NE(notReached, std::string::npos) << said;
    EXPECT_LT(reached, notReached) << said;
}

// A read-only save loses its mark in a run, and the closing message names it.
TEST_F(RealRunTest, TheClosingMessageNamesTheSavesWhoseReadOnlyMarkWasCleared) {
    for (const char* name : {"a.n14", "b.n14"}) writeFile(saves_ / name, Bytes{0});
    const std::vector<std::string> order = nameOrder();
    writeFile(order[0], oldSave(1));
    writeFile(order[1], oldSave(2));
    fs::permissions(order[1],
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    RecordingUi ui;
    const RunReport report = testing::RunInProcess(saves_.string(), ui, settings_);
    ASSERT_EQ(report.outcome, RunOutcome::Completed);
    ASSERT_EQ(report.saves.size(), 2u);
    EXPECT_FALSE(report.saves[0].readOnlyCleared);
    EXPECT_TRUE(report.saves[1].readOnlyCleared);
    EXPECT_NE(fs::status(order[1]).permissions() & fs::perms::owner_write, fs::perms::none);
    const std::string said = texts::Chinese(report.closing);
    EXPECT_EQ(said.rfind("所有同步已经完成！", 0), 0u) << said;
    EXPECT_NE(said.find("这些存档原来是只读的，同步时清除了只读标记：\nb.n14"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("a.n14"), std::string::npos) << said;
}

// A run over chosen saves takes them in the folder's order and leaves every
// other save as it is, even one that a run would rewrite.
TEST_F(RealRunTest, ARunOverChosenSavesTakesThemAloneInTheFoldersOrder) {
    for (const char* name : {"a.n14", "b.n14", "c.n14", "d.n14"})
        writeFile(saves_ / name, Bytes{0});
    const std::vector<std::string> order = nameOrder();
    for (std::size_t i = 0; i < order.size(); ++i)
        writeFile(order[i], oldSave(static_cast<uint32_t>(i + 1)));
    const Bytes untouched[] = {readFile(order[1]), readFile(order[2])};
    const auto name = [](const std::string& path) { return fs::path(path).filename().string(); };
    // Chosen: the last and the first, named out of order; and a name that is
    // no save of the folder, which finds nothing.
    settings_.onlySaves = std::set<std::string>{name(order[3]), name(order[0]), "z.n14"};

    RecordingUi ui;
    const RunReport report = testing::RunInProcess(saves_.string(), ui, settings_);
    ASSERT_EQ(report.outcome, RunOutcome::Completed);
    ASSERT_EQ(report.saves.size(), 2u);
    EXPECT_EQ(report.saves[0].path, order[0]);
    EXPECT_EQ(report.saves[1].path, order[3]);
    for (const SaveResult& save : report.saves) EXPECT_EQ(save.status, SaveStatus::Synchronised);
    EXPECT_EQ(readFile(order[1]), untouched[0]);
    EXPECT_EQ(readFile(order[2]), untouched[1]);
    ASSERT_EQ(ui.finished.size(), 2u);
    EXPECT_EQ(std::get<2>(ui.finished[1]), 2u);  // of two saves, not four
}

TEST_F(RealRunTest, MissingScenarioFileStopsTheRunAndLaterSavesStayUntouched) {
    for (const char* name : {"a.n14", "b.n14", "c.n14"}) writeFile(saves_ / name, Bytes{0});
    const std::vector<std::string> order = nameOrder();
    Bytes namesMissingScenario = oldSave(2);
    namesMissingScenario[0x105] = 99;
    writeFile(order[0], oldSave(1));
    writeFile(order[1], namesMissingScenario);
    writeFile(order[2], oldSave(3));
    const Bytes before[] = {readFile(order[0]), readFile(order[1]), readFile(order[2])};

    RecordingUi ui;
    const RunReport report = testing::RunInProcess(saves_.string(), ui, settings_);
    EXPECT_EQ(report.outcome, RunOutcome::StoppedByFileError);
    EXPECT_EQ(report.errorSavePath, order[1]);
    EXPECT_NE(texts::English(report.errorReason).find("sceda99.n14"), std::string::npos)
        << texts::English(report.errorReason);
    EXPECT_NE(readFile(order[0]), before[0]);
    EXPECT_EQ(readFile(order[1]), before[1]);
    EXPECT_EQ(readFile(order[2]), before[2]);
    EXPECT_TRUE(ui.ends.empty());
}

// The run keeps each scenario decoded for all its saves; every save must come
// out as it does when synchronised on its own. Two identical demo folders:
// one synchronised by the run, the other save by save without a cache.
TEST_F(RunTest, ARunGivesWhatEverySaveAloneGives) {
    const LwCodec codec = demo::LinkedLwCodec();
    struct Outcome {
        RunReport report;
        RecordingUi ui;
        std::vector<Bytes> files;
    };
    auto synchronise = [&](const fs::path& root, bool alone) {
        testing::writeSmallDemo(root, 8);
        // A scenario without block marker, named by two saves, and a save
        // without one naming it too.
        writeFile(root / "game" / "SCENARIO" / "sceda20.n14", demo::SaveFileWithoutMarker(0, 1));
        Bytes save = readFile(root / "saves" / "SAVEDATA_000.n14");
        save[0x105] = 20;
        writeFile(root / "saves" / "NOMARK_A.n14", save);
        writeFile(root / "saves" / "NOMARK_B.n14", save);
        writeFile(root / "saves" / "NOMARK_C.n14", demo::SaveFileWithoutMarker(20, 2));

        SyncSettings settings;
        settings.codec = codec;
        settings.gameDirectory = (root / "game").string() + "/";
        Outcome out;
        const std::string folder = (root / "saves").string();
        if (alone) {
            // Every save of the folder on its own, in name order.
            std::vector<std::string> paths;
            for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
                if (entry.is_regular_file() && IsSaveFileName(entry.path().filename().string()))
                    paths.push_back(entry.path().string());
            }
            std::sort(paths.begin(), paths.end(), InNameOrder);
            for (const std::string& path : paths)
                out.report.saves.push_back(testing::SynchroniseSave(path, settings, out.ui));
        } else {
            out.report = testing::RunInProcess(folder, out.ui, settings);
        }
        for (const SaveResult& r : out.report.saves) out.files.push_back(readFile(r.path));
        return out;
    };
    const Outcome alone = synchronise(root_ / "alone", true);
    const Outcome run = synchronise(root_ / "run", false);

    // Paths differ only in the folder they lie in.
    auto local = [&](std::string text) {
        for (const fs::path& root : {root_ / "alone", root_ / "run"}) {
            for (std::size_t at; (at = text.find(root.string())) != std::string::npos;)
                text.replace(at, root.string().size(), "ROOT");
        }
        return text;
    };
    ASSERT_EQ(run.report.outcome, RunOutcome::Completed);
    ASSERT_EQ(run.report.saves.size(), alone.report.saves.size());
    for (std::size_t i = 0; i < run.report.saves.size(); ++i) {
        const SaveResult& a = alone.report.saves[i];
        const SaveResult& r = run.report.saves[i];
        SCOPED_TRACE(r.path);
        ASSERT_EQ(local(r.path), local(a.path));
        EXPECT_EQ(r.status, a.status);
        EXPECT_EQ(local(texts::Chinese(r.reason)), local(texts::Chinese(a.reason)));
        EXPECT_EQ(r.texts.rewritten, a.texts.rewritten);
        EXPECT_EQ(r.texts.leftAlone(), a.texts.leftAlone());
        EXPECT_EQ(r.texts.unterminatedOld, a.texts.unterminatedOld);
        EXPECT_TRUE(run.files[i] == alone.files[i]) << "the save's bytes differ";
    }
    std::vector<std::string> markersAlone, markersRun;
    for (const auto& p : alone.ui.missingMarkers) markersAlone.push_back(local(p));
    for (const auto& p : run.ui.missingMarkers) markersRun.push_back(local(p));
    EXPECT_EQ(markersRun, markersAlone);
    EXPECT_EQ(std::count(markersRun.begin(), markersRun.end(), "ROOT/game/SCENARIO/sceda20.n14"), 3)
        << "one message for each save that names the scenario";
    EXPECT_EQ(CompletionMessage(run.report.saves), CompletionMessage(alone.report.saves));
    EXPECT_EQ(run.report.count(SaveStatus::Synchronised), 5u);
}

}  // namespace
}  // namespace tw::sync
