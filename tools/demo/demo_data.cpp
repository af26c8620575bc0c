// Generates demo game folders: scenario files and saves in the container and
// stream layouts the synchronisation reads, at a realistic size.
#include "demo_data.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "bytes/byte_reader.h"
#include "linked_lwcodec.h"
#include "sync/lw_codec.h"

namespace tw::demo {

namespace {

// Save streams carry this value directly ahead of their first section. It is a uint32_t written
// low byte first, so the bytes in the stream are 20 14 CA 00.
constexpr uint32_t kSaveAnchor = 0x00CA1420;
constexpr uint32_t kEndMarker = 0x056E056D;  // 6D 05 6E 05
constexpr uint8_t kBlockMarker[4] = {0x4C, 0x57, 0x43, 0x1A};

// Text-carrying section types: entry size and text offsets.
struct TextType {
    // An entry is a fixed-size record of entrySize bytes. offsets must be in ascending order,
    // because textArea takes the distance to the next offset as a field's room.
    uint32_t type;
    uint32_t entrySize;
    std::vector<uint32_t> offsets;
};

const std::vector<TextType>& textTypes() {
    static const std::vector<TextType> types = {
        {2, 119, {0, 30}},
        {3, 78, {0, 34}},
        {4, 59, {0, 13}},
        {5, 329, {0, 38, 73, 143, 178}},
        {6, 21, {0}},
        {8, 9, {0}},
        {9, 42, {0}},
        {10, 53, {0}},
        {12, 210, {0, 42, 83}},
        {13, 59, {0}},
        {14, 573, {0, 37, 78, 119, 160, 201, 242, 283, 324, 365, 406, 447, 488}},
        {17, 234, {0, 13, 34, 115}},
    };
    return types;
}

// Returns null for a type without text fields. Among the counted sections that planFor lists,
// those are 7 and 11, and the callers then pick the entry size themselves.
const TextType* findTextType(uint32_t type) {
    for (const TextType& t : textTypes()) {
        if (t.type == type) return &t;
    }
    return nullptr;
}

// Bytes of field j's text area: its room, less eight bytes of other entry data
// kept at the end of a long last room.
uint32_t textArea(const TextType& t, std::size_t j, bool* hasTail) {
    // The last field runs to the end of the entry. In type 5 the field at 143 has 178 - 143 = 35
    // bytes, while the last one has 329 - 178 = 151, so it counts as long and its text area is
    // 143.
    const uint32_t end = j + 1 < t.offsets.size() ? t.offsets[j + 1] : t.entrySize;
    const uint32_t room = end - t.offsets[j];
    *hasTail = j + 1 == t.offsets.size() && room >= 40;
    return *hasTail ? room - 8 : room;
}

// Every generated byte depends on the order of draws, so an added, dropped or moved call changes
// all the data drawn after it from the same object. The mt19937 sequence is fixed by the C++
// standard, and plain modulo keeps the results equal across standard libraries, which the
// distributions of <random> do not promise.
class Random {
  public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    uint32_t next() { return static_cast<uint32_t>(engine_()); }
    uint32_t below(uint32_t n) { return n == 0 ? 0 : next() % n; }
    // Both ends are included. When hi is not above lo the result is lo and nothing is drawn.
    uint32_t between(uint32_t lo, uint32_t hi) { return hi <= lo ? lo : lo + below(hi - lo + 1); }
    void fill(uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(next() >> 24);
    }
    std::vector<uint8_t> bytes(std::size_t n) {
        std::vector<uint8_t> v(n);
        fill(v.data(), n);
        return v;
    }

