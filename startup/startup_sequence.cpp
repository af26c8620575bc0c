#include "startup/startup_sequence.h"

#include <iterator>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "package/package_archive.h"
#include "package/text_encoding.h"
#include "platform/platform.h"
#include "run/user_interface.h"
#include "startup/game_folder.h"
#include "startup/package_resource.h"
#include "sync/codec_library.h"

namespace tw::startup {

namespace {

using texts::Message;
using texts::MessageId;

bool fail(StartupResult& result, StartupStatus status, texts::Message reason) {
    result.status = status;
    result.reason = std::move(reason);
    return false;
}

// How many names of each kind the start-up tries for its package file: each
// taken name (something another user or program left in a shared temporary
// folder) costs one.
constexpr int kPackageNameAttempts = 16;
// Random bytes in the name taken when every usual name is taken: 64 bits,
// which nobody can have prepared.
constexpr std::size_t kRandomNameBytes = 8;

enum class Attempt { kWritten, kNameTaken, kFailed };

// Writes `package` to a new file at `path`; on a failure other than a taken
// name, `result` says what went wrong.
Attempt writeUnder(StartupResult& result, const std::string& path,
                   std::span<const std::uint8_t> package, std::vector<std::uint8_t>& image) {
    result.packagePath = path;
    WrittenPackage written;
    try {
        written = writePackage(path, package);
    } catch (const platform::FileError& e) {
        fail(result, StartupStatus::kTemporaryFileFailed,
             Message(e.operation() == platform::FileOperation::Create
                         ? MessageId::StartupCannotCreatePackage
                         : MessageId::StartupCannotWritePackage,
                     {platform::errorText(e)}));
        return Attempt::kFailed;
    }
    switch (written.outcome) {
        case WrittenPackage::Outcome::kNameTaken:
            return Attempt::kNameTaken;
        case WrittenPackage::Outcome::kWritten:
            break;
    }
    image = std::move(written.image);
    return Attempt::kWritten;
}

// Writes the package of `source` to a new file in the temporary folder. The
// usual name is a unique temporary file's with its extension replaced by
// "sogp"; the unique files are removed again, so that only the package file
// remains. That name space is small (16 bits on Windows) and anyone who can
// write to the folder can fill it, so when no usual name can be had the
// package takes a name with 64 random bits, still ending in "sogp": no name
// in the folder can stop a start. `image` receives the package as read back
// from its file.
bool unpackPackage(StartupResult& result, const PackageSource& source,
                   std::vector<std::uint8_t>& image) {
    const PackageBytes package = source();
    if (!package)
        return fail(result, StartupStatus::kResourceMissing, Message(MessageId::StartupNoPackage));
    const std::string folder = platform::temporaryDirectory();
    Attempt attempt = Attempt::kNameTaken;
    std::vector<std::string> uniques;
    try {
        for (int i = 0; i < kPackageNameAttempts && attempt == Attempt::kNameTaken; ++i) {
            const std::string unique = platform::createUniqueFile(folder, kUniqueFilePrefix);
            uniques.push_back(unique);
            attempt = writeUnder(result, unique.substr(0, unique.size() - 3) + kPackageFileEnding,
                                 *package, image);
        }
    } catch (const platform::FileError&) {
        // No unique name to be had: every one taken, or a folder that takes
        // no file, which the random names below find out for themselves.
    }
    for (const std::string& unique : uniques) {
        try {
            platform::removeFile(unique);
        } catch (const platform::FileError&) {
            // An empty file left in the temporary folder harms nothing.
        }
    }
    try {
        const std::string prefix = std::string(kUniqueFilePrefix).substr(0, 3);
        for (int i = 0; i < kPackageNameAttempts && attempt == Attempt::kNameTaken; ++i) {
            attempt = writeUnder(result,
                                 folder + prefix + platform::randomHexDigits(kRandomNameBytes) +
                                     "." + kPackageFileEnding,
                                 *package, image);
        }
    } catch (const platform::FileError& e) {
        // The system gives no random bytes.
        return fail(result, StartupStatus::kTemporaryFileFailed,
                    Message(MessageId::StartupCannotCreatePackage, {platform::errorText(e)}));
    }
    if (attempt == Attempt::kNameTaken) {
        const platform::FileError taken(platform::FileOperation::Create, result.packagePath,
                                        platform::systemCode(platform::SystemCondition::NameTaken));
        return fail(result, StartupStatus::kTemporaryFileFailed,
                    Message(MessageId::StartupCannotCreatePackage, {platform::errorText(taken)}));
    }
    return attempt == Attempt::kWritten;
}

bool readRecords(StartupResult& result, std::vector<std::uint8_t> image) {
    // The package as it was written, never the file opened again by its name.
    package::PackageArchive archive;
    if (auto opened = archive.openImage(result.packagePath, std::move(image)); !opened) {
        return fail(result, StartupStatus::kPackageUnreadable,
                    Message(MessageId::StartupCannotReadPackage, {opened.reason}));
    }
    const int index = archive.findEntry(kRecordFileName);
    if (index < 0) {
        return fail(result, StartupStatus::kRecordFileMissing,
                    Message(MessageId::StartupNoRecordFile));
    }
    std::vector<std::uint8_t> text;
    if (auto extracted = archive.extract(static_cast<std::size_t>(index), text); !extracted) {
        return fail(result, StartupStatus::kExtractionFailed,
                    Message(MessageId::StartupCannotExtractRecordFile, {extracted.reason}));
    }
    archive.clear();
    if (!result.records.parse(text)) {
        return fail(result, StartupStatus::kBadRecordText,
                    Message(MessageId::StartupNotRecordText));
    }
    const auto& records = result.records.records();
    if (records.size() <= kInformationRecord || records.size() <= kCodecRecord) {
        return fail(result, StartupStatus::kTooFewRecords,
                    Message(MessageId::StartupTooFewRecords, {Message::number(records.size())}));
    }
    result.informationText = package::utf8FromUtf16(records[kInformationRecord].blockB);
    return true;
}

bool bindCodec(StartupResult& result, const StartupOptions& options) {
    if (options.codecPath) {
        result.codecPath = *options.codecPath;
    } else {
        // The record's name is a plain file name in the game folder, loaded
        // by its full path, never through the system's search order.
        const std::string name =
            package::utf8FromUtf16(result.records.records()[kCodecRecord].blockA);
        if (std::optional<Message> problem = codecNameProblem(name)) {
            return fail(result, StartupStatus::kBadCodecName, std::move(*problem));
        }
        result.codecPath = result.gameDirectory + name;
    }
    // A game folder given relative to the current one: the library still
    // by its absolute path.
    result.codecPath = platform::absolutePath(result.codecPath);
    const sync::CodecBinding binding = sync::BindCodecLibrary(result.codecPath);
    switch (binding.status) {
        case sync::CodecBinding::Status::Bound:
            break;
        case sync::CodecBinding::Status::NotLoadable: {
            // The file by its name, the folder it was looked for in, what to do.
            const std::string file = platform::fileNameOf(result.codecPath);
            const std::string folder =
                result.codecPath.substr(0, result.codecPath.size() - file.size());
            return fail(result, StartupStatus::kLibraryNotLoadable,
                        Message(MessageId::StartupCannotLoadCodec, {file, folder, binding.detail}));
        }
        case sync::CodecBinding::Status::ExportMissing:
            return fail(
                result, StartupStatus::kExportMissing,
                Message(MessageId::StartupCodecExportMissing, {result.codecPath, binding.detail}));
    }
    result.codec = binding.codec;
    return true;
}

}  // namespace

std::optional<texts::Message> codecNameProblem(const std::string& name) {
    if (name.empty()) return Message(MessageId::StartupCodecNameEmpty);
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (name.size() >= 2 && letter(name[0]) && name[1] == ':')
        return Message(MessageId::StartupCodecNameHasDrive, {name});
    // Any part between separators that is "..", wherever it stands.
    std::size_t from = 0;
    for (;;) {
        const std::size_t to = name.find_first_of("\\/", from);
        if (name.substr(from, to == std::string::npos ? std::string::npos : to - from) == "..")
            return Message(MessageId::StartupCodecNameHasParent, {name});
        if (to == std::string::npos) break;
        from = to + 1;
    }
    if (name.find_first_of("\\/") != std::string::npos)
        return Message(MessageId::StartupCodecNameHasSeparator, {name});
    if (name.find(':') != std::string::npos)
        return Message(MessageId::StartupCodecNameHasStream, {name});
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("<>\"|?*").find(c) != std::string_view::npos)
            return Message(MessageId::StartupCodecNameHasBadCharacter, {name});
    }
    // The ending in any case, as Windows compares names; a name that is
    // the ending alone names no library.
    const std::string_view ending = platform::kLibraryEnding;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    bool ends = name.size() > ending.size();
    for (std::size_t i = 0; ends && i < ending.size(); ++i)
        ends = lower(name[name.size() - ending.size() + i]) == ending[i];
    if (!ends) return Message(MessageId::StartupCodecNameWrongEnding, {name, std::string(ending)});
    return std::nullopt;
}

StartupResult runStartup(const StartupOptions& options) {
    StartupResult result;
    if (options.gameDirectory) {
        result.gameDirectory = platform::withSeparator(*options.gameDirectory);
    } else {
        try {
            result.gameDirectory = moduleDirectory();
        } catch (const platform::FileError& e) {
            fail(result, StartupStatus::kGameFolderUnknown,
                 Message(MessageId::StartupNoProgramFolder, {platform::errorText(e)}));
            return result;
        }
    }
    if (!holdsGame(result.gameDirectory)) {
        fail(result, StartupStatus::kMissingGame, Message(MessageId::MissingGame));
        return result;
    }

    // Each step runs only when the ones before it succeeded; the save folder
    // is proposed whatever happened to the package and the codec.
    std::vector<std::uint8_t> image;
    unpackPackage(result, options.package, image) && readRecords(result, std::move(image)) &&
        bindCodec(result, options);
    result.saveDirectory = defaultSaveDirectory();
    return result;
}

StartupResult readConfiguration(const PackageSource& package) {
    StartupResult result;
    std::vector<std::uint8_t> image;
    unpackPackage(result, package, image) && readRecords(result, std::move(image));
    return result;
}

}  // namespace tw::startup
