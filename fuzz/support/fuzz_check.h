// A failed invariant in a fuzz target: say which and abort, so that
// libFuzzer keeps the input as a crash reproducer.
#ifndef QX_FUZZ_CHECK_H
#define QX_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, ...)                                                                     \
    do {                                                                                               \
        if (!(condition)) {                                                                            \
            std::fprintf(stderr, "invariant broken at %s:%d: %s\n  ", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, __VA_ARGS__);                                                         \
            std::fprintf(stderr, "\n");                                                                \
            std::abort();                                                                              \
        }                                                                                              \
    } while (0)

#endif