  private:
    std::mt19937 engine_;
};

void putLe32(std::vector<uint8_t>& out, uint32_t v) { appendLe(out, v, 4); }

// Breaks every occurrence of a four-byte value in `bytes` by changing its first
// byte to one that cannot start or continue an occurrence of it.
void breakOccurrences(std::vector<uint8_t>& bytes, uint32_t value, uint8_t replacement) {
    // One forward pass is enough: the replacement is a byte that the value does not contain, so a
    // change at i cannot complete another occurrence that began up to three bytes earlier.
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (loadLe32(bytes, i) == value) bytes[i] = replacement;
    }
}

void breakBlockMarkers(std::vector<uint8_t>& bytes) {
    breakOccurrences(bytes, loadLe32(kBlockMarker, 0), 0x00);
}

// A text of realistic length for its area: two-byte Chinese characters in a
// GBK-like encoding, now and then a romanised name.
std::vector<uint8_t> makeText(Random& rng, uint32_t area) {
    // One byte is held back so that a zero always follows the text inside its area. The area must
    // be at least 1, or the subtraction wraps; the smallest in the table is 9.
    const uint32_t maxBytes = area - 1;
    // lo and hi steer the length: characters in the two-byte branch, bytes in the romanised one,
    // where the upper end is doubled. An area of 143 draws 5 to 50 characters, or 8 to 100 bytes.
    uint32_t lo = 2, hi = 6;
    if (area > 22) hi = 12;
    if (area > 60) lo = 8, hi = 50;
    std::vector<uint8_t> text;
    if (rng.below(8) == 0) {
        const uint32_t n = std::min(maxBytes, rng.between(lo, hi * 2));
        for (uint32_t i = 0; i < n; ++i) {
            text.push_back(i % 7 == 6 ? ' ' : static_cast<uint8_t>('a' + rng.below(26)));
        }
        // Position 0 is never one of the spaces, which fall on positions 6, 13 and so on, so the
        // arithmetic here starts from a lower-case letter.
        if (!text.empty()) text[0] = static_cast<uint8_t>(text[0] - 'a' + 'A');
        return text;
    }
    // The cap is in whole characters, so a pair is never cut in half. An area of 9 leaves 8 bytes
    // and therefore at most 4 characters.
    const uint32_t chars = std::min(maxBytes / 2, rng.between(lo / 2 + 1, hi));
    for (uint32_t i = 0; i < chars; ++i) {
        // Lead bytes run from 0xB0 to 0xF7 and trail bytes from 0xA1 to 0xFE. Neither can be zero,
        // so a text holds no early terminator.
        text.push_back(static_cast<uint8_t>(0xB0 + rng.below(0x48)));
        text.push_back(static_cast<uint8_t>(0xA1 + rng.below(0x5E)));
    }
    return text;
}

// The text must fit in the area; makeText returns at most area - 1 bytes. Clearing the whole area
// first removes the random filler behind the text, while the eight tail bytes that textArea leaves
// out keep theirs.
void writeField(uint8_t* field, uint32_t area, const std::vector<uint8_t>& text) {
    std::memset(field, 0, area);
    std::memcpy(field, text.data(), text.size());
}

struct Plan {
    std::vector<std::pair<uint32_t, uint32_t>> counted;  // type, count, in stream order
    uint32_t type15Bytes;
    uint32_t type16Count;
    // A wanted size in bytes; type16Body rounds it down to a multiple of its count.
    uint32_t type16Tail;
};

Plan planFor(Scale scale) {
    // Several types occur in two sections, as in the game's data.
    std::vector<std::pair<uint32_t, uint32_t>> full = {
        {0, 0},   {1, 0},     {2, 600},  {3, 400},  {4, 300},   {5, 800},
        {6, 500}, {7, 1000},  {2, 150},  {8, 400},  {9, 300},   {10, 300},
        {6, 300}, {11, 2000}, {12, 600}, {13, 300}, {14, 2500}, {12, 120},
    };
    if (scale == Scale::Full) return Plan{full, 600 * 1024, 120, 300 * 1024};
    // Small divides the counts by 50 but keeps at least two entries: 600 becomes 12 and 120
    // becomes 2. A count of zero stays zero.
    for (auto& [type, count] : full) count = count == 0 ? 0 : std::max<uint32_t>(2, count / 50);
    return Plan{full, 4 * 1024, 7, 3 * 1024};
}

std::vector<uint8_t> type15Body(Random& rng, uint32_t size, bool saveForm) {
    // At least four unread bytes, filler, then the end marker; in a scenario
    // the marker lies an even distance after the first four bytes.
    std::vector<uint8_t> body = rng.bytes(4 + (size & ~1u));
    // This has to come before the real marker is appended, or it would break that one too.
    // Afterwards the first marker in the body is the one that ends it.
    breakOccurrences(body, kEndMarker, 0x6C);
    putLe32(body, kEndMarker);
    // The extra byte makes the save form odd in length, so the section after it starts one byte
    // later than it would in the scenario form.
    if (saveForm) body.push_back(0xFF);
    return body;
}

// The count must not be zero, since the tail length is divided by it. For 7 entries and 3072 tail
// bytes the tail has 438 steps, 3066 bytes, and one more step lands exactly on the type number of
// the next section.
std::vector<uint8_t> type16Body(Random& rng, uint32_t count, uint32_t tailBytes) {
    std::vector<uint8_t> body;
    putLe32(body, count);
    std::vector<uint8_t> entries = rng.bytes(std::size_t{count} * 78);
    body.insert(body.end(), entries.begin(), entries.end());
    // The tail is stepped over in steps of `count` bytes; none of those steps
    // may look like the start of section 17.
    std::vector<uint8_t> tail = rng.bytes(std::size_t{tailBytes / count} * count);
    for (std::size_t i = 0; i + 4 <= tail.size(); i += count) {
        // Changing the low byte from 0x11 to 0x12 turns the value 17 into 18.
        if (loadLe32(tail, i) == 17) tail[i] = 0x12;
    }
    body.insert(body.end(), tail.begin(), tail.end());
    return body;
}

}  // namespace

