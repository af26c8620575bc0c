// Per-save synchronisation: one save file brought in line with the scenario
// file it was started from.
//
// sync/ is the save format and one save's synchronisation: the block marker
// and codec bridge, the stream scan, the section catalogue and walk, the
// scenario texts, the save rewrite, the scenario cache and the three steps of
// save_job.h (prepare, compute, commit). It includes nothing above it: the run
// over a folder (run/) and the codec workers (workers/) build on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "sync/lw_codec.h"
#include "texts/message.h"

namespace tw::backup {
class BackupSession;
}

namespace tw::sync {

class ScenarioCache;
class GameWatch;

// What one save's synchronisation tells the player while it runs: a game
// data file without a block marker. The run's UserInterface is one.
class MarkerReporter {
  public:
    virtual ~MarkerReporter() = default;
    // Shown once per such file, the save's first. Text: MessageId::MissingMarker.
    virtual void reportMissingMarker(const std::string& filePath) = 0;
};

// Every status a save's result can have, with the name the command line, the
// JSON report (and its schema) and the worker protocol know it by. A status
// is added here and only here; the switches over SaveStatus have no default,
// so the compiler names every place that must say what the new one means.
#define TW_SAVE_STATUSES(X)                                                                \
    X(Synchronised, "synchronised") /* texts rewritten and the save written back */        \
    X(Unchanged, "unchanged")       /* rewritten data equal to the decoded data */         \
    X(Skipped, "skipped")           /* left as it was because of what it holds: no */      \
                                    /* block marker, too short, a stream not understood */ \
    X(Failed, "failed")             /* left as it was: the codec failed or did not */      \
                                    /* round-trip, or a file error at that save */

enum class SaveStatus {
#define TW_STATUS_ENUM(name, text) name,
    TW_SAVE_STATUSES(TW_STATUS_ENUM)
#undef TW_STATUS_ENUM
};

// Every status, in the order above (the order of the report's counts).
inline constexpr SaveStatus kSaveStatuses[] = {
#define TW_STATUS_VALUE(name, text) SaveStatus::name,
    TW_SAVE_STATUSES(TW_STATUS_VALUE)
#undef TW_STATUS_VALUE
};
inline constexpr std::size_t kSaveStatusCount = std::size(kSaveStatuses);

const char* toString(SaveStatus status);  // its name in TW_SAVE_STATUSES

// Per-field outcome of the text rewrite, counted over one save.
struct TextCounts {
    uint32_t rewritten = 0;           // fields given the scenario text (changed or already equal)
    uint32_t changed = 0;             // of those, fields whose bytes the rewrite changed
    uint32_t tooLong = 0;             // scenario text (with its zero) longer than the field's room
    uint32_t unterminatedSource = 0;  // scenario text without a zero before the buffer end
    uint32_t noSource = 0;            // save field beyond the scenario's list for its type
    uint32_t unterminatedOld = 0;  // old text without a zero in its room (zero-filled to room end)

    uint32_t leftAlone() const { return tooLong + unterminatedSource + noSource; }
};

struct SaveResult {
    std::string path;
    SaveStatus status = SaveStatus::Failed;
    TextCounts texts;
    std::string scenarioPath;  // the scenario file the save names; empty if too short to name one
    std::string backupPath;    // this run's copy of the save's old bytes; empty when none was made
    // Why a save was skipped or failed; for a synchronised one whose
    // write-back could not be confirmed on disk, that; empty otherwise.
    texts::Message reason;
    // Written back, but the system could not confirm the new save is on disk
    // (the folder could not be flushed): `reason` says why.
    bool writeUnconfirmed = false;
    bool readOnlyCleared = false;  // the save was read-only and the run cleared that mark
};

struct SyncSettings {
    LwCodec codec;              // must be bound
    std::string gameDirectory;  // ends in the platform separator
    bool dryRun = false;        // do everything but change the save on disk
    // Scenarios decoded for earlier saves of the same run; none: every save
    // decodes its scenario itself. Results and messages are the same either
    // way. Serves this codec only.
    ScenarioCache* scenarios = nullptr;
    // Where a save's old bytes are kept before it is replaced; none: no
    // backup. A run makes its own session when `makeBackups` is set.
    backup::BackupSession* backups = nullptr;
    bool makeBackups = false;
    // Asked before a run writes anything and again before each save is
    // replaced; none: the game is not looked for.
    const GameWatch* gameWatch = nullptr;
    // The file names of the saves a run takes; none: every save of the
    // folder. The run still takes the saves in name order and
    // leaves every other one as it is.
    std::optional<std::set<std::string>> onlySaves;
    // How the front end that runs it tells the player to put the saves back
    // (its command, or its menu path); the closing message gives it after
    // the run's backup set. Empty: no advice.
    texts::Message restoreAdvice;
};

}  // namespace tw::sync
