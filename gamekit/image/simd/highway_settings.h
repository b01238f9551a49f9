// The Highway settings of the vector tiers, included before <hwy/foreach_target.h> by each file
// that has vector kernels, and by the tiers' table before <hwy/detect_targets.h>, so that the
// table has a row's kernels for exactly the targets they are compiled for. Not installed.
#pragma once

// The kernels keep vectors in arrays, which the sizeless vectors of SVE cannot be; aarch64
// takes NEON.
#ifndef HWY_DISABLED_TARGETS
#ifdef GAMEKIT_HIGHWAY_ONLY
// A file of kernels built once a target (the build names it) leaves out the other targets the
// tiers' table has rows for, so each build of it compiles one; its kernels are guarded by
// GAMEKIT_HIGHWAY_THIS_TARGET as well, for a Highway with targets of its own beyond these.
#define HWY_DISABLED_TARGETS                                                  \
    (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128 |                        \
     ((HWY_SSSE3 | HWY_SSE4 | HWY_AVX2 | HWY_AVX3 | HWY_AVX3_DL | HWY_NEON) & \
      ~(GAMEKIT_HIGHWAY_ONLY)))
#else
#define HWY_DISABLED_TARGETS (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)
#endif
#endif
#ifdef GAMEKIT_HIGHWAY_ONLY
#define GAMEKIT_HIGHWAY_THIS_TARGET (HWY_TARGET == (GAMEKIT_HIGHWAY_ONLY))
#else
#define GAMEKIT_HIGHWAY_THIS_TARGET (HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128)
#endif
// Highway's checks of debug builds (and sanitized ones) report through hwy::Abort, which lives in
// its shared library, left out of the link; the oracle tests check the kernels instead.
#ifndef HWY_IS_DEBUG_BUILD
#define HWY_IS_DEBUG_BUILD 0
#endif
