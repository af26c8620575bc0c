#include "sync/loaded_scenario.h"

#include "bytes/byte_reader.h"
#include "sync/collect_scenario_texts.h"

namespace tw::sync {

LoadedScenario LoadedScenario::load(const LwCodec& codec, std::span<const uint8_t> fileImage,
                                    std::size_t marker) {
    LoadedScenario scenario;
    const auto block = fileImage.subspan(marker);
    scenario.announced_ = loadLe32(block, 4);
    CodecResult result = decodeBlock(codec, block);
    scenario.fault_ = result.fault;
    scenario.reported_ = result.length;
    if (result.fault != CodecFault::None) {
        scenario.state_ = State::CodecFailed;
        return scenario;
    }
    scenario.decoded_ = std::move(result.buffer);
    scenario.state_ = CollectScenarioTexts(scenario.decoded_.bytes(), scenario.names_)
                          ? State::Ready
                          : State::NotUnderstood;
    return scenario;
}

texts::Message LoadedScenario::problem(const std::string& path) const {
    using texts::Message;
    using texts::MessageId;
    switch (state_) {
        case State::Ready:
            return {};
        case State::CodecFailed:
            if (fault_ == CodecFault::WrongLength) {
                return Message(MessageId::ScenarioDecodedLength,
                               {path, Message::number(reported_), Message::number(announced_)});
            }
            return Message(MessageId::ScenarioDecodeFailed, {path});
        case State::NotUnderstood:
            return Message(MessageId::ScenarioStreamEnds, {path});
    }
    return {};
}

}  // namespace tw::sync
