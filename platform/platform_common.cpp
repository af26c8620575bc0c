// Parts of the platform layer that are the same on every system.
#include "platform/platform.h"
#include "platform/safeguards.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace tw::platform {

namespace {
struct OperationNames {
    FileOperation operation;
    const char* english;
    const char* chinese;
};

// In the order of the enumeration; names() checks that each row sits at its
// own value.
constexpr OperationNames kOperationNames[] = {
    {FileOperation::ReadStatus, "read status of", "读取文件状态"},
    {FileOperation::SetAttributes, "set attributes of", "设置文件属性"},
    {FileOperation::SetPermissions, "set permissions of", "设置文件权限"},
    {FileOperation::SetTimes, "set time stamps of", "设置文件时间"},
    {FileOperation::Open, "open", "打开文件"},
    {FileOperation::Measure, "measure", "获取文件大小"},
    {FileOperation::Read, "read", "读取文件"},
    {FileOperation::Write, "write", "写入文件"},
    {FileOperation::Flush, "flush", "将文件写入磁盘"},
    {FileOperation::Close, "close", "关闭文件"},
    {FileOperation::Replace, "replace", "替换文件"},
    {FileOperation::Remove, "remove", "删除文件"},
    {FileOperation::Create, "create", "创建文件"},
    {FileOperation::CreateTemporaryBeside, "create a temporary file beside",
     "在此文件旁创建临时文件"},
    {FileOperation::CreateUniqueIn, "create a unique file in", "在此目录中创建临时文件"},
    {FileOperation::CreateFolder, "create folder", "创建目录"},
    {FileOperation::OpenFolder, "open folder", "打开目录"},
    {FileOperation::FlushFolder, "flush folder", "将目录写入磁盘"},
    {FileOperation::LoadDynamicLibrary, "load library", "载入库文件"},
    {FileOperation::Locate, "locate", "确定程序位置"},
    {FileOperation::Start, "start", "启动程序"},
    {FileOperation::RemoveFolder, "remove folder", "删除目录"},
    {FileOperation::ListProcesses, "list the running processes", "列出正在运行的程序"},
};

constexpr bool tableInOrder() {
    for (std::size_t i = 0; i < std::size(kOperationNames); ++i) {
        if (static_cast<std::size_t>(kOperationNames[i].operation) != i) return false;
    }
    return static_cast<std::size_t>(FileOperation::ListProcesses) + 1 == std::size(kOperationNames);
}
static_assert(tableInOrder(), "kOperationNames lists every FileOperation in order");

const OperationNames& names(FileOperation operation) noexcept {
    return kOperationNames[static_cast<std::size_t>(operation)];
}

std::string describe(FileOperation operation, const std::string& path, int code,
                     const std::string& detail) {
    std::string text = std::string(englishName(operation)) + " " + path + ": ";
    text += detail.empty() ? systemErrorText(code) : detail;
    if (code != 0) text += " (error " + std::to_string(code) + ")";
    return text;
}
}  // namespace

const char* englishName(FileOperation operation) noexcept { return names(operation).english; }

const char* chineseName(FileOperation operation) noexcept { return names(operation).chinese; }

FileError::FileError(FileOperation operation, std::string path, int code)
    : FileError(operation, std::move(path), code, std::string()) {}

FileError::FileError(FileOperation operation, std::string path, int code, const std::string& detail)
    : std::runtime_error(describe(operation, path, code, detail)),
      operation_(operation),
      path_(std::move(path)),
      code_(code),
      detail_(detail) {}

std::string chineseText(const FileError& error) {
    std::string text =
        std::string("无法") + chineseName(error.operation()) + "：" + error.path() + "\n";
    text += error.detail().empty() ? systemErrorText(error.code()) : error.detail();
    if (error.code() != 0) text += "（错误代码 " + std::to_string(error.code()) + "）";
    // Windows' cloud-file errors also say what the player can do.
    if (kSeparator == '\\') {
        const std::string cloud = CloudFileReason(error.code(), error.path());
        if (!cloud.empty()) text += "\n" + cloud;
    }
    return text;
}

bool stillAsRead(const std::string& path, const FileStatus& status,
                 std::span<const uint8_t> bytes) {
    if (!pathExists(path)) return false;
    const FileStatus now = fileStatus(path);
    if (now.size != status.size || now.size != bytes.size() ||
        now.times.lastWrite != status.times.lastWrite)
        return false;
    // A write within the time stamp's resolution keeps size and time: the
    // bytes decide. The file was just read, so this comes from the cache.
    const std::vector<uint8_t> again = readWholeFile(path);
    return std::equal(again.begin(), again.end(), bytes.begin(), bytes.end());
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

std::string lockHolderText(const LockHolder& holder) {
    return holder.program + "\n" + std::to_string(holder.processId) + "\n" +
           std::to_string(holder.since) + "\n";
}

LockHolder parseLockHolder(const std::string& text) {
    // Three lines; a file cut short (its holder is still writing it) or not
    // written by us is no holder at all.
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    LockHolder holder;
    if (lines.size() != 3 || lines[0].empty()) return {};
    const auto number = [](const std::string& line, auto& value) {
        const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        return error == std::errc() && end == line.data() + line.size() && !line.empty();
    };
    if (!number(lines[1], holder.processId) || !number(lines[2], holder.since)) return {};
    holder.program = lines[0];
    return holder;
}

}  // namespace tw::platform
