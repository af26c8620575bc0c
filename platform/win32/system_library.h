// Functions of system libraries that the programs do not import. The system
// resolves a program's imports before any code of ours runs, in its default
// search order: the program's own folder first for a name that is not one
// of its known libraries, and so for whatever such a library imports in
// turn (Wine's shell32 imports shcore, which Wine does not protect). The
// shell and COM libraries are therefore loaded here, at run time, after
// limitLibrarySearch, from the system folder only.
#pragma once

#include <windows.h>

namespace tw::platform {

// The address of `function` in the system library `library` (a bare name
// such as L"shell32.dll"), which is loaded from the system folder on first
// use and stays loaded; null when either cannot be found.
FARPROC systemFunctionAddress(const wchar_t* library, const char* function);

// The same, as the function's own type: `decltype(&ShellExecuteW)`.
template <class Function>
Function systemFunction(const wchar_t* library, const char* function) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(systemFunctionAddress(library, function)));
}

}  // namespace tw::platform
