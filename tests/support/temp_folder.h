// A fresh folder under the system's temporary folder, removed with all it
// holds when the test ends. Standard library only: the same class serves the
// native tests and those that run under Wine.
#pragma once

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace tw::testing {

class TempFolder {
  public:
    // The folder is named `prefix` and random characters.
    explicit TempFolder(const std::string& prefix = "tw-test-") {
        std::random_device random;
        std::uniform_int_distribution<int> digit(0, 35);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = prefix;
            for (int i = 0; i < 10; ++i)
                name += "0123456789abcdefghijklmnopqrstuvwxyz"[digit(random)];
            const std::filesystem::path candidate = std::filesystem::temp_directory_path() / name;
            if (std::filesystem::create_directory(candidate)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot make a temporary folder named " + prefix);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() { removeTree(path_); }

    // Full path of `name` inside the folder.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

    // Writes `bytes` to the file `name` in the folder; its full path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        writeFile(path_ / name, bytes);
        return file(name);
    }

    // Names of everything in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            all.push_back(entry.path().filename().string());
        }
        std::sort(all.begin(), all.end());
        return all;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace tw::testing
