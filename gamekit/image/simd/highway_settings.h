// The Highway settings of the vector tiers, included before <hwy/foreach_target.h> by each file
// that has vector kernels, and by the tiers' table before <hwy/detect_targets.h>, so that the
// table has a row's kernels for exactly the targets they are compiled for. Not installed.
#pragma once

// The kernels keep vectors in arrays, which the sizeless vectors of SVE cannot be; aarch64
// takes NEON.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)
#endif
// Highway's checks of debug builds (and sanitized ones) report through hwy::Abort, which lives in
// its shared library, left out of the link; the oracle tests check the kernels instead.
#ifndef HWY_IS_DEBUG_BUILD
#define HWY_IS_DEBUG_BUILD 0
#endif
