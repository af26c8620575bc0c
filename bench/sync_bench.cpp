// Benchmarks of the synchronisation core on demo data of realistic size,
// each beside the floor it is compared with, all in one process:
//
//   Memcpy/DecodedSave        one memcpy of the decoded save: the memory floor
//   WalkRewrite/PerSave       copy-back of the decoded save (that memcpy again,
//                             so that every iteration rewrites old texts), the
//                             scenario walk into fresh NameTables and the save
//                             rewrite: the per-save work without a cache
//   WalkRewrite/Cached        copy-back and the save rewrite only: the
//                             per-save work when the run's cache holds the
//                             scenario's texts
//   Save/SynchroniseSave      one whole SynchroniseSave without cache
//   Save/CodecFloor           the same save with nothing but the codec and the
//                             files: read both files, decode the scenario,
//                             decode the save, encode the rewritten save (the
//                             same bytes the tool encodes), write the new
//                             file and fsync it
//   Save/CodecFloorAtomic     the floor with the durable replacement the tool
//                             uses (temporary file, fsync, rename, folder fsync)
//   Run/Fifty                 RunSynchronisation over 50 saves from three
//                             scenarios (the run keeps a scenario cache)
//   Run/FiftyWithoutCache     the same run, every save decoding its scenario
//   Run/FiftyWorkers/N        the run of Run/Fifty with the codec in N worker
//                             processes (this program in its worker mode),
//                             starting the workers included
//   Parallel/EncodeFifty/N    the floor of that run's parallelism: the 50
//                             encodes of the rewritten save shared among N
//                             threads (lwcodec is reentrant), nothing else;
//                             what the machine gives N-fold parallel work
//   Run/Workers/B/N           the run the player makes, over 192 saves
//                             (TARNWELL_BENCH_WORKER_SAVES): N workers, the
//                             look for the game before each replace, and with
//                             B = 1 the run's backup set (B = 0: none). Its
//                             counters give the CPU time and the page faults
//                             per save of this process (every thread: the
//                             commits and the workers' channels) and of the
//                             workers
//   Parallel/EncodeRun/N      those 192 encodes alone among N threads
//   Run/OneRound/B/N          a run of N saves with N workers (N = 1, 8): one
//                             save each, so /8 against /1 is what a run of
//                             eight workers costs beyond one save's work
//   Safeguards/GameLook       one look for the game, as before each replace
//
// Saves are put back as they were before every iteration, with the timer
// paused. The data lives in a fresh folder under the working directory (on
// disk, so that fsync costs what it costs) and is removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup_session.h"
#include "bytes/byte_reader.h"
#include "demo_data.h"
#include "linked_lwcodec.h"
#include "platform/platform.h"
#include "run/run_safeguards.h"
#include "run/synchronisation_run.h"
#include "sync/block_marker.h"
#include "sync/codec_buffer.h"
#include "sync/collect_scenario_texts.h"
#include "sync/rewrite_save_texts.h"
#include "sync/synchronise_save.h"
#include "tests/support/in_process_computer.h"
#include "tests/support/synchronise_save.h"
#include "workers/codec_worker.h"
#include "workers/worker_pool.h"

