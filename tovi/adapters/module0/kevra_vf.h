// The virtual function's MAC: its set-up, and the operations it asks of the physical function by mailbox.
#pragma once

#include "tovi/adapters/module0/kevra_hw.h"

enum kevra_promisc_type : UINT32 {
    kevra_promisc_disabled = 0,
    kevra_promisc_unicast = 1,
    kevra_promisc_multicast = 2,
    kevra_promisc_enabled = 3,
    kevra_num_promisc_types = 4,
};

// Message word 0: the type in bits 0-15, an argument in bits 16-23, the PF's status bits on top.
inline constexpr UINT32 KEVRA_VF_RESET = 0x01;
inline constexpr UINT32 KEVRA_VF_SET_MAC_ADDR = 0x02;
inline constexpr UINT32 KEVRA_VF_SET_MULTICAST = 0x03;
inline constexpr UINT32 KEVRA_VF_SET_VLAN = 0x04;
inline constexpr UINT32 KEVRA_VF_SET_LPE = 0x05;
inline constexpr UINT32 KEVRA_VF_SET_PROMISC = 0x06;
inline constexpr UINT32 KEVRA_VF_MSG_ARG_SHIFT = 16;
inline constexpr UINT32 KEVRA_VF_SET_VLAN_ADD = 1u << 16;
inline constexpr UINT32 KEVRA_VF_PROMISC_UNICAST = 1u << 16;
inline constexpr UINT32 KEVRA_VF_PROMISC_MULTICAST = 1u << 17;
inline constexpr UINT32 KEVRA_VT_MSGTYPE_CTS = 1u << 29;
inline constexpr UINT32 KEVRA_VT_MSGTYPE_NACK = 1u << 30;
inline constexpr UINT32 KEVRA_VT_MSGTYPE_ACK = 1u << 31;
// The most hashes one multicast request carries.
inline constexpr UINT32 KEVRA_VF_MAX_MC_HASHES = 30;
// The polls of a posted operation once a reset has answered.
inline constexpr UINT32 KEVRA_VF_MBX_TIMEOUT = 2000;

// ---- set-up ---------------------------------------------------------------------------------------
void kevra_init_function_pointers_vf(kevra_hw* hw);
INT32 kevra_init_mac_params_vf(kevra_hw* hw);
INT32 kevra_init_nvm_params_vf(kevra_hw* hw);
INT32 kevra_init_phy_params_vf(kevra_hw* hw);

// A VF owns no NVM or PHY to lock: the acquire always fails with -2.
INT32 kevra_acquire_vf(kevra_hw* hw);
void kevra_release_vf(kevra_hw* hw);

// ---- MAC operations -------------------------------------------------------------------------------
INT32 kevra_get_bus_info_pcie_vf(kevra_hw* hw);
INT32 kevra_read_mac_addr_vf(kevra_hw* hw);
INT32 kevra_setup_link_vf(kevra_hw* hw);
// A function reset, then the reset message; the PF's reply carries the permanent address.
INT32 kevra_reset_hw_vf(kevra_hw* hw);
INT32 kevra_init_hw_vf(kevra_hw* hw);
INT32 kevra_check_for_link_vf(kevra_hw* hw);
INT32 kevra_get_link_up_info_vf(kevra_hw* hw, UINT16* speed, UINT16* duplex);

// Requests whose replies are dropped: a refusal shows only as mac.addr going back to perm_addr.
void kevra_rar_set_vf(kevra_hw* hw, UINT8* addr, UINT32 index);
void kevra_update_mc_addr_list_vf(kevra_hw* hw, UINT8* mc_addr_list, UINT32 mc_addr_count);
void kevra_vfta_set_vf(kevra_hw* hw, UINT16 vid, BOOLEAN set);
void kevra_rlpml_set_vf(kevra_hw* hw, UINT16 max_size);
INT32 kevra_promisc_set_vf(kevra_hw* hw, kevra_promisc_type type);
UINT32 kevra_hash_mc_addr_vf(kevra_hw* hw, UINT8* mc_addr);
