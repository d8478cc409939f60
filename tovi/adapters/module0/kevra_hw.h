// The gigabit shared code's hardware record, its operation tables and status codes.
// C-shaped on purpose: the module's interface record embeds kevra_hw first and families fill the tables.
#pragma once

#include <cstddef>

#include "common/zelm_types.h"
#include "tovi/src/os_i.h"

// ---- status codes ------------------------------------------------------------------------------
inline constexpr INT32 KEVRA_SUCCESS = 0;
// The values are fixed one by one and have gaps: -7, -12 and -19 have no name here. Do not
// renumber them to close the gaps.
inline constexpr INT32 KEVRA_ERR_NVM = -1;
inline constexpr INT32 KEVRA_ERR_PHY = -2;
inline constexpr INT32 KEVRA_ERR_CONFIG = -3;
inline constexpr INT32 KEVRA_ERR_PARAM = -4;
inline constexpr INT32 KEVRA_ERR_MAC_INIT = -5;
inline constexpr INT32 KEVRA_ERR_PHY_TYPE = -6;
inline constexpr INT32 KEVRA_ERR_FIFO = -8;
inline constexpr INT32 KEVRA_ERR_RESET = -9;
inline constexpr INT32 KEVRA_ERR_MASTER_REQUESTS_PENDING = -10;
inline constexpr INT32 KEVRA_ERR_HOST_INTERFACE_COMMAND = -11;
// Positive although it stands among negative codes: a test for `< 0` would take this result for
// success, so compare with KEVRA_SUCCESS.
inline constexpr INT32 KEVRA_BLK_PHY_RESET = 12;
inline constexpr INT32 KEVRA_ERR_SWFW_SYNC = -13;
inline constexpr INT32 KEVRA_NOT_SUPPORTED = -14;
inline constexpr INT32 KEVRA_ERR_MBX = -15;
inline constexpr INT32 KEVRA_ERR_INVALID_ARGUMENT = -16;
inline constexpr INT32 KEVRA_ERR_NO_SPACE = -17;
inline constexpr INT32 KEVRA_ERR_NVM_PBA_SECTION = -18;
inline constexpr INT32 KEVRA_ERR_INVM_VALUE_NOT_FOUND = -20;
// Positive results a few routines give besides the negative codes; callers test for non-zero.
inline constexpr INT32 KEVRA_OWNERSHIP_NOT_TAKEN = 13;
inline constexpr INT32 KEVRA_NOT_APPLICABLE = 14;
inline constexpr INT32 KEVRA_ERR_I2C_BUS = 19;

// ---- enumerations (held in 32-bit fields) -------------------------------------------------------
enum kevra_mac_type : UINT32 {
    // Zero means no family chosen yet, which is what a value-initialised record holds until the
    // set-up stores a type. The later values follow from position alone, so kevra_VZ121 is 25
    // because 25 names precede it.
    kevra_undefined = 0,
    kevra_VZ101,
    kevra_VZ102,
    kevra_VZ103,
    kevra_VZ104,
    kevra_VZ105,
    kevra_VZ105_rev_3,
    kevra_VZ106,
    kevra_VZ106_rev_3,
    kevra_VZ107,
    kevra_VZ107_rev_2,
    kevra_VZ108,
    kevra_VZ108_rev_2,
    kevra_VZ111,
    kevra_VZ112,
    kevra_VZ113,
    kevra_VZ114,
    kevra_VZ115,
    kevra_vz116lan,
    kevra_vth8lan,
    kevra_vth9lan,
    kevra_vth10lan,
    kevra_vqtlan,
    kevra_vqt2lan,
    kevra_vqt_kmo,
    kevra_VZ121,
    kevra_VZ122,
    kevra_VZ123,
    kevra_vz124,
    kevra_vz125,
    kevra_vz126,
    kevra_vz127,
    kevra_vfadapt,
    kevra_vfadapt_vz124,
    kevra_num_macs,
};
// Adding or removing a family above shifts the last values and stops the build here. Swapping two
// names in the middle does not, so keep their order by hand.
static_assert(kevra_vfadapt_vz124 == 33 && kevra_num_macs == 34);