// Throws when the codec reports an error or hands back no buffer. The length is passed as 32 bits,
// so the input must be smaller than 4 GiB.
std::vector<uint8_t> EncodeBlock(const std::vector<uint8_t>& decoded) {
    void* out = nullptr;
    uint32_t outLen = 0;
    if (LW_MemoryEncode(decoded.data(), static_cast<uint32_t>(decoded.size()), &out, &outLen, 0,
                        0) != 0 ||
        out == nullptr) {
        throw std::runtime_error("the codec could not encode the demo data");
    }
    const auto* p = static_cast<const uint8_t*>(out);
    // The bytes are copied while the codec's buffer is still alive; it goes back through LW_Free,
    // not through delete or free.
    std::vector<uint8_t> block(p, p + outLen);
    LW_Free(out);
    return block;
}

ScenarioGenerator::ScenarioGenerator(int number, Scale scale, uint32_t seed)
    : number_(number), scale_(scale) {
    // Mixing in the number gives scenarios of one seed different data: seed 1 starts the generator
    // at 7922 for scenario 3 and at 7926 for scenario 7. The unsigned arithmetic may wrap without
    // harm.
    Random rng(seed * 7919u + static_cast<uint32_t>(number));
    const Plan plan = planFor(scale);
    std::vector<std::pair<uint32_t, uint32_t>> order = plan.counted;
    order.emplace_back(15, 0);
    order.emplace_back(16, plan.type16Count);
    order.emplace_back(17, scale == Scale::Full ? 200u : 12u);

    for (const auto& [type, count] : order) {
        Section section{type, count, {}};
        // The body grows by 256 bytes per scenario number, so scenario 3 at Small asks for 4096 +
        // 768 = 4864 bytes. The section's count of 0 is not written to the stream.
        if (type == 15) {
            section.body =
                type15Body(rng, plan.type15Bytes + 256u * static_cast<uint32_t>(number), false);
        } else if (type == 16) {
            section.body = type16Body(rng, count, plan.type16Tail);
        } else if (type >= 2) {
            // Types 0 and 1 reach none of the branches. Their body stays empty, and the stream
            // holds just their type number.
            putLe32(section.body, count);
            const TextType* tt = findTextType(type);
            const uint32_t size = tt ? tt->entrySize : (type == 7 ? 88u : 22u);
            // Entries start as pure noise and the texts are written over it, so everything outside
            // the text areas remains random.
            std::vector<uint8_t> entries = rng.bytes(std::size_t{count} * size);
            if (tt) {
                for (uint32_t e = 0; e < count; ++e) {
                    for (std::size_t j = 0; j < tt->offsets.size(); ++j) {
                        bool tail = false;
                        const uint32_t area = textArea(*tt, j, &tail);
                        std::vector<uint8_t> text = makeText(rng, area);
                        writeField(&entries[std::size_t{e} * size + tt->offsets[j]], area, text);
                        // The text is moved only after writeField has read it. A second section of
                        // the same type appends to the same list: type 6 at Full collects 500
                        // texts and then 300 more.
                        texts_.byType[type].push_back(std::move(text));
                    }
                }
            }
            section.body.insert(section.body.end(), entries.begin(), entries.end());
        }
        sections_.push_back(std::move(section));
    }

    // 12 unread bytes, the header text in UTF-16LE with its zero unit, 10
    // unread bytes, then the sections.
    stream_ = rng.bytes(12);
    // The number takes two decimal digits, so it must lie between 0 and 99; 7 is written as 07.
    const uint16_t header[] = {0x4FE1,
                               0x957F,
                               0x4E4B,
                               0x91CE,
                               0x671B,
                               '1',
                               '4',
                               ' ',
                               0x5267,
                               0x672C,
                               static_cast<uint16_t>('0' + number / 10),
                               static_cast<uint16_t>('0' + number % 10),
                               0};
    for (uint16_t unit : header) {
        stream_.push_back(static_cast<uint8_t>(unit));
        stream_.push_back(static_cast<uint8_t>(unit >> 8));
    }
    std::vector<uint8_t> gap = rng.bytes(10);
    stream_.insert(stream_.end(), gap.begin(), gap.end());
    for (const Section& s : sections_) {
        putLe32(stream_, s.type);
        stream_.insert(stream_.end(), s.body.begin(), s.body.end());
    }
    // This value stands where the next section's type number would be and closes the list.
    putLe32(stream_, 0xFFFFFFFF);
    std::vector<uint8_t> trailer = rng.bytes(16);
    stream_.insert(stream_.end(), trailer.begin(), trailer.end());
}

