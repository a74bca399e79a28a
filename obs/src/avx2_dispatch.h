// Whether the filter's AVX2 kernels run here: only where the compiler can
// emit them (x86, QX_HAVE_AVX2_KERNELS), and then where the processor has
// AVX2, asked once. The ways in and back choose their kernel tables by it.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QX_HAVE_AVX2_KERNELS 1

namespace qxavatar_obs {

inline bool cpu_runs_avx2() {
    static const bool has_avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has_avx2;
}

}  // namespace qxavatar_obs
#endif