enum kevra_media_type : UINT32 {
    kevra_media_type_unknown = 0,
    kevra_media_type_copper = 1,
    kevra_media_type_fiber = 2,
    kevra_media_type_internal_serdes = 3,
    // A count and not a medium: it is one more than the highest real value, 3, and has to move
    // when a medium is added.
    kevra_num_media_types = 4,
};

enum kevra_nvm_type : UINT32 {
    kevra_nvm_unknown = 0,
    kevra_nvm_none = 1,
    kevra_nvm_eeprom_spi = 2,
    kevra_nvm_eeprom_microwire = 3,
    kevra_nvm_flash_hw = 4,
    kevra_nvm_invm = 5,
    kevra_nvm_flash_sw = 6,
};

enum kevra_nvm_override : UINT32 {
    kevra_nvm_override_none = 0,
    kevra_nvm_override_spi_small = 1,
    kevra_nvm_override_spi_large = 2,
    kevra_nvm_override_microwire_small = 3,
    kevra_nvm_override_microwire_large = 4,
};

enum kevra_phy_type : UINT32 {
    kevra_phy_unknown = 0,
    kevra_phy_none = 1,
    kevra_phy_m88 = 2,
    kevra_phy_ydk = 3,
    kevra_phy_ydk_2 = 4,
    kevra_phy_vz139 = 5,
    kevra_phy_ydk_3 = 6,
    kevra_phy_oxu = 7,
    kevra_phy_wy = 8,
    kevra_phy_VZ134 = 9,
    kevra_phy_VZ133 = 10,
    kevra_phy_VZ135 = 11,
    kevra_phy_vz131 = 12,
    kevra_phy_VZ123 = 13,
    kevra_phy_vf = 14,
    kevra_phy_vz126 = 15,
};

enum kevra_bus_type : UINT32 {
    kevra_bus_type_unknown = 0,
    kevra_bus_type_pci = 1,
    kevra_bus_type_pcix = 2,
    kevra_bus_type_pci_express = 3,
    kevra_bus_type_reserved = 4,
};

enum kevra_bus_speed : UINT32 {
    kevra_bus_speed_unknown = 0,
    kevra_bus_speed_33 = 1,
    kevra_bus_speed_66 = 2,
    kevra_bus_speed_100 = 3,
    kevra_bus_speed_120 = 4,
    kevra_bus_speed_133 = 5,
    kevra_bus_speed_2500 = 6,
    kevra_bus_speed_5000 = 7,
    kevra_bus_speed_reserved = 8,
};

enum kevra_bus_width : UINT32 {
    kevra_bus_width_unknown = 0,
    // The four PCI Express values equal their lane counts, so a lane count of 4 converts directly
    // to kevra_bus_width_pcie_x4.
    kevra_bus_width_pcie_x1 = 1,
    kevra_bus_width_pcie_x2 = 2,
    kevra_bus_width_pcie_x4 = 4,
    kevra_bus_width_pcie_x8 = 8,
    // From here on the value is no longer a width: 9 stands for 32 bits and 10 for 64, so do not
    // calculate with it.
    kevra_bus_width_32 = 9,
    kevra_bus_width_64 = 10,
    kevra_bus_width_reserved = 11,
};

enum kevra_1000t_rx_status : UINT32 {
    kevra_1000t_rx_status_not_ok = 0,
    kevra_1000t_rx_status_ok = 1,
    // Undefined is 255 and not zero, so a value-initialised record reads as "not ok" until code
    // stores this value explicitly. The polarity enumeration below has the same trap, with zero
    // meaning normal.
    kevra_1000t_rx_status_undefined = 255,
};

enum kevra_rev_polarity : UINT32 {
    kevra_rev_polarity_normal = 0,
    kevra_rev_polarity_reversed = 1,
    kevra_rev_polarity_undefined = 255,
};