namespace tw::bench {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSeed = 14;
constexpr int kRunSaves = 50;

// The saves of the worker tables: enough that eight workers each take many.
int workerSaves() {
    const char* text = std::getenv("TARNWELL_BENCH_WORKER_SAVES");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 192;
}

// CPU time in milliseconds and page faults (minor: pages the system had to
// find and clear, or map again) of this process (every thread) and of its
// children that ended and were waited for.
struct CpuTimes {
    double self = 0, children = 0;
    double selfFaults = 0, childrenFaults = 0;
};
CpuTimes cpuTimes() {
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return {ms(self.ru_utime) + ms(self.ru_stime), ms(children.ru_utime) + ms(children.ru_stime),
            static_cast<double>(self.ru_minflt), static_cast<double>(children.ru_minflt)};
}

const sync::LwCodec kCodec = demo::LinkedLwCodec();

class QuietUi : public sync::UserInterface {
  public:
    void reportMissingMarker(const std::string&) override {}
    bool confirmRun() override { return true; }
    void announceEnd(const tw::texts::Message&, bool) override {}
};

// Writes `bytes` over `path` and flushes it, so that the timed work that
// follows does not pay for flushing it.
void restoreFile(const std::string& path, const Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot restore " + path);
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                    ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot restore " + path);
}

Bytes decodedBlockOf(const Bytes& file) {
    const auto marker = sync::findBlockMarker(file);
    if (!marker) throw std::runtime_error("demo file without block marker");
    sync::CodecResult r =
        sync::decodeBlock(kCodec, std::span<const uint8_t>(file).subspan(*marker));
    if (r.fault != sync::CodecFault::None) throw std::runtime_error("demo file does not decode");
    return Bytes(r.buffer.bytes().begin(), r.buffer.bytes().end());
}

struct Data {
    fs::path root;
    std::string gameDirectory;
    // The single save: the largest demo save that carries old texts.
    std::string savePath;
    std::string scenarioPath;
    Bytes saveFile, scenarioFile;
    std::size_t saveMarker = 0, scenarioMarker = 0;
    Bytes decodedSave, decodedScenario, rewrittenSave;
    // The run: 50 saves, started from the demo's three scenarios in turn.
    std::string runFolder;
    std::vector<std::pair<std::string, Bytes>> runSaves;
    // The worker tables' run: the same kind of saves, more of them.
    std::string workerFolder;
    std::vector<std::pair<std::string, Bytes>> workerSaves;
    std::vector<int> scenarioNumbers;

