#include "package/package_archive.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <optional>

#include "bytes/byte_reader.h"
#include "package/entry_header.h"
#include "package/text_encoding.h"

namespace tw::package {

namespace {

// Offsets and sizes in a package are 32-bit.
constexpr std::uint64_t kMaxPackageLength = std::numeric_limits<std::uint32_t>::max();

// Deflate cannot expand one input byte into more than 1032 output bytes; a
// recorded size beyond that bound cannot come from the stored stream.
constexpr std::uint64_t kMaxInflateRatio = 1032;

// Where a package's bytes are read from: its file, or the bytes read into
// memory before.
class PackageBytes {
  public:
    explicit PackageBytes(const std::string& path) : file_(pathFromUtf8(path), std::ios::binary) {}
    explicit PackageBytes(std::span<const std::uint8_t> image) : image_(image), inMemory_(true) {}

    bool opened() const { return inMemory_ || static_cast<bool>(file_); }

    std::optional<std::uint64_t> length() {
        if (inMemory_) return image_.size();
        file_.seekg(0, std::ios::end);
        const std::streamoff end = file_.tellg();
        if (!file_ || end < 0) return std::nullopt;
        return static_cast<std::uint64_t>(end);
    }

    bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) {
        if (inMemory_) {
            if (offset > image_.size() || out.size() > image_.size() - offset) return false;
            std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(),
                        out.begin());
            return true;
        }
        file_.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
        if (!file_) return false;
        file_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
        return file_ && file_.gcount() == static_cast<std::streamsize>(out.size());
    }

  private:
    std::ifstream file_;
    std::span<const std::uint8_t> image_;
    bool inMemory_ = false;
};

PackageBytes bytesOf(const std::string& path,
                     const std::optional<std::vector<std::uint8_t>>& image) {
    return image ? PackageBytes(*image) : PackageBytes(path);
}

// The entry's name as the reasons below give it, in English and Chinese.
struct EntryName {
    std::string english;
    std::string chinese;
};

EntryName describeEntry(const PackageEntry& entry) {
    // Appended piece by piece: "literal" + std::string&& makes GCC 12 warn
    // of an overlapping copy that cannot happen (-Wrestrict, at -O3).
    std::string quoted(1, '"');
    quoted += utf8FromUtf16(entry.folder + entry.name);
    quoted += '"';
    return {std::string("entry ") + quoted, std::string("条目 ") + quoted};
}

PackageResult unreadable(const std::string& path) {
    return PackageResult::failure("cannot read package " + path, "无法读取配置包 " + path);
}

char16_t foldAsciiLetter(char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

}  // namespace

PackageResult PackageArchive::openImage(const std::string& path, std::vector<std::uint8_t> image) {
    image_ = std::move(image);
    return list(path);
}

PackageResult PackageArchive::open(const std::string& path) {
    image_.reset();
    return list(path);
}

PackageResult PackageArchive::list(const std::string& path) {
    path_ = path;
    entries_.clear();

    PackageBytes file = bytesOf(path, image_);
    if (!file.opened())
        return PackageResult::failure("cannot open package " + path, "无法打开配置包 " + path);
    const std::optional<std::uint64_t> length = file.length();
    if (!length) return unreadable(path);
    if (*length > kMaxPackageLength) {
        return PackageResult::failure("package " + path + " is larger than 4 GiB",
                                      "配置包 " + path + " 大于 4 GiB");
    }

    std::vector<PackageEntry> listed;
    std::vector<std::uint8_t> window(kEntryHeaderWindow);
    EntryHeader header{};
    std::uint64_t pos = 0;
    while (pos < *length) {
        const std::size_t windowLength =
            static_cast<std::size_t>(std::min<std::uint64_t>(*length - pos, kEntryHeaderWindow));
        const std::span<std::uint8_t> read(window.data(), windowLength);
        if (!file.readAt(pos, read)) return unreadable(path);

        const std::optional<std::size_t> consumed = decodeEntryHeader(read, header);
        if (!consumed) {
            return PackageResult::failure(
                "corrupt package " + path + ": bad entry header at offset " + std::to_string(pos),
                "配置包 " + path + " 已损坏：偏移 " + std::to_string(pos) + " 处的条目头无效");
        }
        PackageEntry entry = readEntryHeader(header);
        // pos + consumed <= length <= 2^32 - 1, so the offset fits.
        entry.dataOffset = static_cast<std::uint32_t>(pos + *consumed);
        pos = static_cast<std::uint64_t>(entry.dataOffset) + entry.storedSize;
        listed.push_back(std::move(entry));
    }
    entries_ = std::move(listed);
    return PackageResult::success();
}