enum kevra_fc_mode : UINT32 {
    kevra_fc_none = 0,
    kevra_fc_rx_pause = 1,
    kevra_fc_tx_pause = 2,
    // The first four values work as two bits, receive pause 1 and transmit pause 2, so full is 1 |
    // 2 = 3. kevra_fc_default lies outside that scheme and has to be resolved before the bits are
    // tested.
    kevra_fc_full = 3,
    kevra_fc_default = 255,
};

enum kevra_ffe_config : UINT32 {
    kevra_ffe_config_enabled = 0,
    kevra_ffe_config_active = 1,
    kevra_ffe_config_blocked = 2,
};

enum kevra_dsp_config : UINT32 {
    kevra_dsp_config_disabled = 0,
    kevra_dsp_config_enabled = 1,
    kevra_dsp_config_activated = 2,
    kevra_dsp_config_undefined = 255,
};

enum kevra_ms_type : UINT32 {
    kevra_ms_hw_default = 0,
    kevra_ms_force_master = 1,
    kevra_ms_force_slave = 2,
    kevra_ms_auto = 3,
};

enum kevra_smart_speed : UINT32 {
    kevra_smart_speed_default = 0,
    kevra_smart_speed_on = 1,
    kevra_smart_speed_off = 2,
};

enum kevra_serdes_link_state : UINT32 {
    kevra_serdes_link_down = 0,
    kevra_serdes_link_autoneg_progress = 1,
    kevra_serdes_link_autoneg_complete = 2,
    kevra_serdes_link_forced_up = 3,
};

enum kevra_nvm_block_type : UINT32 {
    kevra_block_undefined = 0,
    // From here each named type except kevra_block_all is a single bit, so several can be joined
    // into one block_type_mask: the MAC address and pointer blocks together are 0x1 | 0x10 = 0x11.
    // A new type needs a free bit, not the next number.
    kevra_block_mac_address = 0x1,
    kevra_block_alt_mac_address = 0x2,
    kevra_block_fcoe_config = 0x4,
    kevra_block_wol_config = 0x8,
    kevra_block_pointer = 0x10,
    kevra_block_general_config = 0x20,
    kevra_block_preboot_data = 0x40,
    kevra_block_iscsi_boot_config = 0x80,
    kevra_block_flash_config = 0x100,
    kevra_type_lan_core_module = 0x200,
    kevra_type_san_mac = 0x400,
    kevra_type_alt_san_mac = 0x800,
    kevra_block_user = 0x80000000,
    // Sets the unnamed bits as well, so types added later are included without a change here.
    kevra_block_all = 0xFFFFFFFF,
};

// ---- small records ------------------------------------------------------------------------------
struct kevra_hw;

struct kevra_nvm_protected_block {
    UINT32 word_address;
    kevra_nvm_block_type block_type;
    BOOLEAN pointer;
    UINT32 pointed_word_offset;
    UINT32 block_size;
    UINT16 word_mask;
    // A plain pointer with no ownership attached: copying the record makes both copies share one
    // buffer, and nothing here releases it.
    UINT16* buffer;
};

struct kevra_fw_version {
    UINT32 etrack_id;
    UINT16 eep_major;
    UINT16 eep_minor;
    UINT16 eep_build;
    UINT8 invm_major;
    UINT8 invm_minor;
    UINT8 invm_img_type;
    BOOLEAN or_valid;
    UINT16 or_major;
    UINT16 or_build;
    UINT16 or_patch;
};