std::vector<uint8_t> ScenarioGenerator::scenarioFile() const {
    // The prefix depends on the scenario number alone, and a fresh generator on each call makes
    // repeated calls return the same bytes.
    Random rng(static_cast<uint32_t>(number_) * 31u + 5u);
    std::vector<uint8_t> file = rng.bytes(0x40);
    // With the prefix cleared, the first block marker in the file is the one that opens the
    // encoded block.
    breakBlockMarkers(file);
    std::vector<uint8_t> block = EncodeBlock(stream_);
    file.insert(file.end(), block.begin(), block.end());
    return file;
}

// Walks the scenario's sections in their order with the same types and counts, but draws new
// filler, so only the texts tie the save to its scenario.
std::vector<uint8_t> ScenarioGenerator::saveStream(bool upToDate, uint32_t seed,
                                                   uint32_t* changedFields,
                                                   uint32_t* textFields) const {
    Random rng(seed);
    const Plan plan = planFor(scale_);
    uint32_t changed = 0, fields = 0;

    std::vector<uint8_t> stream = rng.bytes(96);
    // The anchor is appended after this pass, so its first occurrence in the stream is the one
    // before the sections.
    breakOccurrences(stream, kSaveAnchor, 0x21);
    putLe32(stream, kSaveAnchor);
    for (const Section& s : sections_) {
        putLe32(stream, s.type);
        if (s.type == 15) {
            // The length is drawn separately from the scenario's: at Small it is 2048 to 6143
            // bytes before rounding to even, so later sections sit at other offsets than in the
            // scenario stream.
            std::vector<uint8_t> body =
                type15Body(rng, plan.type15Bytes / 2 + rng.below(4096), true);
            stream.insert(stream.end(), body.begin(), body.end());
            continue;
        }
        if (s.type == 16) {
            std::vector<uint8_t> body =
                type16Body(rng, s.count, plan.type16Tail / 2 + rng.below(4096));
            stream.insert(stream.end(), body.begin(), body.end());
            continue;
        }
        if (s.type < 2) continue;
        putLe32(stream, s.count);
        const TextType* tt = findTextType(s.type);
        const uint32_t size = tt ? tt->entrySize : (s.type == 7 ? 88u : 22u);
        std::vector<uint8_t> entries = rng.bytes(std::size_t{s.count} * size);
        if (tt) {
            // Each section of a type takes its texts from the start of the
            // type's list: that is what the rewrite writes.
            const auto& list = texts_.byType[s.type];
            const std::size_t m = tt->offsets.size();
            for (uint32_t e = 0; e < s.count; ++e) {
                for (std::size_t j = 0; j < m; ++j) {
                    bool tail = false;
                    const uint32_t area = textArea(*tt, j, &tail);
                    // Texts are stored entry by entry. Type 5 has five fields, so field 3 of entry
                    // 2 is at 2 * 5 + 3 = 13. The index stays in range because the list holds the
                    // texts of all the type's sections.
                    const std::vector<uint8_t>& current = list[e * m + j];
                    std::vector<uint8_t> text = current;
                    // About 85 of 100 texts are replaced. An up-to-date save skips the draw
                    // altogether.
                    if (!upToDate && rng.below(100) < 85) {
                        // Redraws until the text really differs, which keeps the count of changed
                        // fields exact.
                        do text = makeText(rng, area);
                        while (text == current);
                        ++changed;
                    }
                    ++fields;
                    writeField(&entries[std::size_t{e} * size + tt->offsets[j]], area, text);
                }
            }
        }
        stream.insert(stream.end(), entries.begin(), entries.end());
    }
    putLe32(stream, 0xFFFFFFFF);
    std::vector<uint8_t> trailer = rng.bytes(32);
    stream.insert(stream.end(), trailer.begin(), trailer.end());
    // Either pointer may be null when the caller does not need that count.
    if (changedFields) *changedFields = changed;
    if (textFields) *textFields = fields;
    return stream;
}

