// A library with one __stdcall export. On 32-bit Windows its export name is
// "_TwProbe@8"; the leading underscore of the C name comes first.
#include <windows.h>

extern "C" __declspec(dllexport) int __stdcall _TwProbe(int a, int b) { return a * 100 + b; }