// Byte 6 of the SFP module's ID EEPROM as read: bit 0 1000BASE-SX up to bit 7 PX.
struct sfp_kevra_flags {
    // The compiler chooses the bit order within the byte. With the lowest bit first, as GCC does
    // on little-endian targets, a byte of 0x08 sets only t_1000.
    UINT8 sx_1000 : 1;
    UINT8 lx_1000 : 1;
    UINT8 cx_1000 : 1;
    UINT8 t_1000 : 1;
    UINT8 lx_100 : 1;
    UINT8 fx_100 : 1;
    UINT8 bx10_10 : 1;
    UINT8 px_10 : 1;
};
// Guards the size only, so the record can overlay the one EEPROM byte; moving a field within it
// would still compile and change its meaning.
static_assert(sizeof(sfp_kevra_flags) == 1);

struct kevra_thermal_sensor {
    UINT8 location;
    UINT8 temp;
    UINT8 caution_thresh;
    UINT8 max_op_thresh;
};

inline constexpr int KEVRA_MAX_SENSORS = 3;

struct kevra_thermal_sensor_data {
    kevra_thermal_sensor sensor[KEVRA_MAX_SENSORS];
};

// ---- operation tables (slot order is part of the interface) --------------------------------------
struct kevra_mac_operations {
    // Slots are null in a value-initialised record until the family set-up assigns them, so a call
    // through this table before kevra_setup_init_funcs would jump through a null pointer.
    INT32 (*init_params)(kevra_hw*);
    INT32 (*id_led_init)(kevra_hw*);
    INT32 (*blink_led)(kevra_hw*);
    BOOLEAN (*check_mng_mode)(kevra_hw*);
    INT32 (*check_for_link)(kevra_hw*);
    INT32 (*cleanup_led)(kevra_hw*);
    void (*clear_hw_cntrs)(kevra_hw*);
    void (*clear_vfta)(kevra_hw*);
    INT32 (*get_bus_info)(kevra_hw*);
    void (*set_lan_id)(kevra_hw*);
    INT32 (*get_link_up_info)(kevra_hw*, UINT16* speed, UINT16* duplex);
    INT32 (*led_on)(kevra_hw*);
    INT32 (*led_off)(kevra_hw*);
    // The list is packed, six bytes an address with no padding, and the count is in addresses and
    // not bytes: two addresses take a 12-byte array and a count of 2.
    void (*update_mc_addr_list)(kevra_hw*, UINT8* mc_addr_list, UINT32 mc_addr_count);
    INT32 (*reset_hw)(kevra_hw*);
    INT32 (*init_hw)(kevra_hw*);
    void (*shutdown_serdes)(kevra_hw*);
    void (*power_up_serdes)(kevra_hw*);
    INT32 (*setup_link)(kevra_hw*);
    INT32 (*setup_physical_interface)(kevra_hw*);
    INT32 (*setup_led)(kevra_hw*);
    void (*write_vfta)(kevra_hw*, UINT32 offset, UINT32 value);
    void (*config_collision_dist)(kevra_hw*);
    void (*rar_set)(kevra_hw*, UINT8* addr, UINT32 index);
    INT32 (*read_mac_addr)(kevra_hw*);
    INT32 (*validate_mdi_setting)(kevra_hw*);
    void (*get_mac_addr)(kevra_hw*, UINT8* mac_addr);
    INT32 (*set_obff_timer)(kevra_hw*, UINT32 itr);
    INT32 (*get_thermal_sensor_data)(kevra_hw*);
    INT32 (*init_thermal_sensor_thresh)(kevra_hw*);
    // Taking the lock can fail and says so in its status, while the release below returns nothing.
    // Both take a mask, so give the release the same one that was acquired.
    INT32 (*acquire_swfw_sync)(kevra_hw*, UINT16 mask);
    void (*release_swfw_sync)(kevra_hw*, UINT16 mask);
};
// Catches a slot added or removed, 32 pointers being 256 bytes on a 64-bit build. It cannot see
// two slots exchanged, which matters because callers reach them by position once compiled.
static_assert(sizeof(kevra_mac_operations) == 32 * sizeof(void (*)()));