std::vector<uint8_t> ScenarioGenerator::saveFile(const std::vector<uint8_t>& saveStream,
                                                 uint32_t seed) const {
    // WriteDemo passes the seed it also gave to saveStream; the XOR keeps the prefix from
    // repeating the bytes with which that stream begins.
    Random rng(seed ^ 0x5A5A5A5Au);
    std::vector<uint8_t> file = rng.bytes(0x200);
    breakBlockMarkers(file);
    // Set after the filler and the marker clearing, so neither can overwrite it. The number is
    // stored in a single byte.
    file[0x105] = static_cast<uint8_t>(number_);
    std::vector<uint8_t> block = EncodeBlock(saveStream);
    file.insert(file.end(), block.begin(), block.end());
    return file;
}

std::vector<uint8_t> SaveFileWithoutMarker(int scenarioNumber, uint32_t seed) {
    Random rng(seed);
    std::vector<uint8_t> file = rng.bytes(0x200 + 16 * 1024);
    // The whole file is cleared here, not just a prefix, as no block follows.
    breakBlockMarkers(file);
    file[0x105] = static_cast<uint8_t>(scenarioNumber);
    return file;
}

namespace {

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // Matters when the same folder is filled again: a save left read-only could not be opened for
    // truncation, whereas POSIX allows deleting it if the folder is writable. A missing file is no
    // error here.
    std::filesystem::remove(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so the check below also catches a write that fails only
    // at that point.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

DemoSummary WriteDemo(const std::string& outDirectory, Scale scale, uint32_t seed) {
    namespace fs = std::filesystem;
    const fs::path root(outDirectory);
    const fs::path game = root / "game";
    const fs::path saves = root / "saves";
    fs::create_directories(game / "SCENARIO");
    fs::create_directories(saves / "old.n14");

    DemoSummary summary;
    summary.gameDirectory = game.string();
    summary.saveDirectory = saves.string();

    const std::string placeholder = "Placeholder for the game's executable (demo data).\n";
    writeFile(game / "NOBU14.exe", std::vector<uint8_t>(placeholder.begin(), placeholder.end()));

    std::vector<ScenarioGenerator> scenarios;
    // The order matters: Planned refers to these scenarios by index, so 0 is scenario 3, 1 is
    // scenario 7 and 2 is scenario 12.
    for (int number : {3, 7, 12}) {
        scenarios.emplace_back(number, scale, seed);
        char name[32];
        (void)std::snprintf(name, sizeof name, "sceda%02d.n14", number);
        writeFile(game / "SCENARIO" / name, scenarios.back().scenarioFile());
        summary.scenarios.push_back(number);
        summary.scenarioStreamSizes.push_back(scenarios.back().stream().size());
    }

    struct Planned {
        const char* name;
        std::size_t scenario;  // index into scenarios
        bool upToDate;
        bool readOnly;
    };
    const Planned planned[] = {
        {"SAVEDATA_000.n14", 0, false, false}, {"SAVEDATA_001.n14", 1, false, false},
        {"SAVEDATA_002.n14", 2, false, false}, {"SAVEDATA_003.n14", 0, true, false},
        {"SAVEDATA_004.n14", 2, true, false},  {"SAVEDATA_006.n14", 1, false, true},
        {"AUTOSAVE.N14", 2, false, false},
    };
    // Each save takes the next seed, so inserting an entry in the list changes the saves after it.
    // Seed 1 gives 104746 here, and the first save uses 104747.
    uint32_t saveSeed = seed * 104729u + 17u;
    std::vector<uint8_t> firstSave;
    for (const Planned& p : planned) {
        // The reference stays valid because no scenario is added once this loop has begun.
        const ScenarioGenerator& sc = scenarios[p.scenario];
        DemoSave save{p.name, sc.number(), p.upToDate ? "up to date" : "old texts",
                      0,      0,           p.readOnly};
        if (p.readOnly) save.kind += ", read-only";
        std::vector<uint8_t> stream =
            sc.saveStream(p.upToDate, ++saveSeed, &save.changedFields, &save.textFields);
        std::vector<uint8_t> file = sc.saveFile(stream, saveSeed);
        if (firstSave.empty()) firstSave = file;
        writeFile(saves / p.name, file);
        // Write permission is taken away only after the file has been written.
        if (p.readOnly) {
            fs::permissions(
                saves / p.name,
                fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove);
        }
        // Added after saveStream has filled in the two field counts.
        summary.saves.push_back(save);
    }
    // Fills the number left out of the list above. It has no stream, so its summary entry shows
    // zero text fields.
    writeFile(saves / "SAVEDATA_005.n14", SaveFileWithoutMarker(7, ++saveSeed));
    summary.saves.push_back(DemoSave{"SAVEDATA_005.n14", 7, "no block marker", 0, 0, false});

    // A folder whose name matches the pattern, holding an older copy of a save,
    // and a file that does not: the run leaves both alone.
    writeFile(saves / "old.n14" / "SAVEDATA_000.n14", firstSave);
    const std::string notes = "Demo save folder.\n";
    writeFile(saves / "notes.txt", std::vector<uint8_t>(notes.begin(), notes.end()));
    // The summary lists eight saves: the seven planned ones and the one without a marker. The copy
    // in old.n14 and the notes are not entered.
    return summary;
}

}  // namespace tw::demo
