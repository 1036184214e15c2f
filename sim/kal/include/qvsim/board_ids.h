/* PCI IDs of the qv5917 board, shared by the driver's PCI ID table and the simulated board.
 * Plain C so that driver code can include it as well. The board comes in two variants that
 * differ only in the subsystem ID. */
#ifndef QVSIM_BOARD_IDS_H
#define QVSIM_BOARD_IDS_H

#define QV5917_PCI_VENDOR_ID 0x1F3Cu
#define QV5917_PCI_DEVICE_ID 0x5917u
#define QV5917_PCI_SUBSYSTEM_VENDOR_ID 0x1F3Cu
#define QV5917_PCI_SUBSYSTEM_ID_A 0x7A91u
#define QV5917_PCI_SUBSYSTEM_ID_B 0x7A92u

/* The same IDs as text, as the PCI ID table writes them. */
#define QV5917_PCI_VENDOR_ID_TEXT "0x1F3C"
#define QV5917_PCI_DEVICE_ID_TEXT "0x5917"
#define QV5917_PCI_SUBSYSTEM_VENDOR_ID_TEXT "0x1F3C"
#define QV5917_PCI_SUBSYSTEM_ID_A_TEXT "0x7A91"
#define QV5917_PCI_SUBSYSTEM_ID_B_TEXT "0x7A92"

#endif