struct kevra_phy_operations {
    INT32 (*init_params)(kevra_hw*);
    INT32 (*acquire)(kevra_hw*);
    INT32 (*cfg_on_link_up)(kevra_hw*);
    INT32 (*check_polarity)(kevra_hw*);
    INT32 (*check_reset_block)(kevra_hw*);
    INT32 (*commit)(kevra_hw*);
    INT32 (*force_speed_duplex)(kevra_hw*);
    INT32 (*get_cfg_done)(kevra_hw*);
    INT32 (*get_cable_length)(kevra_hw*);
    INT32 (*get_info)(kevra_hw*);
    INT32 (*set_page)(kevra_hw*, UINT16 page);
    // This slot and the two after it have one signature, so the compiler accepts a routine
    // assigned to the wrong one. The same holds for the three write_reg slots.
    INT32 (*read_reg)(kevra_hw*, UINT32 offset, UINT16* data);
    INT32 (*read_reg_locked)(kevra_hw*, UINT32 offset, UINT16* data);
    INT32 (*read_reg_page)(kevra_hw*, UINT32 offset, UINT16* data);
    void (*release)(kevra_hw*);
    INT32 (*reset)(kevra_hw*);
    INT32 (*set_d0_lplu_state)(kevra_hw*, BOOLEAN active);
    INT32 (*set_d3_lplu_state)(kevra_hw*, BOOLEAN active);
    INT32 (*write_reg)(kevra_hw*, UINT32 offset, UINT16 data);
    INT32 (*write_reg_locked)(kevra_hw*, UINT32 offset, UINT16 data);
    INT32 (*write_reg_page)(kevra_hw*, UINT32 offset, UINT16 data);
    void (*power_up)(kevra_hw*);
    void (*power_down)(kevra_hw*);
    // The byte offset comes before the device address, and both are UINT8, so swapped arguments
    // compile without a warning.
    INT32 (*read_i2c_byte)(kevra_hw*, UINT8 byte_offset, UINT8 dev_addr, UINT8* data);
    INT32 (*write_i2c_byte)(kevra_hw*, UINT8 byte_offset, UINT8 dev_addr, UINT8 data);
};
static_assert(sizeof(kevra_phy_operations) == 25 * sizeof(void (*)()));

// The protected-block slots' types, too long to spell inside the table.
using kevra_get_protected_block_size_fn = INT32(kevra_hw*, kevra_nvm_protected_block* block, UINT16* eeprom_buffer,
                                                UINT32 eeprom_buffer_size);
using kevra_get_protected_blocks_fn = INT32(kevra_hw*, kevra_nvm_protected_block* blocks, UINT16* blocks_number,
                                            UINT32 block_type_mask, UINT16* eeprom_buffer, UINT32 eeprom_buffer_size);
using kevra_protected_blocks_fn = INT32(kevra_hw*, kevra_nvm_protected_block* blocks, UINT16 blocks_number,
                                        UINT16* eeprom_buffer, UINT32 eeprom_buffer_size);

struct kevra_nvm_operations {
    INT32 (*init_params)(kevra_hw*);
    INT32 (*acquire)(kevra_hw*);
    // Offset and length count 16-bit words, not bytes, and `data` must have room for `words`
    // entries: a read of one word needs a single UINT16.
    INT32 (*read)(kevra_hw*, UINT16 offset, UINT16 words, UINT16* data);
    void (*release)(kevra_hw*);
    void (*reload)(kevra_hw*);
    INT32 (*update)(kevra_hw*);
    INT32 (*valid_led_default)(kevra_hw*, UINT16* data);
    INT32 (*validate)(kevra_hw*);
    INT32 (*write)(kevra_hw*, UINT16 offset, UINT16 words, UINT16* data);
    kevra_get_protected_block_size_fn* get_protected_block_size;
    // The block count goes by pointer here, so the routine can change the caller's number. The
    // read and write slots below take it by value and leave the caller's number as it was.
    kevra_get_protected_blocks_fn* get_protected_blocks;
    // The alias names a function type and not a pointer, hence the star. Reading and writing share
    // it, so exchanging the two assignments would compile and turn a read into a write.
    kevra_protected_blocks_fn* read_protected_blocks;
    kevra_protected_blocks_fn* write_protected_blocks;
};
static_assert(sizeof(kevra_nvm_operations) == 13 * sizeof(void (*)()));

