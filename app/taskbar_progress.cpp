#include "app/taskbar_progress.h"

#include <shobjidl.h>

#include "platform/win32/system_library.h"

namespace tw::app {

TaskbarProgress::~TaskbarProgress() {
    if (list_) list_->Release();
}

bool TaskbarProgress::ready() {
    if (!tried_) {
        tried_ = true;
        ITaskbarList3* list = nullptr;
        const auto create =
            platform::systemFunction<decltype(&CoCreateInstance)>(L"ole32.dll", "CoCreateInstance");
        if (create &&
            SUCCEEDED(create(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                             reinterpret_cast<void**>(&list))) &&
            list) {
            if (SUCCEEDED(list->HrInit())) {
                list_ = list;
            } else {
                list->Release();
            }
        }
    }
    return list_ != nullptr;
}

void TaskbarProgress::show(HWND window, std::size_t done, std::size_t total) {
    if (!ready() || total == 0) return;
    list_->SetProgressState(window, TBPF_NORMAL);
    list_->SetProgressValue(window, done, total);
}

void TaskbarProgress::clear(HWND window) {
    if (list_) list_->SetProgressState(window, TBPF_NOPROGRESS);
}

}  // namespace tw::app
