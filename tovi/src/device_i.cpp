// Device records, locations and the adapter handle table.
#include "device_i.h"

_TOVI_SUBST_DEVICE_ENTRY Global_SubstDeviceTable[TOVI_SUBST_DEVICE_TABLE_SIZE];
_TOVI_ADAPTER_STRUCTURE* Global_ToviAdapters[TOVI_MAX_ADAPTERS];
