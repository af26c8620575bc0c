// A throw-away game set-up for start-up tests: a game folder, a temporary
// folder that TMPDIR points at, and a Documents folder, all under one test
// folder that is removed afterwards. The environment is restored at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace tw::startup::test {

class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

class StartupFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Puts a file named NOBU14.exe into the game folder.
    void installGame();
    // Copies the reference codec library into the game folder as `name`.
    void installCodec(const std::string& name = "liblwcodec.so");
    // The names of the files in the temporary folder.
    std::vector<std::string> temporaryFiles() const;

    tw::testing::TempFolder folder_{"tw-startup-"};
    const std::filesystem::path& root_ = folder_.path();
    std::filesystem::path game_;       // no trailing separator
    std::filesystem::path temporary_;  // what TMPDIR names
    std::filesystem::path documents_;  // what XDG_DOCUMENTS_DIR names

    std::string gameDirectory() const { return game_.string() + "/"; }

  private:
    std::vector<std::unique_ptr<ScopedEnvironment>> environment_;
};

}  // namespace tw::startup::test
