// The seeds over the streams' lists and the device core (seeds_dma_reach.cpp): rings restarted
// after more transfers were added (their links compacted and balanced again), lists of many
// links, streams that move bytes and wake their waits by the progress interrupt, the three
// channels of two sessions at once, buffers at odd offsets and lengths, a device brought back
// with 32-bit DMA addresses, and the kernel layer's refusals while links are added and the
// device is added; each seed handed to `save` under the name of what it reaches.
#pragma once

#include "seeds_isolated.h"

namespace qvfuzz
{

bool writeDmaReachSeeds(const SaveSeed& save);

}  // namespace qvfuzz
