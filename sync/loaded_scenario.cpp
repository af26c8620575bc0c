#include "sync/loaded_scenario.h"

#include "sync/byte_order.h"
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

std::string LoadedScenario::problem(const std::string& path) const {
    switch (state_) {
        case State::Ready:
            return {};
        case State::CodecFailed:
            if (fault_ == CodecFault::WrongLength) {
                return "压缩库从剧本文件 " + path + " 解码出 " + std::to_string(reported_) +
                       " 字节，而数据块标明的是 " + std::to_string(announced_) + " 字节";
            }
            return "压缩库无法解码剧本文件 " + path + " 的数据块";
        case State::NotUnderstood:
            return "剧本文件 " + path + " 的解码数据在各段结束之前就结束了，无法识别其结构";
    }
    return {};
}

}  // namespace tw::sync