struct kevra_mbx_operations {
    INT32 (*init_params)(kevra_hw*);
    // The four transfer slots have the same parameters, so only the slot name tells a read from a
    // write or a posted call from a plain one.
    INT32 (*read)(kevra_hw*, UINT32* msg, UINT16 size, UINT16 mbx_id);
    INT32 (*write)(kevra_hw*, UINT32* msg, UINT16 size, UINT16 mbx_id);
    INT32 (*read_posted)(kevra_hw*, UINT32* msg, UINT16 size, UINT16 mbx_id);
    INT32 (*write_posted)(kevra_hw*, UINT32* msg, UINT16 size, UINT16 mbx_id);
    INT32 (*check_for_msg)(kevra_hw*, UINT16 mbx_id);
    INT32 (*check_for_ack)(kevra_hw*, UINT16 mbx_id);
    INT32 (*check_for_rst)(kevra_hw*, UINT16 mbx_id);
};
static_assert(sizeof(kevra_mbx_operations) == 8 * sizeof(void (*)()));

// ---- area records -------------------------------------------------------------------------------
inline constexpr int KEVRA_MTA_SHADOW_DWORDS = 128;

struct kevra_mac_info {
    kevra_mac_operations ops;
    // Bytes stand in transmission order and go into the receive address registers lowest byte
    // first: 00 1B 21 3C 4D 5E gives 0x3C211B00 in the low register and 0x5E4D in the low half of
    // the high one, whose top bit marks the entry valid.
    UINT8 addr[6];
    UINT8 perm_addr[6];
    kevra_mac_type type;
    UINT32 collision_delta;
    UINT32 ledctl_default;
    UINT32 ledctl_mode1;
    UINT32 ledctl_mode2;
    // Selects which address bits form the multicast hash. With type 0 an address ending in 0x12,
    // 0x34 hashes to (0x34 << 4) | (0x12 >> 4) = 0x341, which is bit 1 of table register 0x1A.
    UINT32 mc_filter_type;
    UINT32 tx_packet_delta;
    UINT32 txcw;
    UINT16 current_ifs_val;
    UINT16 ifs_max_val;
    UINT16 ifs_min_val;
    UINT16 ifs_ratio;
    UINT16 ifs_step_size;
    // Has to be set before a multicast update and must not exceed KEVRA_MTA_SHADOW_DWORDS, the
    // length of mta_shadow. At 128 registers of 32 bits the table holds 4096 hash bits.
    UINT16 mta_reg_count;
    UINT16 uta_reg_count;
    UINT32 mta_shadow[KEVRA_MTA_SHADOW_DWORDS];
    UINT16 rar_entry_count;
    UINT8 forced_speed_duplex;
    BOOLEAN adaptive_ifs;
    BOOLEAN has_fwsm;
    BOOLEAN arc_subsystem_valid;
    BOOLEAN asf_firmware_present;
    BOOLEAN autoneg;
    BOOLEAN autoneg_failed;
    BOOLEAN disable_hw_init_bits;
    BOOLEAN get_link_status;
    BOOLEAN in_ifs_mode;
    BOOLEAN report_tx_early;
    kevra_serdes_link_state serdes_link_state;
    BOOLEAN serdes_has_link;
    BOOLEAN tx_pkt_filtering;
    BOOLEAN is_fpga;
    UINT32 max_frame_size;
    kevra_thermal_sensor_data thermal_sensor_data;
};

struct kevra_fc_info {
    UINT32 high_water;
    UINT32 low_water;
    UINT16 pause_time;
    UINT16 refresh_time;
    BOOLEAN send_xon;
    BOOLEAN strict_ieee;
    kevra_fc_mode current_mode;
    // Value-initialised, this asks for no flow control, because kevra_fc_none is zero; the default
    // mode has to be stored explicitly.
    kevra_fc_mode requested_mode;
};

