// The VZ101 family: a fiber-only controller with its own register layout, a 64-word Microwire EEPROM and no PHY:
// set-up, the MAC address, bus information, receive addresses, LEDs, link set-up, initialisation, reset, counters.
#pragma once

#include <array>

#include "tovi/adapters/module0/kevra_hw.h"

void kevra_init_function_pointers_VZ101(kevra_hw* hw);
INT32 kevra_init_mac_params_VZ101(kevra_hw* hw);
INT32 kevra_init_nvm_params_VZ101(kevra_hw* hw);
INT32 kevra_init_phy_params_VZ101(kevra_hw* hw);

INT32 kevra_read_mac_addr_VZ101(kevra_hw* hw);
INT32 kevra_get_bus_info_VZ101(kevra_hw* hw);
void kevra_rar_set_VZ101(kevra_hw* hw, UINT8* addr, UINT32 index);
INT32 kevra_led_on_VZ101(kevra_hw* hw);
INT32 kevra_led_off_VZ101(kevra_hw* hw);
INT32 kevra_setup_link_VZ101(kevra_hw* hw);
INT32 kevra_init_hw_VZ101(kevra_hw* hw);
INT32 kevra_reset_hw_VZ101(kevra_hw* hw);
void kevra_clear_hw_cntrs_VZ101(kevra_hw* hw);

// What the VZ101 and VZ104 families set alike: the table sizes, the LAN identifier by PCI function and the generic
// filter operations of the MAC; the Microwire part's protocol, opcode width, delay and generic checksum routines.
void KevraInstallOldFamilyMac(kevra_hw* hw);
void KevraInstallOldFamilyMicrowire(kevra_hw* hw);

// NVM words 0-2 into perm_addr, low byte first, then copied to addr; a failed read is reported under `routine`
// ("%s: NVM Read Error\n") and returned with perm_addr perhaps partly written. `flip_on_lan1`: the second LAN
// function takes the address one above the stored one (bit 0 of the last byte flipped).
INT32 KevraReadMacAddrFromNvm(kevra_hw* hw, const char* routine, bool flip_on_lan1);