    Data() {
        std::string pattern = (fs::current_path() / "tw-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        const demo::DemoSummary demo =
            demo::WriteDemo((root / "demo").string(), demo::Scale::Full, kSeed);
        gameDirectory = demo.gameDirectory + "/";

        uintmax_t largest = 0;
        int scenarioNumber = 0;
        for (const demo::DemoSave& s : demo.saves) {
            const fs::path p = fs::path(demo.saveDirectory) / s.name;
            if (s.kind.rfind("old texts", 0) != 0 || s.readOnly) continue;
            if (fs::file_size(p) > largest) {
                largest = fs::file_size(p);
                savePath = p.string();
                scenarioNumber = s.scenario;
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "SCENARIO/sceda%02d.n14", scenarioNumber);
        scenarioPath = gameDirectory + name;
        saveFile = platform::readWholeFile(savePath, backup::kLargestSaveFile);
        scenarioFile = platform::readWholeFile(scenarioPath, backup::kLargestSaveFile);
        saveMarker = *sync::findBlockMarker(saveFile);
        scenarioMarker = *sync::findBlockMarker(scenarioFile);
        decodedSave = decodedBlockOf(saveFile);
        decodedScenario = decodedBlockOf(scenarioFile);
        // What the tool encodes: the decoded save with the scenario's texts.
        rewrittenSave = decodedSave;
        sync::NameTables names;
        sync::CollectScenarioTexts(decodedScenario, names);
        sync::RewriteSaveTexts(rewrittenSave, names, decodedScenario);

        scenarioNumbers = demo.scenarios;
    }

    // Made on first use: the run's saves take a while to encode.
    void makeRunSaves() {
        if (runSaves.empty()) makeSaves("run", kRunSaves, runFolder, runSaves);
    }
    void makeWorkerSaves() {
        if (workerSaves.empty())
            makeSaves("workers", bench::workerSaves(), workerFolder, workerSaves);
    }

    void makeSaves(const char* folderName, int count, std::string& folder,
                   std::vector<std::pair<std::string, Bytes>>& saves) {
        folder = (root / folderName).string();
        fs::create_directories(folder);
        std::vector<demo::ScenarioGenerator> scenarios;
        for (int number : scenarioNumbers) scenarios.emplace_back(number, demo::Scale::Full, kSeed);
        for (int i = 0; i < count; ++i) {
            const demo::ScenarioGenerator& sc = scenarios[i % scenarios.size()];
            const uint32_t seed = 1000u + static_cast<uint32_t>(i);
            char saveName[32];
            std::snprintf(saveName, sizeof saveName, "SAVE_%03d.n14", i);
            saves.emplace_back(folder + "/" + saveName,
                               sc.saveFile(sc.saveStream(false, seed, nullptr, nullptr), seed));
            restoreFile(saves.back().first, saves.back().second);
        }
    }
    ~Data() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Data& data() {
    static Data d;
    return d;
}

void BM_MemcpyDecodedSave(benchmark::State& state) {
    const Bytes& source = data().decodedSave;
    Bytes target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void BM_WalkRewritePerSave(benchmark::State& state) {
    const Bytes& source = data().decodedSave;
    const Bytes& scenario = data().decodedScenario;
    Bytes save(source.size());
    for (auto _ : state) {
        std::memcpy(save.data(), source.data(), source.size());
        sync::NameTables names;
        if (!sync::CollectScenarioTexts(scenario, names)) state.SkipWithError("scenario walk");
        const sync::RewriteOutcome r = sync::RewriteSaveTexts(save, names, scenario);
        if (!r.regularEnd || !r.changed) state.SkipWithError("rewrite");
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void BM_WalkRewriteCached(benchmark::State& state) {
    const Bytes& source = data().decodedSave;
    const Bytes& scenario = data().decodedScenario;
    sync::NameTables names;
    sync::CollectScenarioTexts(scenario, names);
    Bytes save(source.size());
    for (auto _ : state) {
        std::memcpy(save.data(), source.data(), source.size());
        const sync::RewriteOutcome r = sync::RewriteSaveTexts(save, names, scenario);
        if (!r.regularEnd || !r.changed) state.SkipWithError("rewrite");
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void BM_SynchroniseSave(benchmark::State& state) {
    Data& d = data();
    sync::SyncSettings settings;
    settings.codec = kCodec;
    settings.gameDirectory = d.gameDirectory;
    QuietUi ui;
    for (auto _ : state) {
        state.PauseTiming();
        restoreFile(d.savePath, d.saveFile);
        state.ResumeTiming();
        const sync::SaveResult r = testing::SynchroniseSave(d.savePath, settings, ui);
        if (r.status != sync::SaveStatus::Synchronised)
            state.SkipWithError(texts::Chinese(r.reason).c_str());
    }
}

// The codec floor: what any tool that synchronises this save through this
// codec must do, with the marker offsets known beforehand.
template <bool kAtomic>
void BM_CodecFloor(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        state.PauseTiming();
        restoreFile(d.savePath, d.saveFile);
        state.ResumeTiming();
        const Bytes save = platform::readWholeFile(d.savePath, backup::kLargestSaveFile);
        const Bytes scenario = platform::readWholeFile(d.scenarioPath, backup::kLargestSaveFile);
        const auto scenarioBlock = std::span<const uint8_t>(scenario).subspan(d.scenarioMarker);
        const auto saveBlock = std::span<const uint8_t>(save).subspan(d.saveMarker);
        sync::CodecResult decodedScenario = sync::decodeBlock(kCodec, scenarioBlock);
        sync::CodecResult decodedSave = sync::decodeBlock(kCodec, saveBlock);
        benchmark::DoNotOptimize(decodedScenario.buffer.bytes().data());
        benchmark::DoNotOptimize(decodedSave.buffer.bytes().data());
        // The encoder's cost depends on the data: it is given the bytes the
        // tool gives it, the save with the scenario's texts.
        sync::CodecResult encoded =
            sync::encodeBlock(kCodec, d.rewrittenSave, loadLe32(saveBlock, 8));
        if (encoded.fault != sync::CodecFault::None) state.SkipWithError("encode");
        const std::array<std::span<const uint8_t>, 2> parts = {
            std::span<const uint8_t>(save).first(d.saveMarker), encoded.buffer.bytes()};
        if constexpr (kAtomic) {
            platform::replaceFileAtomically(d.savePath, parts, platform::fileStatus(d.savePath));
        } else {
            const int fd = ::open(d.savePath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            bool ok = fd >= 0;
            for (const auto& part : parts) {
                ok = ok &&
                     ::write(fd, part.data(), part.size()) == static_cast<ssize_t>(part.size());
            }
            ok = ok && ::fsync(fd) == 0;
            if (fd >= 0) ::close(fd);
            if (!ok) state.SkipWithError("write");
        }
    }
}

// The codec calls one by one, to show where a save's time goes.
void BM_DecodeScenario(benchmark::State& state) {
    Data& d = data();
    const auto block = std::span<const uint8_t>(d.scenarioFile).subspan(d.scenarioMarker);
    for (auto _ : state) benchmark::DoNotOptimize(sync::decodeBlock(kCodec, block));
}
void BM_DecodeSave(benchmark::State& state) {
    Data& d = data();
    const auto block = std::span<const uint8_t>(d.saveFile).subspan(d.saveMarker);
    for (auto _ : state) benchmark::DoNotOptimize(sync::decodeBlock(kCodec, block));
}
void BM_EncodeSave(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) benchmark::DoNotOptimize(sync::encodeBlock(kCodec, d.rewrittenSave, 0));
}

template <bool kCache>
void BM_RunFifty(benchmark::State& state) {
    Data& d = data();
    d.makeRunSaves();
    sync::SyncSettings settings;
    settings.codec = kCodec;
    settings.gameDirectory = d.gameDirectory;
    QuietUi ui;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& [path, bytes] : d.runSaves) restoreFile(path, bytes);
        state.ResumeTiming();
        testing::InProcessComputer computer(kCodec, nullptr, kCache);
        const sync::RunReport report =
            sync::RunSynchronisation(d.runFolder, ui, settings, computer);
        if (!report.success || report.count(sync::SaveStatus::Synchronised) != kRunSaves) {
            state.SkipWithError("the run did not synchronise every save");
        }
    }
    state.counters["saves"] = kRunSaves;
}

void BM_RunFiftyWorkers(benchmark::State& state) {
    Data& d = data();
    d.makeRunSaves();
    sync::SyncSettings settings;
    settings.codec = kCodec;
    settings.gameDirectory = d.gameDirectory;
    QuietUi ui;
    const auto workers = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& [path, bytes] : d.runSaves) restoreFile(path, bytes);
        state.ResumeTiming();
        sync::WorkerPool pool({TW_LWCODEC_PATH, workers, sync::kDefaultWorkerTimeout});
        const sync::RunReport report = sync::RunSynchronisation(d.runFolder, ui, settings, pool);
        if (!report.success || report.count(sync::SaveStatus::Synchronised) != kRunSaves) {
            state.SkipWithError("the run did not synchronise every save");
        }
    }
    state.counters["saves"] = kRunSaves;
    state.counters["workers"] = static_cast<double>(workers);
}

// `encodes` encodes of the rewritten save shared among range(0) threads.
void parallelEncodes(benchmark::State& state, int encodes) {
    Data& d = data();
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                for (int i = t; i < encodes; i += threads)
                    benchmark::DoNotOptimize(sync::encodeBlock(kCodec, d.rewrittenSave, 0));
            });
        }
        for (std::thread& thread : pool) thread.join();
    }
    state.counters["threads"] = threads;
}
void BM_ParallelEncodeFifty(benchmark::State& state) { parallelEncodes(state, kRunSaves); }
void BM_ParallelEncodeRun(benchmark::State& state) { parallelEncodes(state, bench::workerSaves()); }

