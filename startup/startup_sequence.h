// The start-up sequence, run once before the first synchronisation: it makes
// sure Tarnwell sits in the game folder, unpacks the embedded package, reads
// its record file "dlluse.txt", loads the codec library the record text names
// and binds its three functions, and works out the default save folder.
#pragma once

#include <optional>
#include <string>

#include "package/config_record_list.h"
#include "startup/package_resource.h"
#include "sync/lw_codec.h"
#include "texts/message.h"

namespace tw::startup {

// Name of the record file inside the package.
inline constexpr const char16_t* kRecordFileName = u"dlluse.txt";
// Prefix of the unique temporary name the package file is derived from.
inline constexpr const char* kUniqueFilePrefix = "qel_";
// Ending that replaces the unique name's three-letter extension.
inline constexpr const char* kPackageFileEnding = "sogp";
// Records are taken by position: the codec library's file name is blockA of
// the third record, the information text blockB of the fourth.
inline constexpr std::size_t kCodecRecord = 2;
inline constexpr std::size_t kInformationRecord = 3;

struct StartupOptions {
    // The game folder; the executable's folder when not given.
    std::optional<std::string> gameDirectory;
    // The codec library's path, in place of the name in the record text.
    std::optional<std::string> codecPath;
    // Where the package comes from: the one embedded in the program.
    PackageSource package = embeddedPackage;
};

enum class StartupStatus {
    kReady,                // the codec is bound
    kMissingGame,          // no NOBU14.exe in the game folder; nothing else ran
    kGameFolderUnknown,    // the executable's folder could not be found
    kTemporaryFileFailed,  // the package file could not be named or written
    kResourceMissing,      // the executable carries no package
    kPackageUnreadable,    // the package file cannot be read or is corrupt
    kRecordFileMissing,    // the package holds no "dlluse.txt"
    kExtractionFailed,     // "dlluse.txt" could not be extracted
    kBadRecordText,        // the record text does not begin with U+FEFF
    kTooFewRecords,        // fewer than four records
    kLibraryNotLoadable,   // the codec library cannot be loaded
    kExportMissing,        // the codec library lacks one of the three exports
    kBadCodecName,         // the record's codec name is no plain library file name
};

struct StartupResult {
    StartupStatus status = StartupStatus::kReady;
    // MessageId::MissingGame for kMissingGame; otherwise, for a failure,
    // what failed, by name, with the system's reason where there is one.
    texts::Message reason;

    // Ends in the separator.
    std::string gameDirectory;
    // The hidden file the package was written to; stays after the process.
    std::string packagePath;
    // The records of "dlluse.txt", in text order.
    package::ConfigRecordList records;
    // blockB of the fourth record, UTF-8. Set whenever the records were read,
    // also when the codec library then fails.
    std::string informationText;
    // The path the codec library was loaded from (or tried).
    std::string codecPath;
    // Bound only when status is kReady. The library stays loaded until the
    // process ends.
    sync::LwCodec codec;
    // The default save folder, ending in the separator. Set after every
    // start-up that passed the NOBU14.exe check.
    std::string saveDirectory;

    bool ready() const { return status == StartupStatus::kReady; }
};

// Why the codec name of the record text is not a plain file name of a
// library in the game folder: empty, a drive ("C:"), a part "..", a
// separator ('\\' or '/'), a stream (':'), a character no file name may
// hold, or an ending other than the system's library ending (".dll",
// ".so"; in any case). Nothing when it is one.
std::optional<texts::Message> codecNameProblem(const std::string& name);

// Runs the start-up steps in order. Never throws: every failure is a status.
// A missing NOBU14.exe stops at once, before any file is made.
StartupResult runStartup(const StartupOptions& options = {});

// The package steps alone, wherever the program sits: unpacks the package
// (the embedded one unless told) and reads its record text, for showing the
// information text. Loads no library; status kReady means the records were
// read.
StartupResult readConfiguration(const PackageSource& package = embeddedPackage);

}  // namespace tw::startup
