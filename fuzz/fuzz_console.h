// Fuzz targets only: the console takes every line the units print, which
// only slows the fuzzer down; libFuzzer reports on stderr.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void QuietConsole() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}
