// The board's PCI function as the test fixtures offer it to the stand-in kernel layer, and
// the add-device description the kernel layer makes of such a function.
#pragma once

#include <cstdint>

#include <board/board.h>
#include <qvbral/protons/pci/tPCIDeviceDescription.h>
#include <qvsim/board_ids.h>
#include <qvsim/pci.h>

namespace qvtest
{

// The board's IDs (variant A or B) on an otherwise default function: the board model's own
// configuration.
using qvsim::board::boardPciConfig;

// Description of function for a platform PCI device: bus PCI, its kernel handle, its four
// IDs and BAR 0 as memory window 0.
nQVBRAL000::tPCIDeviceDescription pciDescription(qvsim::PciFunction& function);

}  // namespace qvtest