// Saves in a folder of their own, as the worker runs see them.
struct SaveFolder {
    std::string path;
    std::vector<std::pair<std::string, Bytes>> saves;
};

// The run as the player makes it (the command line's sync --jobs N) over
// `folder`: `workers` workers, the look for the game before each replace,
// and with `backups` the backup set, removed again with the saves put back
// between iterations. Its counters give the CPU time and the page faults per
// save of this process (every thread: the commits and the workers'
// channels) and of the workers.
void runWorkers(benchmark::State& state, const SaveFolder& folder, bool backups,
                std::size_t workers) {
    Data& d = data();
    const sync::GameWatch game(d.gameDirectory);
    sync::SyncSettings settings;
    settings.codec = kCodec;
    settings.gameDirectory = d.gameDirectory;
    settings.gameWatch = &game;
    settings.makeBackups = backups;
    QuietUi ui;
    const auto saves = static_cast<double>(folder.saves.size());
    CpuTimes spent;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& [path, bytes] : folder.saves) restoreFile(path, bytes);
        std::error_code ignored;
        fs::remove_all(fs::path(folder.path) / "Tarnwell-backups", ignored);
        const CpuTimes before = cpuTimes();
        state.ResumeTiming();
        {
            sync::WorkerPool pool({TW_LWCODEC_PATH, workers, sync::kDefaultWorkerTimeout});
            const sync::RunReport report =
                sync::RunSynchronisation(folder.path, ui, settings, pool);
            if (!report.success ||
                report.count(sync::SaveStatus::Synchronised) != folder.saves.size() ||
                report.backupSet.empty() == backups) {
                state.SkipWithError("the run did not synchronise every save");
            }
        }  // the workers end here, and their CPU time is counted
        state.PauseTiming();
        const CpuTimes after = cpuTimes();
        spent.self += after.self - before.self;
        spent.children += after.children - before.children;
        spent.selfFaults += after.selfFaults - before.selfFaults;
        spent.childrenFaults += after.childrenFaults - before.childrenFaults;
        state.ResumeTiming();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["saves"] = saves;
    state.counters["workers"] = static_cast<double>(workers);
    state.counters["main_cpu_ms_per_save"] = spent.self / runs / saves;
    state.counters["worker_cpu_ms_per_save"] = spent.children / runs / saves;
    state.counters["main_faults_per_save"] = spent.selfFaults / runs / saves;
    state.counters["worker_faults_per_save"] = spent.childrenFaults / runs / saves;
}

