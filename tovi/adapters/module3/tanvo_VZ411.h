// The VZ411 family's MAC operations.
#pragma once

#include "tovi/adapters/module3/tanvo_hw.h"

// Installs the VZ411 operations over the generic ones.
INT32 tanvo_init_ops_VZ411(tanvo_hw* hw);

// The family's pool and VLAN filters: one 4-bit pool index per address entry and per VLAN, no pool bitmaps.
INT32 tanvo_set_kqsel_VZ411(tanvo_hw* hw, UINT32 rar, UINT32 vmdq);
// Clears the entry's pool index whatever pool is named.
INT32 tanvo_clear_kqsel_VZ411(tanvo_hw* hw, UINT32 rar, UINT32 vmdq);
INT32 tanvo_set_vfta_VZ411(tanvo_hw* hw, UINT32 vlan, UINT32 vind, BOOLEAN vlan_on);
INT32 tanvo_clear_vfta_VZ411(tanvo_hw* hw);