struct kevra_phy_info {
    kevra_phy_operations ops;
    kevra_phy_type type;
    kevra_1000t_rx_status local_rx;
    kevra_1000t_rx_status remote_rx;
    kevra_ms_type ms_type;
    kevra_ms_type original_ms_type;
    kevra_rev_polarity cable_polarity;
    kevra_smart_speed smart_speed;
    UINT32 addr;
    UINT32 id;
    UINT32 reset_delay_us;
    UINT32 revision;
    kevra_media_type media_type;
    UINT16 autoneg_advertised;
    UINT16 autoneg_mask;
    UINT16 cable_length;
    UINT16 max_cable_length;
    UINT16 min_cable_length;
    UINT8 mdix;
    BOOLEAN disable_polarity_correction;
    BOOLEAN is_mdix;
    BOOLEAN polarity_correction;
    BOOLEAN reset_disable;
    BOOLEAN speed_downgraded;
    BOOLEAN autoneg_wait_to_complete;
};

struct kevra_nvm_info {
    kevra_nvm_operations ops;
    kevra_nvm_type type;
    kevra_nvm_override override;
    UINT32 flash_bank_size;
    UINT32 flash_base_addr;
    UINT32 semaphore_delay;
    UINT16 word_size;
    UINT16 delay_usec;
    UINT16 address_bits;
    UINT16 opcode_bits;
    UINT16 page_size;
};

struct kevra_bus_info {
    kevra_bus_type type;
    kevra_bus_speed speed;
    kevra_bus_width width;
    UINT16 func;
    // The PCI command register at configuration offset 0x04, to be read before the family set-up.
    // A value of 0x0007 means that I/O decoding, memory decoding and bus mastering are on.
    UINT16 pci_cmd_word;
};

struct kevra_mbx_stats {
    UINT32 msgs_tx;
    UINT32 msgs_rx;
    UINT32 acks;
    UINT32 reqs;
    UINT32 rsts;
};

struct kevra_mbx_info {
    kevra_mbx_operations ops;
    kevra_mbx_stats stats;
    UINT32 timeout;
    UINT32 usec_delay;
    UINT16 size;
};

// A firmware structure: its layout is the firmware's, little-endian.
struct kevra_host_mng_dhcp_cookie {
    // Each field falls on its natural alignment, so the 16 bytes need no packing attribute. The
    // multi-byte fields can be used as they are on a little-endian host only.
    UINT32 signature;
    UINT8 status;
    UINT8 reserved0;
    UINT16 vlan_id;
    UINT32 reserved1;
    UINT16 reserved2;
    UINT8 reserved3;
    UINT8 checksum;
};
static_assert(sizeof(kevra_host_mng_dhcp_cookie) == 16);
// The size alone would not notice two fields of equal width changing places, so the offsets are
// pinned too, down to the checksum in the last byte.
static_assert(offsetof(kevra_host_mng_dhcp_cookie, signature) == 0);
static_assert(offsetof(kevra_host_mng_dhcp_cookie, status) == 4);
static_assert(offsetof(kevra_host_mng_dhcp_cookie, reserved0) == 5);
static_assert(offsetof(kevra_host_mng_dhcp_cookie, vlan_id) == 6);
static_assert(offsetof(kevra_host_mng_dhcp_cookie, reserved1) == 8);
static_assert(offsetof(kevra_host_mng_dhcp_cookie, reserved2) == 12);
static_assert(offsetof(kevra_host_mng_dhcp_cookie, reserved3) == 14);
static_assert(offsetof(kevra_host_mng_dhcp_cookie, checksum) == 15);