int PackageArchive::findEntry(std::u16string_view name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const PackageEntry& entry = entries_[i];
        if (entry.folder.size() + entry.name.size() != name.size()) continue;
        const std::u16string joined = entry.folder + entry.name;
        if (std::equal(joined.begin(), joined.end(), name.begin(), [](char16_t a, char16_t b) {
                return foldAsciiLetter(a) == foldAsciiLetter(b);
            })) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

PackageResult PackageArchive::extract(std::size_t index, std::vector<std::uint8_t>& destination) {
    if (index >= entries_.size()) {
        return PackageResult::failure(
            "no entry " + std::to_string(index) + " in package " + path_,
            "配置包 " + path_ + " 中没有第 " + std::to_string(index) + " 个条目");
    }
    PackageEntry& entry = entries_[index];
    const EntryName what = describeEntry(entry);
    const auto refuse = [&what](const std::string& english, const std::string& chinese) {
        return PackageResult::failure(what.english + english, what.chinese + chinese);
    };

    if (entry.method != kMethodStored && entry.method != kMethodZlib) {
        const std::string method = std::to_string(entry.method);
        return refuse(" uses unknown storage method " + method, " 使用了未知的存储方式 " + method);
    }
    if (entry.method == kMethodStored && entry.size > entry.storedSize) {
        const std::string size = std::to_string(entry.size);
        const std::string stored = std::to_string(entry.storedSize);
        return refuse(" records " + size + " bytes but stores only " + stored,
                      " 记录的大小为 " + size + " 字节，但只存有 " + stored + " 字节");
    }
    if (entry.method == kMethodZlib) {
        if (entry.storedSize < 4) {
            return refuse(" is too short for a zlib stream", " 太短，不是完整的 zlib 数据");
        }
        if (entry.size > entry.storedSize * kMaxInflateRatio) {
            return refuse(" records a size its stored data cannot hold",
                          " 记录的大小超出其存储数据所能容纳的范围");
        }
    }

    PackageBytes file = bytesOf(path_, image_);
    if (!file.opened()) {
        return PackageResult::failure("cannot reopen package " + path_,
                                      "无法重新打开配置包 " + path_);
    }
    const std::optional<std::uint64_t> length = file.length();
    if (!length) return unreadable(path_);
    if (entry.dataOffset > *length || entry.storedSize > *length - entry.dataOffset) {
        return refuse(" runs past the end of package " + path_,
                      " 超出了配置包 " + path_ + " 的末尾");
    }
    std::vector<std::uint8_t> stored(entry.storedSize);
    if (!file.readAt(entry.dataOffset, stored)) {
        return PackageResult::failure("cannot read " + what.english + " from package " + path_,
                                      "无法从配置包 " + path_ + " 读取" + what.chinese);
    }

    if (entry.method == kMethodStored) {
        stored.resize(entry.size);
        destination = std::move(stored);
        return PackageResult::success();
    }

    storeLe32(stored, 0, loadLe32(stored, 0) ^ entry.key);
    std::vector<std::uint8_t> content(entry.size);
    // zlib wants a valid pointer even for an empty destination.
    Bytef spare = 0;
    uLongf produced = entry.size;
    const int status = uncompress(content.empty() ? &spare : content.data(), &produced,
                                  stored.data(), static_cast<uLong>(stored.size()));
    if (status != Z_OK) {
        if (status == Z_BUF_ERROR) {
            return refuse(": content larger than its recorded size", "：内容大于记录的大小");
        }
        if (status == Z_MEM_ERROR) return refuse(": out of memory", "：内存不足");
        return refuse(": damaged compressed data", "：压缩数据已损坏");
    }
    content.resize(produced);
    entry.size = static_cast<std::uint32_t>(produced);
    destination = std::move(content);
    return PackageResult::success();
}

void PackageArchive::clear() {
    entries_.clear();
    image_.reset();
}

}  // namespace tw::package
