#include "startup_fixture.h"

#include <stdlib.h>

#include <fstream>

namespace tw::startup::test {

namespace fs = std::filesystem;

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (saved_) {
        ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

void StartupFixture::SetUp() {
    game_ = root_ / "game";
    temporary_ = root_ / "tmp";
    documents_ = root_ / "home" / "Dokumente";
    fs::create_directories(game_);
    fs::create_directories(temporary_);
    fs::create_directories(documents_);
    environment_.push_back(std::make_unique<ScopedEnvironment>("TMPDIR", temporary_.string()));
    environment_.push_back(
        std::make_unique<ScopedEnvironment>("XDG_DOCUMENTS_DIR", documents_.string()));
    environment_.push_back(std::make_unique<ScopedEnvironment>("HOME", (root_ / "home").string()));
}

void StartupFixture::TearDown() { environment_.clear(); }

void StartupFixture::installGame() { std::ofstream(game_ / "NOBU14.exe") << "MZ"; }

void StartupFixture::installCodec(const std::string& name) {
    fs::copy_file(TW_TEST_CODEC_LIBRARY, game_ / name, fs::copy_options::overwrite_existing);
}

std::vector<std::string> StartupFixture::temporaryFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temporary_)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

}  // namespace tw::startup::test
