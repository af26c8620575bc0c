// tarnwell-fuzz-seeds OUTDIR: writes seed inputs for every fuzz target into
// OUTDIR/<target>/: small hand-built streams that reach every section form,
// the demo data maker's small scenario and save streams, coded entry
// headers, packages and record texts. fuzz/make-seeds.sh adds the files the
// build and the tools produce.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "backup/backup_session.h"
#include "demo_data.h"
#include "fuzz/fuzz_input.h"
#include "package/entry_header.h"
#include "package/entry_header_encoder.h"
#include "package/package_entry.h"
#include "sync/block_marker.h"
#include "tests/support/worker_messages.h"
#include "tests/sync/stream_builder.h"
#include "workers/worker_protocol.h"

using namespace tw;
namespace fs = std::filesystem;

namespace {

fs::path outRoot;

void write(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path folder = outRoot / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (folder / name).string());
}

// A save stream and a scenario stream with the same sections, small.
struct StreamPair {
    std::vector<uint8_t> scenario;
    std::vector<uint8_t> save;
};

StreamPair everyForm(std::size_t extra) {
    testing::StreamBuilder sc, sv;
    sc.scenarioHeader(5);
    sv.saveAnchor(9);
    for (testing::StreamBuilder* b : {&sc, &sv}) {
        const bool scenario = b == &sc;
        const std::size_t more = scenario ? extra : 0;
        b->dword(0).dword(1);
        for (uint32_t type : {2u, 3u, 4u, 5u, 6u, 8u, 9u, 10u, 12u, 13u, 14u}) {
            b->countedDefault(type, type == 14 ? 1 : 2, more, scenario ? 'n' : 'o');
        }
        b->dword(7).dword(1).fill(88).dword(11).dword(2).fill(44);
        b->countedDefault(6, 1, more, scenario ? 'n' : 'o');
        if (scenario) {
            b->section15Scenario(6);
        } else {
            b->section15Save(5);
        }
        b->section16(3, {1, 2, 3, 4, 5, 6});
        b->countedDefault(17, 2, more, scenario ? 'n' : 'o');
        b->end();
    }
    return {sc.bytes, sv.bytes};
}

std::vector<uint8_t> withPrefix(uint8_t scenarioNumber, const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> part(0x110, 0x20);
    part[0x105] = scenarioNumber;
    part.insert(part.end(), stream.begin(), stream.end());
    return part;
}

std::vector<uint8_t> flagged(uint8_t flags, const std::vector<uint8_t>& joined) {
    std::vector<uint8_t> input{flags};
    input.insert(input.end(), joined.begin(), joined.end());
    return input;
}

std::vector<uint8_t> bytesOf(const std::u16string& text) {
    std::vector<uint8_t> b;
    for (char16_t u : text) {
        b.push_back(static_cast<uint8_t>(u));
        b.push_back(static_cast<uint8_t>(u >> 8));
    }
    return b;
}

