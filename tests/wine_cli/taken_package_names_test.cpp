// A temporary folder where someone has taken every name the start-up's
// package file usually gets (the build plants the 65,535 names Wine's
// unique numbers lead to, see plant_package_names.py): tarnwell-cli.exe
// still starts, and its package file takes a name nobody could have
// prepared, still ending in "sogp".
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>

#include "platform/platform.h"
#include "program_run.h"

namespace tw::platform {
namespace {

// Sets an environment variable of this process (and so of the programs it
// starts) for the life of the object.
class ScopedVariable {
  public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t old[MAX_PATH + 1] = {};
        const DWORD length = GetEnvironmentVariableW(name, old, MAX_PATH + 1);
        if (length > 0 && length <= MAX_PATH) old_ = std::wstring(old, length);
        SetEnvironmentVariableW(name, value.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

  private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

TEST(TakenPackageNames, AStartWithEveryUsualNameTakenStillWritesItsPackage) {
    testing::ScratchFolder scratch;
    const std::string temporary = besideThisTest("taken-temp");
    ASSERT_TRUE(isDirectory(temporary)) << "planted by the build";
    const ScopedVariable tmp(L"TMP", widen(temporary));
    const ScopedVariable temp(L"TEMP", widen(temporary));
    ASSERT_EQ(temporaryDirectory(), withSeparator(temporary));

    // The usual name space is full: the name a unique file leads to is taken.
    const std::string unique = createUniqueFile(temporary, "qel_");
    const std::string usual = unique.substr(0, unique.size() - 3) + "sogp";
    removeFile(unique);
    ASSERT_TRUE(pathExists(usual)) << usual << " is not among the planted names";
    // The names a start may have made: a package file under a name longer
    // than the planted ones, or a unique file. Looked for by pattern (a full
    // listing of the crowded folder is slow under Wine); what an earlier run
    // of this test left, had it failed, stays out of the count.
    const auto madeByAStart = [&] {
        std::vector<std::string> names;
        for (const char* pattern : {"qel?????*.sogp", "qel*.tmp"}) {
            for (const DirectoryEntry& entry : findFiles(withSeparator(temporary) + pattern))
                names.push_back(entry.name);
        }
        return names;
    };
    const std::vector<std::string> before = madeByAStart();
    const ProgramRun run = runProgram(besideThisTest("tarnwell-cli.exe"), {"about"}, scratch);
    EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;

    // One new hidden file: "qel", 64 random bits, ".sogp"; no unique file left.
    std::vector<std::string> made;
    for (const std::string& name : madeByAStart()) {
        if (std::find(before.begin(), before.end(), name) == before.end()) made.push_back(name);
    }
    ASSERT_EQ(made.size(), 1u) << ::testing::PrintToString(made);
    const std::string& name = made.front();
    const std::string path = withSeparator(temporary) + name;
    EXPECT_EQ(name.size(), 3 + 16 + 5) << name;
    EXPECT_EQ(name.rfind("qel", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 5), ".sogp") << name;
    const std::string digits = name.substr(3, name.size() - 8);
    EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), isHexDigit)) << name;
    const FileStatus status = fileStatus(path);
    EXPECT_TRUE(status.attributes & kAttrHidden) << name;
    EXPECT_GT(status.size, 0u) << name;
    removeFile(path);
}

}  // namespace
}  // namespace tw::platform
