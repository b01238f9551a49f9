// Which kernels the conversions may use, for the tests and benchmarks that compare them. Not
// installed.
#pragma once

namespace gamekit {

// Whether the kernels may use the processor's vector instructions where it has them (the
// default). Either way they give the same bytes; off, the portable kernels alone do the work,
// which serves to compare the two.
void useVectorKernels(bool use);

}  // namespace gamekit
