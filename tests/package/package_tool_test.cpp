// The package tool run as a process, as the build and maintainers run it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include "package/package_archive.h"
#include "package/text_encoding.h"
#include "test_files.h"

namespace tw::package {
namespace {

using test::Bytes;

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string shellQuoted(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

class PackageToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
#if defined(_WIN32)
        GTEST_SKIP() << "runs the tool through a POSIX shell";
#endif
    }

    ToolRun run(const std::vector<std::string>& args) {
        std::string command = shellQuoted(TARNWELL_PACKAGE_TOOL);
        for (const std::string& arg : args) {
            // Appended piece by piece: " " + std::string&& makes GCC 12 warn
            // at -O3 of an overlapping copy that cannot happen.
            command += ' ';
            command += shellQuoted(arg);
        }
        const auto outPath = folder_.path() / "stdout.txt";
        const auto errPath = folder_.path() / "stderr.txt";
        command += " >" + shellQuoted(outPath.string()) + " 2>" + shellQuoted(errPath.string());
        ToolRun result;
        const int status = std::system(command.c_str());
#if !defined(_WIN32)
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
        result.exitCode = status;
#endif
        result.out = tw::testing::readText(outPath);
        result.err = tw::testing::readText(errPath);
        return result;
    }

    std::string file(const std::string& name) const { return (folder_.path() / name).string(); }

    test::TempFolder folder_;
};

TEST_F(PackageToolTest, BuildListAndExtractRoundTrip) {
    struct Input {
        std::string name;
        Bytes content;
    };
    const std::vector<Input> inputs = {
        {"dlluse.txt", test::pseudoRandomBytes(20000, 1)},
        {"PP1 (16).jpg", Bytes(70000, 0x5C)},
        {"empty.bin", {}},
        {"\xE8\xAF\xB4\xE6\x98\x8E.txt", test::pseudoRandomBytes(3, 2)},  // 说明.txt
    };
    std::vector<std::string> buildArgs = {"build", file("out.sogp")};
    for (const Input& input : inputs) buildArgs.push_back(folder_.write(input.name, input.content));
    ToolRun built = run(buildArgs);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    // The same files give the same bytes, so programs embedding a package
    // build reproducibly.
    buildArgs[1] = file("again.sogp");
    ASSERT_EQ(run(buildArgs).exitCode, 0);
    EXPECT_EQ(test::readFile(file("again.sogp")), test::readFile(file("out.sogp")));

    const ToolRun listed = run({"list", file("out.sogp"), "--json"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    for (const Input& input : inputs) {
        EXPECT_NE(listed.out.find("{\"name\":\"" + input.name + "\",\"folder\":\"\",\"method\":1"),
                  std::string::npos)
            << listed.out;
        EXPECT_NE(listed.out.find("\"size\":" + std::to_string(input.content.size()) + ","),
                  std::string::npos);
    }

    // The package is in the reader's format: fields as the tool promised.
    PackageArchive archive;
    ASSERT_TRUE(archive.open(file("out.sogp")));
    ASSERT_EQ(archive.entryCount(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const PackageEntry& entry = archive.entries()[i];
        EXPECT_EQ(utf8FromUtf16(entry.name), inputs[i].name);
        EXPECT_TRUE(entry.folder.empty());
        EXPECT_EQ(entry.method, 1u);
        EXPECT_NE(entry.leadingWords[0], 0u);
        EXPECT_NE(entry.leadingWords[1], 0u);
        EXPECT_EQ(entry.leadingWords[2], 0u);
        EXPECT_EQ(entry.leadingWords[3], 0u);
        EXPECT_NE(listed.out.find("\"dataOffset\":" + std::to_string(entry.dataOffset) + ","),
                  std::string::npos);
        if (i > 0) {
            EXPECT_NE(entry.leadingWords, archive.entries()[i - 1].leadingWords);
        }
    }

    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        const ToolRun extracted = run({"extract", file("out.sogp"), input.name, file("got")});
        ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
        EXPECT_EQ(test::readFile(file("got")), input.content);
    }
    const ToolRun folded = run({"extract", file("out.sogp"), "DLLUSE.TXT", file("got")});
    ASSERT_EQ(folded.exitCode, 0) << folded.err;
    EXPECT_EQ(test::readFile(file("got")), inputs[0].content);

    const ToolRun missing = run({"extract", file("out.sogp"), "absent.txt", file("none")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("absent.txt"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file("none")));
}

// Entry names come from the package: the text listing never hands a control
// character to the terminal (an escape sequence, a carriage return, a C1 CSI),
// it shows each escaped; the JSON listing escapes them as JSON does.
TEST_F(PackageToolTest, ListShowsControlCharactersInNamesEscaped) {
    const struct {
        std::u16string name;
        const char* shown;
        const char* json;
    } cases[] = {
        {u"a\x1b[2Jb.txt", "a\\x1B[2Jb.txt", "a\\u001b[2Jb.txt"},
        {u"ok.txt\rfake.txt", "ok.txt\\x0Dfake.txt", "ok.txt\\rfake.txt"},
        {u"bell\x07\x7f", "bell\\x07\\x7F", "bell\\u0007\\u007F"},
        {u"c1\x9b"
         u"31m",
         "c1\\u009B31m", "c1\\u009B31m"},
        {u"rtl\u202Etxt.exe", "rtl\\u202Etxt.exe", "rtl\xE2\x80\xAEtxt.exe"},
        {u"\u8bf4\u660e.txt", "\xE8\xAF\xB4\xE6\x98\x8E.txt", "\xE8\xAF\xB4\xE6\x98\x8E.txt"},
    };
    std::vector<test::RawEntry> entries;
    for (const auto& c : cases) entries.push_back(test::storedEntry(c.name, {'x'}));
    folder_.write("names.sogp", test::writePackage(entries));

    const ToolRun listed = run({"list", file("names.sogp")});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    for (char c : listed.out) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u >= 0x20 || c == '\n') << "control character " << static_cast<int>(u);
    }
    const ToolRun json = run({"list", file("names.sogp"), "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    for (const std::string& out : {listed.out, json.out}) {
        EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos) << "a C1 control in UTF-8";
        EXPECT_EQ(out.find('\x7f'), std::string::npos) << "DEL";
    }
    for (const auto& c : cases) {
        EXPECT_NE(listed.out.find(std::string(c.shown) + "\n"), std::string::npos)
            << c.shown << " in\n"
            << listed.out;
        EXPECT_NE(json.out.find("\"name\":\"" + std::string(c.json) + "\""), std::string::npos)
            << c.json << " in\n"
            << json.out;
    }
}

TEST_F(PackageToolTest, ExtractReportsAnEntryThatCannotBeDecoded) {
    test::RawEntry unknown = test::storedEntry(u"dlluse.txt", {'a'});
    unknown.method = 2;
    folder_.write("odd.sogp", test::writePackage({unknown}));
    const ToolRun failed = run({"extract", file("odd.sogp"), "dlluse.txt", file("got")});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("method 2"), std::string::npos) << failed.err;

    folder_.write("corrupt.sogp", {0x01, 'a', 0x80, 0x05});
    EXPECT_EQ(run({"list", file("corrupt.sogp")}).exitCode, 1);
}

TEST_F(PackageToolTest, RecordsOfTheShippedRecordText) {
    const ToolRun shown = run({"records", TARNWELL_RECORD_TEXT, "--json"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    std::vector<std::string> lines;
    std::istringstream in(shown.out);
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"id\"") != std::string::npos) lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 4u) << shown.out;
    EXPECT_NE(lines[2].find("\"blockA\":\"" TARNWELL_CODEC_NAME "\","), std::string::npos)
        << lines[2];
    // The information text: what the tool does, and to back up saves first.
    EXPECT_NE(lines[3].find("\"blockB\":\"本工具"), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find("汉化"), std::string::npos);
    EXPECT_NE(lines[3].find("备份存档"), std::string::npos);
    for (const char* key :
         {"\"id\":", "\"label\":", "\"noteA\":", "\"noteB\":", "\"blockC\":", "\"trailer\":"}) {
        EXPECT_NE(lines[0].find(key), std::string::npos) << key;
    }

