// PCI Express extended configuration space.
#include "pciexp_i.h"

_TOVI_PCIEXP_CONFIG_STORE_ENTRY Global_PciExpConfigStore[TOVI_PCIEXP_CONFIG_STORE_SIZE];