// ---- family state -------------------------------------------------------------------------------
struct kevra_dev_spec_VZ107 {
    kevra_dsp_config dsp_config;
    kevra_ffe_config ffe_config;
    UINT32 tx_fifo_head;
    UINT32 tx_fifo_start;
    UINT32 tx_fifo_size;
    UINT16 dsp_reset_counter;
    UINT16 spd_default;
    BOOLEAN phy_init_script;
    BOOLEAN ttl_workaround;
};

struct kevra_dev_spec_VZ101 {
    BOOLEAN dma_fairness;
};

struct kevra_dev_spec_VZ102 {
    UINT32 tbi_compatibility;
    BOOLEAN dma_fairness;
    BOOLEAN init_phy_disabled;
};

struct kevra_dev_spec_VZ111 {
    BOOLEAN laa_is_present;
    UINT32 smb_counter;
    // The lock lives inside the record, so assigning a fresh kevra_hw over it overwrites the lock
    // as well; do that only while nobody holds it.
    TOVI_SPIN_LOCK swflag_mutex;
};

struct kevra_dev_spec_vz116lan {
    BOOLEAN mdic_wa_enable;
};

inline constexpr int KEVRA_SHADOW_RAM_WORDS = 2048;

struct kevra_shadow_ram {
    // Each value sits beside its own flag, so the array is not a flat image of the NVM: copy words
    // in and out one at a time, not as a block.
    UINT16 value;
    BOOLEAN modified;
};

struct kevra_dev_spec_vth8lan {
    BOOLEAN jltr_lock_loss_workaround_enabled;
    // With 2048 entries of at least 4 bytes this takes 8 KiB or more, and through the union each
    // kevra_hw carries that space whatever its family. Keep this in mind before placing the record
    // on a small stack.
    kevra_shadow_ram shadow_ram[KEVRA_SHADOW_RAM_WORDS];
    TOVI_SPIN_LOCK nvm_mutex;
    TOVI_SPIN_LOCK swflag_mutex;
    BOOLEAN nvm_k1_enabled;
    BOOLEAN eee_disable;
    UINT16 eee_lp_ability;
};

struct kevra_dev_spec_VZ121 {
    BOOLEAN sgmii_active;
    BOOLEAN global_device_reset;
    BOOLEAN eee_disable;
    BOOLEAN module_plugged;
    BOOLEAN clear_semaphore_once;
    UINT32 mtu;
    sfp_kevra_flags eth_flags;
    UINT8 media_port;
    BOOLEAN media_changed;
};

struct kevra_dev_spec_vf {
    UINT32 vf_number;
    UINT32 v2p_mailbox;
};

// ---- the record ---------------------------------------------------------------------------------
struct kevra_hw {
    // Holds the adapter handle, and has to be set before the shared code reads configuration space
    // or registers through this record.
    void* back;
    UINT8* hw_addr;
    UINT8* flash_address;
    unsigned long io_base;
    kevra_mac_info mac;
    kevra_fc_info fc;
    kevra_phy_info phy;
    kevra_nvm_info nvm;
    kevra_bus_info bus;
    kevra_mbx_info mbx;
    kevra_host_mng_dhcp_cookie mng_cookie;
    // The members share their storage and nothing in the union says which one is in use. Touch
    // only the member of the family the record was set up for: writing another would overwrite its
    // flags, counters or locks.
    union {
        kevra_dev_spec_VZ107 _VZ107;
        kevra_dev_spec_VZ101 _VZ101;
        kevra_dev_spec_VZ102 _VZ102;
        kevra_dev_spec_VZ111 _VZ111;
        kevra_dev_spec_vz116lan _vz116lan;
        kevra_dev_spec_vth8lan vth8lan;
        kevra_dev_spec_VZ121 _VZ121;
        kevra_dev_spec_vf vf;
    } dev_spec;
    // The identifiers are copied in before the family set-up, which needs them to settle mac.type:
    // device 0x7A66 becomes kevra_VZ121.
    UINT16 device_id;
    UINT16 subsystem_vendor_id;
    UINT16 subsystem_device_id;
    UINT16 vendor_id;
    UINT8 revision_id;
};
