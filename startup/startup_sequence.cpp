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

bool fail(StartupResult& result, StartupStatus status, std::string message) {
    result.status = status;
    result.message = std::move(message);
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
                    "无法创建配置包文件：" + platform::chineseText(e));
    }
    return true;
}

bool unpackPackage(StartupResult& result) {
    try {
        if (!writePackageResource(result.packagePath)) {
            return fail(result, StartupStatus::kResourceMissing,
                        "程序中没有配置包（资源 DATA 131）");
        }
    } catch (const platform::FileError& e) {
        return fail(result, StartupStatus::kTemporaryFileFailed,
                    "无法写入配置包文件：" + platform::chineseText(e));
    }
    return true;
}

bool readRecords(StartupResult& result) {
    package::PackageArchive archive;
    if (auto opened = archive.open(result.packagePath); !opened) {
        return fail(result, StartupStatus::kPackageUnreadable,
                    "无法读取配置包：" + opened.chineseReason);
    }
    const int index = archive.findEntry(kRecordFileName);
    if (index < 0) {
        return fail(result, StartupStatus::kRecordFileMissing, "配置包中没有 \"dlluse.txt\"");
    }
    std::vector<std::uint8_t> text;
    if (auto extracted = archive.extract(static_cast<std::size_t>(index), text); !extracted) {
        return fail(result, StartupStatus::kExtractionFailed,
                    "无法解出 \"dlluse.txt\"：" + extracted.chineseReason);
    }
    archive.clear();
    if (!result.records.parse(text)) {
        return fail(result, StartupStatus::kBadRecordText,
                    "\"dlluse.txt\" 不是记录文本（没有字节顺序标记）");
    }
    const auto& records = result.records.records();
    if (records.size() <= kInformationRecord || records.size() <= kCodecRecord) {
        return fail(
            result, StartupStatus::kTooFewRecords,
            "\"dlluse.txt\" 只有 " + std::to_string(records.size()) + " 条记录，至少需要四条");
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
                        "无法载入压缩库：" + binding.detail);
        case sync::CodecBinding::Status::ExportMissing:
            return fail(result, StartupStatus::kExportMissing,
                        "压缩库 " + result.codecPath + " 没有导出函数 " + binding.detail);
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
                 "无法确定程序所在的目录：" + platform::chineseText(e));
            return result;
        }
    }
    if (!holdsGame(result.gameDirectory)) {
        fail(result, StartupStatus::kMissingGame, sync::kMissingGameMessage);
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
