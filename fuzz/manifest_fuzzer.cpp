// A backup set's manifest, from arbitrary text: it lies in the player's save
// folder, where it may be damaged or edited by hand. The reader refuses it
// with a reason, or reads it to a manifest that, written and read again,
// means the same (every field equal) and writes to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backup/manifest.h"
#include "fuzz/fuzz_check.h"

using namespace tw;

namespace {

bool sameMeaning(const backup::Manifest& a, const backup::Manifest& b) {
    if (a.created != b.created || a.saveDirectory != b.saveDirectory ||
        a.saves.size() != b.saves.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.saves.size(); ++i) {
        const backup::ManifestEntry& x = a.saves[i];
        const backup::ManifestEntry& y = b.saves[i];
        if (x.file != y.file || x.copy != y.copy || x.size != y.size || x.sha256 != y.sha256 ||
            x.writtenSize != y.writtenSize || x.writtenSha256 != y.writtenSha256 ||
            x.scenario != y.scenario || x.status.attributes != y.status.attributes ||
            x.status.size != y.status.size || x.status.times.creation != y.status.times.creation ||
            x.status.times.lastAccess != y.status.times.lastAccess ||
            x.status.times.lastWrite != y.status.times.lastWrite) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    backup::Manifest read;
    try {
        read = backup::ManifestFromJson(text);
    } catch (const backup::ManifestError& refused) {
        TW_FUZZ_CHECK(refused.what()[0] != '\0');
        return 0;
    }
    // Whatever is read names only plain files inside their folders.
    for (const backup::ManifestEntry& entry : read.saves) {
        TW_FUZZ_CHECK(backup::IsPlainFileName(entry.file) && backup::IsPlainFileName(entry.copy));
    }
    const std::string written = backup::ManifestToJson(read);
    backup::Manifest again;
    try {
        again = backup::ManifestFromJson(written);
    } catch (const backup::ManifestError&) {
        TW_FUZZ_CHECK(!"a manifest we wrote is refused");
    }
    TW_FUZZ_CHECK(sameMeaning(read, again));
    TW_FUZZ_CHECK(backup::ManifestToJson(again) == written);
    return 0;
}
