// One save's synchronisation in three steps, so that the codec work can run
// away from the files (in a worker process) while the main process owns
// every file and commits in the folder's order:
//
//   PrepareSave   main process: reads the save's status, the save and the
//                 scenario it names. File errors are thrown here.
//   ComputeSave   wherever the codec is loaded: decodes, rewrites, encodes and
//                 checks. Touches no file.
//   CommitSave    main process, one save after the other: clears the
//                 read-only attribute, reports missing markers, keeps a backup
//                 copy and writes the new save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sync/synchronise_save.h"

namespace tw::backup {
class BackupSession;
class CopyInSet;
struct CopyOutcome;
}  // namespace tw::backup

namespace tw::sync {

class ScenarioCache;

// The codec side's input: the two file images (borrowed) and the paths the
// result's messages name. With `digests`, a synchronised save's result
// carries the digests its backup copy's manifest entry records.
struct SaveJob {
    std::string savePath;
    std::string scenarioPath;
    std::span<const uint8_t> save;      // the whole save file
    std::span<const uint8_t> scenario;  // the whole scenario file
    bool digests = false;
};

// SHA-256 of a save as it was read and as it is to be written (its raw
// prefix, then the new block), made where the bytes already are: the codec
// side holds both, so the committing side hashes neither.
struct SaveDigests {
    platform::Sha256Digest old{};
    platform::Sha256Digest written{};
};

// The codec side's output. `newBlock` holds the block that replaces the
// save's block when the status is Synchronised; it is empty otherwise, and
// so are `digests` unless the job asked for them.
struct ComputedSave {
    SaveResult result;
    std::vector<uint8_t> newBlock;
    std::optional<SaveDigests> digests;
};

// A save as the main process read it.
struct PreparedSave {
    std::string savePath;
    std::string scenarioPath;                    // empty when the save is too short to name one
    std::optional<platform::FileStatus> status;  // as found; not read in a dry run
    std::vector<uint8_t> save;
    std::size_t saveMarker = 0;  // where the save's block starts, once found
    std::vector<uint8_t> scenario;
    std::vector<std::string> missingMarkers;  // files to report, the save's first
    // Decided without the codec (too short, no marker, too large); the codec
    // is needed only when this is empty.
    std::optional<SaveResult> decided;

    bool needsCodec() const { return !decided.has_value(); }
    SaveJob job(bool digests = false) const {
        return SaveJob{savePath, scenarioPath, save, scenario, digests};
    }
};

// Reads what the save at `savePath` needs. A save or scenario file that is
// not a regular file, or holds more than backup::kLargestSaveFile bytes, is
// not read: the save is decided failed with that reason. Throws
// platform::FileError for the other failures to read them.
PreparedSave PrepareSave(const std::string& savePath, const std::string& gameDirectory,
                         bool dryRun);

// The codec work of one save; never throws for what the data holds. Scenarios
// decoded for earlier jobs are reused from `scenarios` while their bytes are
// the same.
ComputedSave ComputeSave(const SaveJob& job, const LwCodec& codec, ScenarioCache& scenarios);

// Makes the outcome of one save real: the read-only attribute cleared, the
// missing markers reported, and for a synchronised save (unless a dry run) a
// backup copy kept in `backups` (when given) before the new save replaces the
// old one. A save that is no longer the file PrepareSave read (saved again
// since) is left alone and made Failed, with no backup copy; so is a save
// whose backup cannot be made, its attributes and time stamps included.
// Throws platform::FileError for a failed write-back. A save replaced whose
// replacement the system could not confirm on disk is Synchronised all the
// same, with writeUnconfirmed and the reason. With `copiedAhead`, the backup
// copy was made already (CopySaveAhead): it is named in the set, or removed
// when the save is not replaced.
SaveResult CommitSave(const PreparedSave& prepared, ComputedSave computed, bool dryRun,
                      backup::BackupSession* backups, MarkerReporter& reporter,
                      backup::CopyOutcome* copiedAhead = nullptr);

// The backup copy that CommitSave keeps of a synchronised save in `backups`,
// made apart from the commit (backup::BackupSession::copy, with its rules:
// once the set has its name, on one other thread while the save before is
// committed). Throws what that throws.
backup::CopyInSet CopySaveAhead(const PreparedSave& prepared, const ComputedSave& computed,
                                const backup::BackupSession& backups);

}  // namespace tw::sync
