#pragma once
// What a fuzz target asserts: a broken promise ends the process, which
// libFuzzer records as a finding (and the corpus replay test as a failure).

#include <cstdio>
#include <cstdlib>

inline void FuzzCheck(bool holds, const char* promise) {
    if (holds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", promise);
    std::abort();
}
