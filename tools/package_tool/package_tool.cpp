// tarnwell-package: the maintainers' and the build's tool for packages.
//
//   tarnwell-package build OUT FILE...       one zlib entry per file, named after it
//   tarnwell-package list PKG [--json]       entries in file order
//   tarnwell-package extract PKG NAME OUT    exit 1 when no entry matches
//   tarnwell-package records FILE [--json]   the records of a record text
//
// Exit codes: 0 done, 1 the work failed, 2 usage error.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/byte_reader.h"
#include "package/config_record_list.h"
#include "package/entry_header_encoder.h"
#include "package/package_archive.h"
#include "package/text_encoding.h"

namespace tw::tools {

namespace {

namespace pkg = tw::package;

// Keys come out in the order they are added.
using Json = nlohmann::ordered_json;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: tarnwell-package build OUT FILE...\n"
    "       tarnwell-package list PKG [--json]\n"
    "       tarnwell-package extract PKG NAME OUT\n"
    "       tarnwell-package records FILE [--json]\n"
    "\n"
    "  build     write a package holding FILE... as zlib entries named after the files\n"
    "  list      show the entries of a package in file order\n"
    "  extract   write the content of the entry NAME (case of A-Z ignored) to OUT\n"
    "  records   show the records of a record text (UTF-16LE beginning with U+FEFF)\n"
    "\n"
    "exit codes: 0 done, 1 failed (message on stderr), 2 usage error\n";

int usageError(const std::string& message) {
    std::cerr << "tarnwell-package: " << message << "\n" << kUsage;
    return kExitUsage;
}

int failure(const std::string& message) {
    std::cerr << "tarnwell-package: " << message << "\n";
    return kExitFailure;
}

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path) {
    std::ifstream file(pkg::pathFromUtf8(path), std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return bytes;
}

bool writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream file(pkg::pathFromUtf8(path), std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    file.close();
    return static_cast<bool>(file);
}

// JSON text of UTF-16 texts that shows exactly the stored code units. JSON
// values hold UTF-8, which has no form for a lone surrogate, so each one is
// handed over as a marker character that occurs in none of the texts,
// followed by the unit in four hex digits; the finished text gets the
// \uXXXX escape in its place.
class StoredUnits {
  public:
    // `texts`: every text that will be a value, so the marker is in none of them.
    explicit StoredUnits(const std::vector<std::u16string_view>& texts) {
        std::set<char16_t> used;
        for (std::u16string_view text : texts) used.insert(text.begin(), text.end());
        // A private-use character: practically never in a record text.
        for (char16_t c = 0xE000; c <= 0xF8FF; ++c) {
            if (!used.count(c)) {
                marker_ = pkg::utf8FromUtf16(std::u16string(1, c));
                break;
            }
        }
    }

    bool usable() const { return !marker_.empty(); }

    // The value for `text`: UTF-8, with the markers of its lone surrogates.
    std::string value(std::u16string_view text) const {
        std::string out;
        std::size_t plainStart = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char16_t unit = text[i];
            if (isHigh(unit) && i + 1 < text.size() && isLow(text[i + 1])) {
                ++i;
                continue;
            }
            // JSON lets DEL and the C1 controls through as they are; they
            // are escaped as well, so no listing hands one to a terminal.
            if (!isHigh(unit) && !isLow(unit) && !isControlJsonKeeps(unit)) continue;
            out += pkg::utf8FromUtf16(text.substr(plainStart, i - plainStart));
            char hex[5];
            (void)std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(unit));
            out += marker_ + hex;
            plainStart = i + 1;
        }
        return out + pkg::utf8FromUtf16(text.substr(plainStart));
    }

    // `json` on one line, the markers turned into escapes.
    std::string dump(const Json& json) const {
        std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
        for (std::size_t at = text.find(marker_); at != std::string::npos;
             at = text.find(marker_, at)) {
            text.replace(at, marker_.size(), "\\u");
        }
        return text;
    }

  private:
    static bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
    static bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
    static bool isControlJsonKeeps(char16_t unit) {
        return unit == 0x7F || (unit >= 0x80 && unit <= 0x9F);
    }

    std::string marker_;
};

// A JSON array with one element per line.
std::string jsonLines(const std::vector<std::string>& elements) {
    if (elements.empty()) return "[]\n";
    std::string out = "[\n";
    for (std::size_t i = 0; i < elements.size(); ++i)
        out += elements[i] + (i + 1 < elements.size() ? ",\n" : "\n");
    return out + "]\n";
}

