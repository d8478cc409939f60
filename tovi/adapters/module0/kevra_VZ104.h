// The VZ104 family (VZ104 to VZ106_rev_3): copper, fiber and serdes ports with a Microwire EEPROM and an M88 PHY:
// set-up with the media by device identifier, the MAC address, reset, initialisation, copper link with the PHY mode,
// fiber/serdes link with the serdes amplitude and the VCO speed, the PHY power-down and counters.
#pragma once

#include <array>

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_hw.h"

// The media of a port follows from its device identifier; every other identifier of the family is copper.
inline constexpr std::array<UINT16, 5> FIBER_DEVICE_IDS_VZ104 = {KEVRA_DEV_ID_VZ105_1, KEVRA_DEV_ID_VZ106_2,
                                                                 KEVRA_DEV_ID_VZ105_REV_3_2, KEVRA_DEV_ID_VZ106_REV_3_5,
                                                                 KEVRA_DEV_ID_VZ106_REV_3_6};
inline constexpr std::array<UINT16, 2> SERDES_DEVICE_IDS_VZ104 = {KEVRA_DEV_ID_VZ105_REV_3_1,
                                                                  KEVRA_DEV_ID_VZ106_REV_3_4};
// The ports whose extended device control gets bit 17 at initialisation.
inline constexpr std::array<UINT16, 2> CTRL_EXT_BIT_17_DEVICE_IDS_VZ104 = {KEVRA_DEV_ID_VZ106_REV_3_2,
                                                                           KEVRA_DEV_ID_VZ106_REV_3_3};

void kevra_init_function_pointers_VZ104(kevra_hw* hw);
INT32 kevra_init_mac_params_VZ104(kevra_hw* hw);
INT32 kevra_init_nvm_params_VZ104(kevra_hw* hw);
INT32 kevra_init_phy_params_VZ104(kevra_hw* hw);

INT32 kevra_read_mac_addr_VZ104(kevra_hw* hw);
INT32 kevra_reset_hw_VZ104(kevra_hw* hw);
INT32 kevra_init_hw_VZ104(kevra_hw* hw);
INT32 kevra_setup_copper_link_VZ104(kevra_hw* hw);
INT32 kevra_setup_fiber_serdes_link_VZ104(kevra_hw* hw);
void kevra_power_down_phy_copper_VZ104(kevra_hw* hw);
void kevra_clear_hw_cntrs_VZ104(kevra_hw* hw);
