#include "startup/startup_sequence.h"

#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "package/package_archive.h"
#include "package/text_encoding.h"
#include "platform/platform.h"
#include "startup/game_folder.h"
#include "startup/package_resource.h"
#include "sync/codec_library.h"
#include "run/user_interface.h"

namespace tw::startup {

namespace {

using texts::Message;
using texts::MessageId;

// A reason of the package reader, which gives it in both languages.
Message bilingual(const package::PackageResult& result) {
    return Message(MessageId::Bilingual, {result.chineseReason, result.reason});
}

bool fail(StartupResult& result, StartupStatus status, texts::Message text) {
    result.status = status;
    result.message = texts::Chinese(text);
    result.text = std::move(text);
    return false;
}

// Names a unique temporary file, derives the package file's name from it and
// removes the unique file again, so that only the package file remains.
bool choosePackagePath(StartupResult& result) {
    try {
        const std::string unique =
            platform::createUniqueFile(platform::temporaryDirectory(), kUniqueFilePrefix);
        result.packagePath = unique.substr(0, unique.size() - 3) + kPackageFileEnding;
        platform::removeFile(unique);
    } catch (const platform::FileError& e) {
        return fail(result, StartupStatus::kTemporaryFileFailed,
                    Message(MessageId::StartupCannotCreatePackage, {platform::errorText(e)}));
    }
    return true;
}

bool unpackPackage(StartupResult& result) {
    try {
        if (!writePackageResource(result.packagePath)) {
            return fail(result, StartupStatus::kResourceMissing,
                        Message(MessageId::StartupNoPackage));
        }
    } catch (const platform::FileError& e) {
        return fail(result, StartupStatus::kTemporaryFileFailed,
                    Message(MessageId::StartupCannotWritePackage, {platform::errorText(e)}));
    }
    return true;
}

bool readRecords(StartupResult& result) {
    package::PackageArchive archive;
    if (auto opened = archive.open(result.packagePath); !opened) {
        return fail(result, StartupStatus::kPackageUnreadable,
                    Message(MessageId::StartupCannotReadPackage, {bilingual(opened)}));
    }
    const int index = archive.findEntry(kRecordFileName);
    if (index < 0) {
        return fail(result, StartupStatus::kRecordFileMissing,
                    Message(MessageId::StartupNoRecordFile));
    }
    std::vector<std::uint8_t> text;
    if (auto extracted = archive.extract(static_cast<std::size_t>(index), text); !extracted) {
        return fail(result, StartupStatus::kExtractionFailed,
                    Message(MessageId::StartupCannotExtractRecordFile, {bilingual(extracted)}));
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
    // A bare name is loaded from the game folder by its full path, never
    // through the system's search order.
    result.codecPath =
        options.codecPath
            ? *options.codecPath
            : result.gameDirectory +
                  package::utf8FromUtf16(result.records.records()[kCodecRecord].blockA);
    const sync::CodecBinding binding = sync::BindCodecLibrary(result.codecPath);
    switch (binding.status) {
        case sync::CodecBinding::Status::Bound:
            break;
        case sync::CodecBinding::Status::NotLoadable:
            return fail(result, StartupStatus::kLibraryNotLoadable,
                        Message(MessageId::StartupCannotLoadCodec, {binding.detailText}));
        case sync::CodecBinding::Status::ExportMissing:
            return fail(result, StartupStatus::kExportMissing,
                        Message(MessageId::StartupCodecExportMissing,
                                {result.codecPath, binding.detailText}));
    }
    result.codec = binding.codec;
    return true;
}

}  // namespace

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
    choosePackagePath(result) && unpackPackage(result) && readRecords(result) &&
        bindCodec(result, options);
    result.saveDirectory = defaultSaveDirectory();
    return result;
}

StartupResult readConfiguration() {
    StartupResult result;
    choosePackagePath(result) && unpackPackage(result) && readRecords(result);
    return result;
}

}  // namespace tw::startup
