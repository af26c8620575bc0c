// Parts of the platform layer that are the same on every system.
#include "platform/platform.h"
#include "platform/safeguards.h"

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
      code_(code),
      detail_(detail) {}

std::string chineseText(const FileError& error) {
    // The operations the platform layer names, in the player's words.
    struct Operation {
        const char* english;
        const char* chinese;
    };
    static constexpr Operation kOperations[] = {
        {"read status of", "读取文件状态"},
        {"set attributes of", "设置文件属性"},
        {"set permissions of", "设置文件权限"},
        {"set time stamps of", "设置文件时间"},
        {"open", "打开文件"},
        {"measure", "获取文件大小"},
        {"read", "读取文件"},
        {"write", "写入文件"},
        {"flush", "将文件写入磁盘"},
        {"close", "关闭文件"},
        {"replace", "替换文件"},
        {"remove", "删除文件"},
        {"create", "创建文件"},
        {"create a temporary file beside", "在此文件旁创建临时文件"},
        {"create unique file in", "在此目录中创建临时文件"},
        {"create a unique file in", "在此目录中创建临时文件"},
        {"create folder", "创建目录"},
        {"open folder", "打开目录"},
        {"flush folder", "将目录写入磁盘"},
        {"load library", "载入库文件"},
        {"locate", "确定程序位置"},
    };
    std::string operation = error.operation();
    for (const Operation& known : kOperations) {
        if (error.operation() == known.english) operation = known.chinese;
    }
    std::string text = "无法" + operation + "：" + error.path() + "\n";
    text += error.detail().empty() ? systemErrorText(error.code()) : error.detail();
    if (error.code() != 0) text += "（错误代码 " + std::to_string(error.code()) + "）";
    // Windows' cloud-file errors also say what the player can do.
    if (kSeparator == '\\') {
        const std::string cloud = CloudFileReason(error.code(), error.path());
        if (!cloud.empty()) text += "\n" + cloud;
    }
    return text;
}

std::string undecoratedSymbolName(const std::string& decoratedName) {
    // "_X@N" with N all digits -> "X".
    const auto at = decoratedName.rfind('@');
    if (decoratedName.size() < 4 || decoratedName[0] != '_' || at == std::string::npos || at < 2 ||
        at + 1 == decoratedName.size()) {
        return decoratedName;
    }
    for (std::size_t i = at + 1; i < decoratedName.size(); ++i) {
        if (decoratedName[i] < '0' || decoratedName[i] > '9') return decoratedName;
    }
    return decoratedName.substr(1, at - 1);
}

}  // namespace tw::platform
