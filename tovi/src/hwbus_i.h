// Filling device records from configuration space: the BAR decoding and the
// substitution look-up, apart so that their tests can reach them.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"

// The address ranges of a configuration header's BARs (six of an ordinary
// function, two of a PCI-to-PCI bridge, one of a CardBus bridge, by the
// header type without its multi-function bit), from entry 0 in order: 0 is
// skipped, bit 0 set is I/O, a 64-bit memory BAR at an even
// position takes the next BAR as its high half; addresses lose their low
// four bits. Fills IoResource and ResourceCount.
void _ToviFillIoResources(const _PCI_DEVICE* Config, _TOVI_DEVICE* Device);

// The substitution entry for the location (first 8 bytes compared), or null.
const _TOVI_SUBST_DEVICE_ENTRY* _ToviFindSubstitution(const _TOVI_DEVICE_LOCATION* Location);
