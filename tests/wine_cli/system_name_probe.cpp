// A library that does nothing, loaded by its bare name: one copy lies in the
// system folder, another is planted beside the programs under test. Which
// one a bare-name load returns shows where the system looked.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
