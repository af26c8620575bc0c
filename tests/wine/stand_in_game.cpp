// A stand-in for the game in the tests of a run while the game runs: copied
// into a game folder as NOBU14.exe and started from there, it creates the
// file named by its second argument (when given) once it runs, then waits
// for the number of seconds of its first argument (two minutes without one)
// or until it is ended.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
    const unsigned long seconds = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 120;
    if (argc > 2) {
        const HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    }
    Sleep(seconds * 1000);
    return 0;
}
