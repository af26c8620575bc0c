#include "sync/scenario_cache.h"

#include <algorithm>
#include <cstring>

#include "sync/block_marker.h"

namespace tw::sync {

ScenarioFile::ScenarioFile(std::vector<uint8_t> image)
    : image_(std::move(image)), marker_(findBlockMarker(image_)) {}

const LoadedScenario& ScenarioFile::load(const LwCodec& codec) {
    if (!loaded_ || loaded_->state() == LoadedScenario::State::CodecFailed) {
        loaded_.reset();
        loaded_.emplace(LoadedScenario::load(codec, image_, marker_.value()));
    }
    return *loaded_;
}

ScenarioFile& ScenarioCache::find(const std::string& path, std::span<const uint8_t> image) {
    const auto kept = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const Entry& e) { return e.path == path; });
    if (kept != entries_.end()) {
        const std::span<const uint8_t> old = kept->file.image();
        if (old.size() == image.size() &&
            (image.empty() || old.data() == image.data() ||
             std::memcmp(old.data(), image.data(), image.size()) == 0)) {
            entries_.splice(entries_.begin(), entries_, kept);
            return entries_.front().file;
        }
        entries_.erase(kept);  // the file changed since it was kept
    }
    if (entries_.size() >= kCapacity) entries_.pop_back();
    entries_.push_front(
        Entry{path, ScenarioFile(std::vector<uint8_t>(image.begin(), image.end()))});
    return entries_.front().file;
}

}  // namespace tw::sync