// Parses "[--json]" after the positional arguments.
std::optional<bool> jsonFlag(const std::vector<std::string>& extra, std::string& error) {
    bool json = false;
    for (const std::string& arg : extra) {
        if (arg == "--json") {
            json = true;
        } else {
            error = "unexpected argument \"" + arg + "\"";
            return std::nullopt;
        }
    }
    return json;
}

int build(const std::vector<std::string>& args) {
    if (args.size() < 2) return usageError("build needs OUT and at least one FILE");
    const std::string& out = args[0];

    std::vector<std::uint8_t> package;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& path = args[i];
        const std::optional<std::vector<std::uint8_t>> content = readWholeFile(path);
        if (!content) return failure("cannot read " + path);
        if (content->size() > std::numeric_limits<std::uint32_t>::max()) {
            return failure(path + " is larger than 4 GiB");
        }

        uLongf storedSize = compressBound(static_cast<uLong>(content->size()));
        std::vector<std::uint8_t> stored(storedSize);
        if (compress2(stored.data(), &storedSize, content->data(),
                      static_cast<uLong>(content->size()), Z_BEST_COMPRESSION) != Z_OK) {
            return failure("cannot compress " + path);
        }
        stored.resize(storedSize);

        pkg::PackageEntry entry;
        const std::u8string base = pkg::pathFromUtf8(path).filename().u8string();
        entry.name = pkg::utf16FromUtf8(std::string(base.begin(), base.end()));
        if (entry.name.empty()) return failure("no file name in " + path);
        // Words 0 and 1 are not read by anyone; they carry the entry's ordinal
        // and a checksum of its content, both non-zero.
        entry.leadingWords[0] = static_cast<std::uint32_t>(i);
        const auto checksum = static_cast<std::uint32_t>(
            crc32(0, content->data(), static_cast<uInt>(content->size())));
        entry.leadingWords[1] = checksum != 0 ? checksum : 1;
        entry.method = pkg::kMethodZlib;
        // The key is derived from the entry's name and content, not drawn at
        // random, so that the same files always give the same package: the
        // programs that embed it are then reproducible byte for byte.
        const std::string nameBytes(base.begin(), base.end());
        entry.key = static_cast<std::uint32_t>(
            crc32(crc32(0x544E5257u, reinterpret_cast<const Bytef*>(nameBytes.data()),
                        static_cast<uInt>(nameBytes.size())),
                  content->data(), static_cast<uInt>(content->size())));
        entry.size = static_cast<std::uint32_t>(content->size());
        entry.storedSize = static_cast<std::uint32_t>(stored.size());
        const std::optional<pkg::EntryHeader> header = pkg::makeEntryHeader(entry);
        if (!header) {
            return failure("entry name of " + path + " is longer than " +
                           std::to_string(pkg::kNameUnits - 1) + " UTF-16 units");
        }

        tw::storeLe32(stored, 0, tw::loadLe32(stored, 0) ^ entry.key);
        const std::optional<std::vector<std::uint8_t>> coded =
            pkg::encodeEntryHeader(*header, pkg::HeaderEnding::FullSize);
        if (!coded) return failure("cannot code the entry header of " + path);
        package.insert(package.end(), coded->begin(), coded->end());
        package.insert(package.end(), stored.begin(), stored.end());
        if (package.size() > std::numeric_limits<std::uint32_t>::max()) {
            return failure("package would be larger than 4 GiB");
        }
    }
    if (!writeWholeFile(out, package)) {
        std::error_code ignored;
        std::filesystem::remove(pkg::pathFromUtf8(out), ignored);
        return failure("cannot write " + out);
    }
    return 0;
}

// An entry's name as the text listing shows it: a crafted package must not
// reach the terminal with control characters (escape sequences, a carriage
// return that hides the line) or a turn of the text's direction.
std::string shownName(std::u16string_view name) { return pkg::shownText(pkg::utf8FromUtf16(name)); }

