// Validity constants of the module slots.
#include "tovimodules.h"

// Arbitrary but distinct, so that a module built for another slot is caught.
const UINT32 Global_DeviceValidityTable[TOVI_MODULE_COUNT] = {
    0x54560A00, 0x54560A01, 0x54560A02, 0x54560A03, 0x54560A04,
    0x54560A05, 0x54560A06, 0,          0,          0,
};