// One package entry: its coded header and its stored data.
void appendEntry(std::vector<uint8_t>& package, const std::u16string& name,
                 const std::vector<uint8_t>& content, uint32_t method,
                 package::HeaderEnding ending) {
    package::PackageEntry entry;
    entry.leadingWords = {0x1234, 0x5678, 0, 0};
    entry.name = name;
    entry.method = method;
    entry.size = static_cast<uint32_t>(content.size());
    std::vector<uint8_t> stored = content;
    if (method == package::kMethodZlib) {
        uLongf length = compressBound(static_cast<uLong>(content.size()));
        stored.resize(length);
        compress(stored.data(), &length, content.data(), static_cast<uLong>(content.size()));
        stored.resize(length);
        entry.key = 0x9E3779B9;
        for (int i = 0; i < 4; ++i) stored[i] ^= static_cast<uint8_t>(entry.key >> (8 * i));
    }
    entry.storedSize = static_cast<uint32_t>(stored.size());
    const auto header = package::makeEntryHeader(entry);
    const auto code = package::encodeEntryHeader(*header, ending);
    package.insert(package.end(), code->begin(), code->end());
    package.insert(package.end(), stored.begin(), stored.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarnwell-fuzz-seeds OUTDIR\n");
        return 2;
    }
    outRoot = argv[1];
    try {
        // Hand-built streams: every section form, texts shorter and longer
        // than the save's.
        for (std::size_t extra : {0u, 3u, 40u}) {
            const StreamPair pair = everyForm(extra);
            const std::string tag = "every-form-" + std::to_string(extra);
            write("scenario_walk", tag, pair.scenario);
            write("save_rewrite", tag, fuzz::joinParts(pair.scenario, pair.save));
            write("synchronise_save", tag,
                  flagged(3, fuzz::joinParts(withPrefix(1, pair.save), pair.scenario)));
            write("stream_scan", tag + "-scenario", pair.scenario);
            write("stream_scan", tag + "-save", pair.save);
        }
        {
            testing::StreamBuilder empty;
            empty.scenarioHeader(0).end();
            write("scenario_walk", "empty", empty.bytes);
        }

        // The demo data maker's small streams and files.
        for (int number : {3, 7}) {
            const demo::ScenarioGenerator generator(number, demo::Scale::Small, 14);
            const auto save = generator.saveStream(false, 100u + number, nullptr, nullptr);
            const std::string tag = "demo-" + std::to_string(number);
            write("scenario_walk", tag, generator.stream());
            write("save_rewrite", tag, fuzz::joinParts(generator.stream(), save));
            write("synchronise_save", tag,
                  flagged(3, fuzz::joinParts(withPrefix(static_cast<uint8_t>(number), save),
                                             generator.stream())));
            const auto saveFile = generator.saveFile(save, 200u + number);
            const auto scenarioFile = generator.scenarioFile();
            write("synchronise_save", tag + "-files",
                  flagged(0, fuzz::joinParts(saveFile, scenarioFile)));
            write("block_marker", tag + "-save", saveFile);
            write("block_marker", tag + "-scenario", scenarioFile);
        }
        // Marker at the edges of the searched range.
        for (std::size_t length : {4u, 255u, 256u, 257u, 300u}) {
            for (std::size_t at : {std::size_t{0}, length > 256 ? length - 256 : 1}) {
                std::vector<uint8_t> file(length, 0x4C);
                if (at + 4 <= length) {
                    file[at] = 0x4C, file[at + 1] = 0x57, file[at + 2] = 0x43, file[at + 3] = 0x1A;
                }
                write("block_marker", "edge-" + std::to_string(length) + "-" + std::to_string(at),
                      file);
            }
        }

        // Entry headers: a realistic one and one with long names, both endings.
        for (const auto ending :
             {package::HeaderEnding::EndToken, package::HeaderEnding::FullSize}) {
            package::PackageEntry entry;
            entry.leadingWords = {0xCAFE, 0xBEEF, 0, 0};
            entry.storedSize = 300, entry.size = 1200, entry.method = 1, entry.key = 77;
            entry.name = u"dlluse.txt";
            const std::string end = ending == package::HeaderEnding::EndToken ? "end" : "full";
            write("entry_header", "dlluse-" + end,
                  *package::encodeEntryHeader(*package::makeEntryHeader(entry), ending));
            entry.name = std::u16string(200, u'n');
            entry.folder = u"pictures\\";
            write("entry_header", "long-" + end,
                  *package::encodeEntryHeader(*package::makeEntryHeader(entry), ending));
        }

        // Record texts and packages holding them.
        const std::vector<uint8_t> records = bytesOf(
            u"\xFEFF\x2741\x262F"
            u"1\x262F"
            u"codec\x262F\r\n\x2741\x3294note a\x3294note b\x3294\r\n\x2741\x32A3\r\n"
            u"liblwcodec.so\r\n\x2741\x32A5\r\ninfo line 1\r\ninfo line 2\r\n\x2741\x329F\r\n"
            u"c\r\n\x2741\x3295trailer\x2741\r\n"
            u"\x2741\x262F"
            u"2\x262F\x262F\x2741\x3294\x3294\x3294\x2741\x32A3\r\n\r\n\x2741\x32A5\r\n\r\n"
            u"\x2741\x329F\r\n\r\n\x2741\x3295\x2741\r\n");
        write("config_records", "two-records", records);
        std::vector<uint8_t> package;
        appendEntry(package, u"aa.jpg", std::vector<uint8_t>(64, 0xD8), 1,
                    package::HeaderEnding::FullSize);
        appendEntry(package, u"dlluse.txt", records, 1, package::HeaderEnding::EndToken);
        appendEntry(package, u"DLLUSE.TXT", records, 0, package::HeaderEnding::EndToken);
        write("package_archive", "three-entries", package);

        // Worker messages: a request, and a reply of each status; each also
        // as a whole frame.
        const std::vector<uint8_t> save(0x300, 0x11), scenario(0x280, 0x22);
        const auto seedMessage = [](const std::string& name, const sync::OutgoingMessage& m) {
            const std::vector<uint8_t> payload = tw::testing::flatten(m);
            write("worker_messages", name, payload);
            std::vector<uint8_t> frame;
            for (int i = 0; i < 8; ++i)
                frame.push_back(static_cast<uint8_t>(uint64_t{payload.size()} >> (8 * i)));
            frame.insert(frame.end(), payload.begin(), payload.end());
            write("worker_messages", name + "-frame", frame);
        };
        seedMessage("request",
                    sync::EncodeRequest({"saves/SAVEDATA_000.n14", "game/SCENARIO/sceda03.n14",
                                         save, scenario, true}));
        for (const sync::SaveStatus status :
             {sync::SaveStatus::Synchronised, sync::SaveStatus::Unchanged,
              sync::SaveStatus::Skipped, sync::SaveStatus::Failed}) {
            sync::ComputedSave reply;
            reply.result.path = "saves/SAVEDATA_000.n14";
            reply.result.status = status;
            reply.result.texts = {920, 17, 1, 0, 2, 3};
            reply.result.scenarioPath = "game/SCENARIO/sceda03.n14";
            if (status == sync::SaveStatus::Failed) {
                reply.result.reason =
                    texts::Message(texts::MessageId::SaveDecodeFailed, {reply.result.path});
            }
            if (status == sync::SaveStatus::Synchronised) {
                reply.newBlock = save;
                // The digests a run with backups asks for.
                reply.digests = sync::SaveDigests{};
                reply.digests->old.fill(0xA5);
                reply.digests->written.fill(0x5A);
            }
            seedMessage(std::string("reply-") + sync::toString(status), sync::EncodeReply(reply));
        }
        // A save whose block announces more decoded bytes than any is
        // allowed (the reply it may get stays bounded all the same), the
        // refusal that names it, and a reason claiming far more arguments
        // than its bytes hold.
        std::vector<uint8_t> claimsTooMuch(0x300, 0x11);
        std::copy(std::begin(sync::kBlockMarker), std::end(sync::kBlockMarker),
                  claimsTooMuch.begin() + 0x108);
        for (int i = 0; i < 4; ++i) claimsTooMuch[0x10C + i] = 0xFF;
        seedMessage("request-decoded-length-past-bound",
                    sync::EncodeRequest({"saves/SAVEDATA_000.n14", "game/SCENARIO/sceda03.n14",
                                         claimsTooMuch, scenario}));
        sync::ComputedSave refused;
        refused.result.path = "saves/SAVEDATA_000.n14";
        refused.result.status = sync::SaveStatus::Skipped;
        refused.result.scenarioPath = "game/SCENARIO/sceda03.n14";
        refused.result.reason =
            texts::Message(texts::MessageId::SaveDecodedTooLarge,
                           {refused.result.path, "4294967295",
                            texts::Message::number(sync::kLargestDecodedLength)});
        seedMessage("reply-decoded-length-past-bound", sync::EncodeReply(refused));
        sync::OutgoingMessage manyArguments;
        manyArguments.putU32(0x50525754);  // a reply
        manyArguments.putU8(static_cast<uint8_t>(sync::SaveStatus::Failed));
        for (int i = 0; i < 6; ++i) manyArguments.putU32(0);
        manyArguments.putText("saves/SAVEDATA_000.n14");
        manyArguments.putU32(static_cast<uint32_t>(texts::MessageId::SaveDecodeFailed));
        manyArguments.putText("");
        manyArguments.putU32(0x00FFFFFF);  // arguments claimed, none sent
        manyArguments.putText("");
        manyArguments.putBorrowed({});
        seedMessage("reply-argument-count-past-its-bytes", manyArguments);

        // Manifests as a run writes them: a backup set of one save, then of
        // two (an odd name and a read-only save among them).
        const fs::path saves = outRoot / ".manifest-saves";
        fs::remove_all(saves);
        fs::create_directories(saves);
        const std::vector<std::pair<std::string, uint32_t>> kept = {
            {"SAVEDATA_000.n14", 0}, {"存档 #2.N14", platform::kAttrReadOnly}};
        backup::BackupSession session(saves.string());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const std::vector<uint8_t> old(0x140, 0x5A), written(0x150, 0xA5);
            const std::span<const uint8_t> parts[] = {written};
            platform::FileStatus status;
            status.attributes = kept[i].second;
            status.times = {1700000000, 1700000100, 1700000200};
            session.keep({(saves / kept[i].first).string(), old, status, parts,
                          "/game/SCENARIO/sceda03.n14"});
            std::ifstream in(fs::path(session.setPath()) / backup::kManifestName, std::ios::binary);
            write("manifest", "run-" + std::to_string(i + 1),
                  std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
        }
        fs::remove_all(saves);
        // A manifest nesting just past the deepest one may (fuzz/seeds keeps
        // one nesting 120,000 deep).
        const std::size_t depth = backup::kDeepestManifest;
        const std::string deep =
            "{\"format\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
        write("manifest", "format-nested-past-the-limit",
              std::vector<uint8_t>(deep.begin(), deep.end()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarnwell-fuzz-seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