int list(const std::vector<std::string>& args) {
    if (args.empty()) return usageError("list needs PKG");
    std::string error;
    const std::optional<bool> json = jsonFlag({args.begin() + 1, args.end()}, error);
    if (!json) return usageError(error);

    pkg::PackageArchive archive;
    if (const pkg::PackageResult opened = archive.open(args[0]); !opened) {
        return failure(texts::English(opened.reason));
    }
    if (*json) {
        std::vector<std::u16string_view> texts;
        for (const pkg::PackageEntry& entry : archive.entries()) {
            texts.push_back(entry.name);
            texts.push_back(entry.folder);
        }
        const StoredUnits units(texts);
        if (!units.usable()) return failure("cannot show the entry names as JSON");
        std::vector<std::string> lines;
        for (const pkg::PackageEntry& entry : archive.entries()) {
            lines.push_back(units.dump(Json{
                {"name", units.value(entry.name)},
                {"folder", units.value(entry.folder)},
                {"method", entry.method},
                {"key", entry.key},
                {"storedSize", entry.storedSize},
                {"size", entry.size},
                {"dataOffset", entry.dataOffset},
                {"leadingWords", entry.leadingWords},
            }));
        }
        std::cout << jsonLines(lines);
        return 0;
    }
    std::cout << "method  stored      size        offset      name\n";
    for (const pkg::PackageEntry& entry : archive.entries()) {
        char line[64];
        (void)std::snprintf(line, sizeof line, "%-7u %-11u %-11u %-11u ", entry.method,
                            entry.storedSize, entry.size, entry.dataOffset);
        std::cout << line << shownName(entry.folder + entry.name) << "\n";
    }
    return 0;
}

int extract(const std::vector<std::string>& args) {
    if (args.size() != 3) return usageError("extract needs PKG, NAME and OUT");
    pkg::PackageArchive archive;
    if (const pkg::PackageResult opened = archive.open(args[0]); !opened) {
        return failure(texts::English(opened.reason));
    }
    const int index = archive.findEntry(pkg::utf16FromUtf8(args[1]));
    if (index < 0) return failure("no entry named \"" + args[1] + "\" in " + args[0]);
    std::vector<std::uint8_t> content;
    if (const pkg::PackageResult done = archive.extract(static_cast<std::size_t>(index), content);
        !done) {
        return failure(texts::English(done.reason));
    }
    if (!writeWholeFile(args[2], content)) return failure("cannot write " + args[2]);
    return 0;
}

int records(const std::vector<std::string>& args) {
    if (args.empty()) return usageError("records needs FILE");
    std::string error;
    const std::optional<bool> json = jsonFlag({args.begin() + 1, args.end()}, error);
    if (!json) return usageError(error);

    const std::optional<std::vector<std::uint8_t>> text = readWholeFile(args[0]);
    if (!text) return failure("cannot read " + args[0]);
    pkg::ConfigRecordList list;
    if (!list.parse(*text)) return failure(args[0] + " does not begin with U+FEFF");

    std::vector<std::u16string_view> texts;
    for (const pkg::ConfigRecord& record : list.records()) {
        for (const std::u16string* field :
             {&record.label, &record.noteA, &record.noteB, &record.blockA, &record.blockB,
              &record.blockC, &record.trailer}) {
            texts.push_back(*field);
        }
    }
    const StoredUnits units(texts);
    if (!units.usable()) return failure("cannot show the records as JSON");
    if (*json) {
        std::vector<std::string> lines;
        for (const pkg::ConfigRecord& record : list.records()) {
            lines.push_back(units.dump(Json{
                {"id", record.id},
                {"label", units.value(record.label)},
                {"noteA", units.value(record.noteA)},
                {"noteB", units.value(record.noteB)},
                {"blockA", units.value(record.blockA)},
                {"blockB", units.value(record.blockB)},
                {"blockC", units.value(record.blockC)},
                {"trailer", units.value(record.trailer)},
            }));
        }
        std::cout << jsonLines(lines);
        return 0;
    }
    std::size_t position = 0;
    for (const pkg::ConfigRecord& record : list.records()) {
        std::cout << "record " << position++ << ": id " << record.id << "\n";
        const std::pair<const char*, const std::u16string*> fields[] = {
            {"label", &record.label},     {"noteA", &record.noteA},   {"noteB", &record.noteB},
            {"blockA", &record.blockA},   {"blockB", &record.blockB}, {"blockC", &record.blockC},
            {"trailer", &record.trailer},
        };
        for (const auto& [key, value] : fields) {
            std::cout << "  " << key << ": " << units.dump(Json(units.value(*value))) << "\n";
        }
    }
    return 0;
}

}  // namespace

int run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
    }
    if (args.empty()) return usageError("no command given");
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "build") return build(args);
    if (command == "list") return list(args);
    if (command == "extract") return extract(args);
    if (command == "records") return records(args);
    return usageError("unknown command \"" + command + "\"");
}

}  // namespace tw::tools

int main(int argc, char** argv) {
    try {
        return tw::tools::run(argc, argv);
    } catch (const std::exception& e) {
        // Out of memory or a failed stream: said, not a crash.
        std::cerr << "tarnwell-package: " << e.what() << "\n";
        return 1;
    }
}
