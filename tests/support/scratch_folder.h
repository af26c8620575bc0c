// The Windows tests' own folder and file helpers, through the Windows calls
// themselves: a fresh folder under the temporary folder for one test,
// removed with all its contents when the test ends, whose removal takes a
// junction or link away without entering it (the tests plant them). Tests
// that need no Windows path of their own use TempFolder (temp_folder.h).
#pragma once

#include <string>
#include <vector>

namespace tw::platform::testing {

class ScratchFolder {
  public:
    ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    // The folder, ending in a backslash.
    const std::string& path() const { return path_; }
    // path() + name.
    std::string operator/(const std::string& name) const { return path_ + name; }

  private:
    std::string path_;
};

// True when running under Wine, which keeps no creation time on Linux file
// systems: the stamp cannot be set there, only on Windows.
bool runningUnderWine();

// Removes `folder` with everything below it, however deep, read-only files
// included. Does not throw: what cannot be removed stays.
void removeTree(const std::string& folder);

// Copies the file `from` to `to`, replacing it; throws when it cannot.
void copyFile(const std::string& from, const std::string& to);

// Makes the game folder `game` (and its SCENARIO folder) with the game
// program and the scenarios of the demo folder `demo`; throws when it cannot.
void copyDemoGame(const std::string& demo, const std::string& game);

// Writes `text` to a new normal file at `path`.
void writeFile(const std::string& path, const std::string& text);

// The whole content of the file at `path`, read through the platform layer.
std::string contentOf(const std::string& path);

// Names in `folder` (without "." and ".."), in directory order.
std::vector<std::string> namesIn(const std::string& folder);

}  // namespace tw::platform::testing
