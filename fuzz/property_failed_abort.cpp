#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_check.h"

namespace tw::fuzz {

void propertyFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
    std::abort();
}

}  // namespace tw::fuzz