    // The shipped package carries the same text as "dlluse.txt".
    const std::string package = TARNWELL_PACKAGE_RESOURCE;
    const ToolRun extracted = run({"extract", package, "dlluse.txt", file("dlluse.txt")});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(test::readFile(file("dlluse.txt")), test::readFile(TARNWELL_RECORD_TEXT));
}

TEST_F(PackageToolTest, RecordsShowsLoneSurrogatesAsEscapesAndRefusesTextWithoutMark) {
    // U+E000 beside the lone surrogate: a private-use character passes through
    // as itself.
    const std::u16string text = std::u16string(u"\uFEFF\u2741\u262F1\u262F") + char16_t(0xD800) +
                                u"\uE000\"\U0001F600\u262F\r\n\u2741\u3294a\u3294b\u3294\r\n"
                                u"\u2741\u32A3\r\nA\r\n\u2741\u32A5\r\nB\r\n\u2741\u329F\r\nC"
                                u"\r\n\u2741\u3295T\u2741\r\n";
    folder_.write("odd.txt", test::utf16Bytes(text));
    const ToolRun shown = run({"records", file("odd.txt"), "--json"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.out.find("\"label\":\"\\uD800\xEE\x80\x80\\\"\xF0\x9F\x98\x80\""),
              std::string::npos)
        << shown.out;

    folder_.write("plain.txt", test::utf16Bytes(text.substr(1)));
    const ToolRun refused = run({"records", file("plain.txt"), "--json"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("U+FEFF"), std::string::npos) << refused.err;
}

TEST_F(PackageToolTest, UsageErrorsExitWithTwo) {
    folder_.write("empty.sogp", {});
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"build"},
        {"build", file("out.sogp")},
        {"list"},
        {"list", file("empty.sogp"), "--xml"},
        {"extract", file("empty.sogp"), "x"},
        {"extract", file("empty.sogp"), "x", "y", "z"},
        {"records"},
        {"records", file("empty.sogp"), "extra"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& arg : args) joined += arg + " ";
        SCOPED_TRACE(joined);
        const ToolRun result = run(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find("usage:"), std::string::npos);
    }
    const ToolRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("tarnwell-package build OUT FILE..."), std::string::npos);
    const ToolRun emptyList = run({"list", file("empty.sogp"), "--json"});
    EXPECT_EQ(emptyList.exitCode, 0);
    EXPECT_EQ(emptyList.out, "[]\n");
}

}  // namespace
}  // namespace tw::package
