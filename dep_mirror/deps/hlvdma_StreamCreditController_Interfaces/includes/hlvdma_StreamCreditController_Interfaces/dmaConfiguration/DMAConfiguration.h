// 64-bit DMA enable at set-up: reads the bridge core's COREDR (0x0C); bit 5 set gives the
// device DMA type 2 (64-bit), clear gives type 1 (32-bit, with a debug line). Then HBRCR
// (0xA4) gets bit 31 and bits 14 and 15 equal to the 64-bit flag, written only when that
// changes it. A failed read stops the sequence with its status.
#pragma once

#include <qvbral/protons/driver/tDeviceCore.h>
#include <qvbral/quarks/status/status.h>
#include <wexelTools/armgen/WEXEL.h>

namespace hlvdma
{

void configure64BitDMA(wexeltools::tWEXELWithOffset<0u>& coreMap, nQVBRAL000::tDeviceCore& device,
                       nQVBRALS100::tStatus& status);

}  // namespace hlvdma