// range(1) workers over the worker tables' saves; range(0): backups.
void BM_RunWorkers(benchmark::State& state) {
    Data& d = data();
    d.makeWorkerSaves();
    runWorkers(state, {d.workerFolder, d.workerSaves}, state.range(0) != 0,
               static_cast<std::size_t>(state.range(1)));
}

// One save for each of range(1) workers, in a folder of their own: what a
// run with that many workers costs beyond one save's codec work (starting
// the workers, each one's first save, the last commits, letting them go).
void BM_RunOneRound(benchmark::State& state) {
    Data& d = data();
    d.makeWorkerSaves();
    const auto workers = static_cast<std::size_t>(state.range(1));
    static std::map<std::size_t, SaveFolder> rounds;
    SaveFolder& round = rounds[workers];
    if (round.saves.empty()) {
        round.path = (d.root / ("round-" + std::to_string(workers))).string();
        fs::create_directories(round.path);
        for (std::size_t i = 0; i < workers && i < d.workerSaves.size(); ++i) {
            const auto& [from, bytes] = d.workerSaves[i];
            round.saves.emplace_back(round.path + "/" + fs::path(from).filename().string(), bytes);
        }
    }
    runWorkers(state, round, state.range(0) != 0, workers);
}

// One look for the game: every running process and, for those outside our
// own programs, where its image lies.
void BM_GameLook(benchmark::State& state) {
    const sync::GameWatch game(data().gameDirectory);
    for (auto _ : state) {
        if (game.runningGame()) state.SkipWithError("a game process runs beside the benchmark");
    }
}

BENCHMARK(BM_MemcpyDecodedSave)->Name("Memcpy/DecodedSave")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkRewritePerSave)->Name("WalkRewrite/PerSave")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkRewriteCached)->Name("WalkRewrite/Cached")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SynchroniseSave)
    ->Name("Save/SynchroniseSave")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CodecFloor<false>)
    ->Name("Save/CodecFloor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CodecFloor<true>)
    ->Name("Save/CodecFloorAtomic")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DecodeScenario)->Name("Codec/DecodeScenario")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSave)->Name("Codec/DecodeSave")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeSave)->Name("Codec/EncodeSave")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFifty<true>)
    ->Name("Run/Fifty")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_RunFifty<false>)
    ->Name("Run/FiftyWithoutCache")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_ParallelEncodeFifty)
    ->Name("Parallel/EncodeFifty")
    ->DenseRange(1, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
// One to four workers: on a machine of two cores the last two show what more
// workers than cores cost.
BENCHMARK(BM_RunFiftyWorkers)
    ->Name("Run/FiftyWorkers")
    ->DenseRange(1, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
// One to eight workers, without backups and with them, beside the encodes
// alone among as many threads.
BENCHMARK(BM_ParallelEncodeRun)
    ->Name("Parallel/EncodeRun")
    ->DenseRange(1, 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_RunWorkers)
    ->Name("Run/Workers")
    ->ArgsProduct({{0, 1}, benchmark::CreateDenseRange(1, 8, 1)})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
// A round of one save per worker, for one worker and for eight.
BENCHMARK(BM_RunOneRound)
    ->Name("Run/OneRound")
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_GameLook)->Name("Safeguards/GameLook")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tw::bench

// The workers are this program started again (a worker serves only a
// process of its own program), as the shipped programs start theirs.
int main(int argc, char** argv) {
    tw::platform::limitLibrarySearch();
    if (const auto code = tw::sync::RunCodecWorkerIfAsked()) return *code;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
