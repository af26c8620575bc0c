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

using texts::Message;
using texts::MessageId;

// The entry's folder and name in quotes, as the reasons below give it.
std::string describeEntry(const PackageEntry& entry) {
    // Appended piece by piece: "literal" + std::string&& makes GCC 12 warn
    // of an overlapping copy that cannot happen (-Wrestrict, at -O3).
    std::string quoted(1, '"');
    quoted += utf8FromUtf16(entry.folder + entry.name);
    quoted += '"';
    return quoted;
}

PackageResult failure(MessageId why, std::vector<Message> args) {
    return PackageResult::failure(Message(why, std::move(args)));
}

PackageResult unreadable(const std::string& path) {
    return failure(MessageId::PackageUnreadable, {path});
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
    if (!file.opened()) return failure(MessageId::PackageCannotOpen, {path});
    const std::optional<std::uint64_t> length = file.length();
    if (!length) return unreadable(path);
    if (*length > kMaxPackageLength) return failure(MessageId::PackageTooLarge, {path});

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
        if (!consumed)
            return failure(MessageId::PackageBadEntryHeader, {path, Message::number(pos)});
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
    if (index >= entries_.size())
        return failure(MessageId::PackageNoEntry, {path_, Message::number(index)});
    PackageEntry& entry = entries_[index];
    const std::string what = describeEntry(entry);

    if (entry.method != kMethodStored && entry.method != kMethodZlib)
        return failure(MessageId::PackageEntryUnknownMethod, {what, Message::number(entry.method)});
    if (entry.method == kMethodStored && entry.size > entry.storedSize) {
        return failure(MessageId::PackageEntryStoresLess,
                       {what, Message::number(entry.size), Message::number(entry.storedSize)});
    }
    if (entry.method == kMethodZlib) {
        if (entry.storedSize < 4) return failure(MessageId::PackageEntryTooShortForZlib, {what});
        if (entry.size > entry.storedSize * kMaxInflateRatio)
            return failure(MessageId::PackageEntrySizeBeyondStored, {what});
    }

    PackageBytes file = bytesOf(path_, image_);
    if (!file.opened()) return failure(MessageId::PackageCannotReopen, {path_});
    const std::optional<std::uint64_t> length = file.length();
    if (!length) return unreadable(path_);
    if (entry.dataOffset > *length || entry.storedSize > *length - entry.dataOffset)
        return failure(MessageId::PackageEntryPastEnd, {what, path_});
    std::vector<std::uint8_t> stored(entry.storedSize);
    if (!file.readAt(entry.dataOffset, stored))
        return failure(MessageId::PackageEntryUnreadable, {path_, what});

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
        return failure(status == Z_BUF_ERROR   ? MessageId::PackageEntryLargerThanRecorded
                       : status == Z_MEM_ERROR ? MessageId::PackageEntryOutOfMemory
                                               : MessageId::PackageEntryDamaged,
                       {what});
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
