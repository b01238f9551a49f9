// What the system reports of the processor's features.
#pragma once

namespace gamekit {

// Whether the processor is a 64-bit ARM one with the AES instructions, which the system reports
// (the image layer's NEON tier is built with them); false on any other processor.
bool processorHasArmAes();

}  // namespace gamekit
