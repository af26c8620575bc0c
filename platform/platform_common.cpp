// Parts of the platform layer that are the same on every system.
#include "platform/platform.h"

namespace tw::platform {

namespace {
std::string describe(const std::string& operation, const std::string& path, int code,
                     const std::string& detail) {
    std::string text = operation + " " + path + ": ";
    text += detail.empty() ? systemErrorText(code) : detail;
    if (code != 0) text += " (error " + std::to_string(code) + ")";
    return text;
}
}  // namespace

FileError::FileError(std::string operation, std::string path, int code)
    : FileError(std::move(operation), std::move(path), code, std::string()) {}

FileError::FileError(std::string operation, std::string path, int code, const std::string& detail)
    : std::runtime_error(describe(operation, path, code, detail)),
      operation_(std::move(operation)),
      path_(std::move(path)),
      code_(code) {}

std::string undecoratedSymbolName(const std::string& decoratedName) {
    // "_X@N" with N all digits -> "X".
    const auto at = decoratedName.rfind('@');
    if (decoratedName.size() < 4 || decoratedName[0] != '_' || at == std::string::npos ||
        at < 2 || at + 1 == decoratedName.size()) {
        return decoratedName;
    }
    for (std::size_t i = at + 1; i < decoratedName.size(); ++i) {
        if (decoratedName[i] < '0' || decoratedName[i] > '9') return decoratedName;
    }
    return decoratedName.substr(1, at - 1);
}

}  // namespace tw::platform
