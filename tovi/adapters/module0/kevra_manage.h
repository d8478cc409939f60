// The manageability host interface: commands through the RAM window, the DHCP information, the cookie and transmit
// filtering, pass-through, the flex window and the firmware load.
#pragma once

#include "tovi/adapters/module0/kevra_hw.h"

inline constexpr UINT32 KEVRA_HI_MAX_DATA_LENGTH = 252;
inline constexpr UINT32 KEVRA_HI_MAX_BLOCK_BYTE_LENGTH = 1792;
inline constexpr UINT32 KEVRA_HI_MAX_MNG_DATA_LENGTH = 0x6F8;  // 1784: the RAM window's bytes a host write may use
inline constexpr UINT8 KEVRA_MNG_DHCP_TX_PAYLOAD_CMD = 0x40;

// Header of the DHCP information command: 8 bytes, little-endian, written as two dwords at the window's start.
struct kevra_host_mng_command_header {
    UINT8 command_id;
    UINT8 checksum;
    UINT16 reserved1;
    UINT16 reserved2;
    UINT16 command_length;
};
static_assert(sizeof(kevra_host_mng_command_header) == 8);

struct kevra_host_command_header {
    UINT8 command_id;
    UINT8 command_length;
    UINT8 command_options;
    UINT8 checksum;
};

struct kevra_host_command_info {
    kevra_host_command_header command_header;
    UINT8 command_data[KEVRA_HI_MAX_DATA_LENGTH];
};
static_assert(sizeof(kevra_host_command_info) == 256);

INT32 kevra_host_interface_command(kevra_hw* hw, UINT32* buffer, UINT32 length);
INT32 kevra_load_firmware(kevra_hw* hw, UINT32* buffer, UINT32 length);
INT32 kevra_mng_enable_host_if_generic(kevra_hw* hw);
INT32 kevra_mng_host_if_write_generic(kevra_hw* hw, UINT8* buffer, UINT16 length, UINT16 offset, UINT8* sum);
INT32 kevra_mng_write_cmd_header_generic(kevra_hw* hw, kevra_host_mng_command_header* hdr);
INT32 kevra_mng_write_dhcp_info_generic(kevra_hw* hw, UINT8* buffer, UINT16 length);
BOOLEAN kevra_check_mng_mode_generic(kevra_hw* hw);
BOOLEAN kevra_enable_tx_pkt_filtering_generic(kevra_hw* hw);
BOOLEAN kevra_enable_mng_pass_thru(kevra_hw* hw);
INT32 kevra_flex_write(kevra_hw* hw, UINT32 offset, UINT8* buffer, UINT32 length);
INT32 kevra_flex_read(kevra_hw* hw, UINT32 offset, UINT8* buffer, UINT32 length);
UINT8 kevra_calculate_checksum(UINT8* buffer, UINT32 length);
