// PackageArchive over arbitrary file bytes: opening either lists a chain of
// entries that lies inside the file or fails with a reason; every listed
// entry is found by its folder and name at its own index or at an earlier
// entry of the same name; extracting it either gives `size` bytes (the
// produced length for a zlib entry) or fails with a reason and changes
// nothing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "package/package_archive.h"

using namespace tw;

namespace {

// Never destroyed, so that the clean-up at exit can still read it.
const std::string& packagePath() {
    static const std::string* path = [] {
        const auto* p =
            new std::string((std::filesystem::temp_directory_path() /
                             ("tarnwell-fuzz-package-" + std::to_string(getpid()) + ".sogp"))
                                .string());
        std::atexit([] { std::remove(packagePath().c_str()); });
        return p;
    }();
    return *path;
}

char16_t folded(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit + 32 : unit; }

bool sameNameIgnoringCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (folded(a[i]) != folded(b[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    {
        std::ofstream out(packagePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        TW_FUZZ_CHECK(out.good());
    }

    package::PackageArchive archive;
    const package::PackageResult opened = archive.open(packagePath());
    if (!opened) {
        TW_FUZZ_CHECK(!texts::English(opened.reason).empty() &&
                      !texts::Chinese(opened.reason).empty());
        TW_FUZZ_CHECK(archive.entryCount() == 0);
        return 0;
    }
    TW_FUZZ_CHECK(size > 0 || archive.entryCount() == 0);

    // The chain: each entry's data follows its header, the next header
    // follows the data, and only the last entry may run past the end.
    const auto& entries = archive.entries();
    uint64_t headerStart = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const package::PackageEntry& entry = entries[i];
        TW_FUZZ_CHECK(entry.dataOffset > headerStart);
        TW_FUZZ_CHECK(entry.dataOffset <= size);
        const uint64_t next = uint64_t{entry.dataOffset} + entry.storedSize;
        TW_FUZZ_CHECK((i + 1 == entries.size()) == (next >= size));
        headerStart = next;
    }

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::u16string joined = entries[i].folder + entries[i].name;
        const int found = archive.findEntry(joined);
        TW_FUZZ_CHECK(found >= 0 && static_cast<std::size_t>(found) <= i);
        TW_FUZZ_CHECK(sameNameIgnoringCase(entries[found].folder + entries[found].name, joined));
    }

    for (std::size_t i = 0; i < archive.entryCount(); ++i) {
        const package::PackageEntry before = archive.entries()[i];
        std::vector<uint8_t> content = {0x5A};
        const package::PackageResult extracted = archive.extract(i, content);
        const package::PackageEntry& after = archive.entries()[i];
        if (extracted) {
            TW_FUZZ_CHECK(content.size() == after.size);
            TW_FUZZ_CHECK(after.size <= before.size);
            if (before.method == package::kMethodStored) TW_FUZZ_CHECK(after.size == before.size);
            // Extracting again reads the stored bytes afresh: same content.
            std::vector<uint8_t> again;
            TW_FUZZ_CHECK(archive.extract(i, again).ok);
            TW_FUZZ_CHECK(again == content);
        } else {
            TW_FUZZ_CHECK(!texts::English(extracted.reason).empty() &&
                          !texts::Chinese(extracted.reason).empty());
            TW_FUZZ_CHECK(content.size() == 1 && content[0] == 0x5A);
            TW_FUZZ_CHECK(after.size == before.size);
        }
    }
    std::vector<uint8_t> unused;
    TW_FUZZ_CHECK(!archive.extract(archive.entryCount(), unused).ok);
    return 0;
}
