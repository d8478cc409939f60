// The 10-gigabit hardware layer's record, its four operation tables and its status codes.
// C-shaped on purpose: the module's interface record embeds tanvo_hw first and the families fill the tables.
#pragma once

#include <cstddef>

#include "common/zelm_types.h"

// ---- status codes ------------------------------------------------------------------------------
inline constexpr INT32 TANVO_SUCCESS = 0;
// Every failure code from here down to TANVO_ERR_MBX is negative, with gaps in the numbering, so a
// value can't serve as a table index. Test against TANVO_SUCCESS rather than the sign, because
// TANVO_NOT_IMPLEMENTED is positive.
inline constexpr INT32 TANVO_ERR_EEPROM = -1;
inline constexpr INT32 TANVO_ERR_EEPROM_CHECKSUM = -2;
inline constexpr INT32 TANVO_ERR_PHY = -3;
inline constexpr INT32 TANVO_ERR_CONFIG = -4;
inline constexpr INT32 TANVO_ERR_PARAM = -5;
inline constexpr INT32 TANVO_ERR_LINK_SETUP = -8;
inline constexpr INT32 TANVO_ERR_INVALID_MAC_ADDR = -10;
inline constexpr INT32 TANVO_ERR_DEVICE_NOT_SUPPORTED = -11;
inline constexpr INT32 TANVO_ERR_MASTER_REQUESTS_PENDING = -12;
inline constexpr INT32 TANVO_ERR_INVALID_LINK_SETTINGS = -13;
inline constexpr INT32 TANVO_ERR_AUTONEG_NOT_COMPLETE = -14;
inline constexpr INT32 TANVO_ERR_RESET_FAILED = -15;
inline constexpr INT32 TANVO_ERR_SWFW_SYNC = -16;
inline constexpr INT32 TANVO_ERR_PHY_ADDR_INVALID = -17;
inline constexpr INT32 TANVO_ERR_I2C = -18;
inline constexpr INT32 TANVO_ERR_SFP_NOT_SUPPORTED = -19;
inline constexpr INT32 TANVO_ERR_SFP_NOT_PRESENT = -20;
inline constexpr INT32 TANVO_ERR_SFP_NO_INIT_SEQ_PRESENT = -21;
inline constexpr INT32 TANVO_ERR_NO_SAN_ADDR_PTR = -22;
inline constexpr INT32 TANVO_ERR_STREAMAR_REINIT_FAILED = -23;
inline constexpr INT32 TANVO_ERR_EEPROM_VERSION = -24;
inline constexpr INT32 TANVO_ERR_NO_SPACE = -25;
inline constexpr INT32 TANVO_ERR_OVERTEMP = -26;
inline constexpr INT32 TANVO_ERR_FC_NOT_NEGOTIATED = -27;
inline constexpr INT32 TANVO_ERR_SFP_SETUP_NOT_COMPLETE = -30;
inline constexpr INT32 TANVO_ERR_PBA_SECTION = -31;
inline constexpr INT32 TANVO_ERR_INVALID_ARGUMENT = -32;
inline constexpr INT32 TANVO_ERR_HOST_INTERFACE_COMMAND = -33;
inline constexpr INT32 TANVO_ERR_INVALID_MAC_ADDR_FROM_PF = -34;
inline constexpr INT32 TANVO_ERR_BYPASS = -35;
// Negative like its neighbours although the name lacks ERR, so a check for any value other than
// TANVO_SUCCESS catches it too.
inline constexpr INT32 TANVO_NOT_SUPPORTED_THERMAL = -36;
inline constexpr INT32 TANVO_ERR_FLASH_PROTECTED = -37;
inline constexpr INT32 TANVO_ERR_MBX = -100;
// The largest INT32 value, and positive. A check such as status < 0 would take it for success,
// while status != TANVO_SUCCESS does not.
inline constexpr INT32 TANVO_NOT_IMPLEMENTED = 0x7FFFFFFF;

// ---- enumerations (held in 32-bit fields) -------------------------------------------------------
enum tanvo_mac_type : UINT32 {
    // Zero, so a zero-filled record reads as a MAC not yet known rather than as a real one.
    tanvo_mac_unknown = 0,
    tanvo_mac_VZ411EB = 1,
    tanvo_mac_VZ412EB = 2,
    tanvo_mac_VZ412_vf = 3,
    tanvo_mac_VZ402 = 4,
    tanvo_mac_VZ402_vf = 5,
    tanvo_mac_VZ403 = 6,
    tanvo_mac_VZ403_vf = 7,
    // One past the last type, not a type itself. The values are written out, so a new type does
    // not push this one up: raise it by hand.
    tanvo_num_macs = 8,
};

// Uninitialized and none are different answers: 0 in a zero-filled record means nobody has looked
// yet, 3 means there is no EEPROM.
enum tanvo_eeprom_type : UINT32 {
    tanvo_eeprom_uninitialized = 0,
    tanvo_eeprom_spi = 1,
    tanvo_flash = 2,
    tanvo_eeprom_none = 3,
};

// Here too 0 (unknown) and 1 (none) differ. The tn and aq types are the two for which
// _ToviTanvoGetPhyFwVersion asks for a firmware version; it refuses the others.
enum tanvo_phy_type : UINT32 {
    tanvo_phy_unknown = 0,
    tanvo_phy_none = 1,
    tanvo_phy_tn = 2,
    tanvo_phy_aq = 3,
    tanvo_phy_cu_unknown = 4,
    tanvo_phy_qt = 5,
    tanvo_phy_xaui = 6,
    tanvo_phy_nl = 7,
    tanvo_phy_sfp_passive_tyco = 8,
    tanvo_phy_sfp_passive_unknown = 9,
    tanvo_phy_sfp_active_unknown = 10,
    tanvo_phy_sfp_avago = 11,
    tanvo_phy_sfp_ftl = 12,
    tanvo_phy_sfp_ftl_active = 13,
    tanvo_phy_sfp_unknown = 14,
    tanvo_phy_sfp_corva = 15,
    tanvo_phy_sfp_unsupported = 16,
    tanvo_phy_generic = 17,
};

// Zero is a real module type here, so a zero-filled record reads as tanvo_sfp_type_da_cu and not
// as unknown. From 3 to 16 the values run in pairs, the core1 value one above its core0 value:
// srlr is 5 and 6, for example.
enum tanvo_sfp_type : UINT32 {
    tanvo_sfp_type_da_cu = 0,
    tanvo_sfp_type_sr = 1,
    tanvo_sfp_type_lr = 2,
    tanvo_sfp_type_da_cu_core0 = 3,
    tanvo_sfp_type_da_cu_core1 = 4,
    tanvo_sfp_type_srlr_core0 = 5,
    tanvo_sfp_type_srlr_core1 = 6,
    tanvo_sfp_type_da_act_lmt_core0 = 7,
    tanvo_sfp_type_da_act_lmt_core1 = 8,
    tanvo_sfp_type_1g_cu_core0 = 9,
    tanvo_sfp_type_1g_cu_core1 = 10,
    tanvo_sfp_type_1g_sx_core0 = 11,
    tanvo_sfp_type_1g_sx_core1 = 12,
    tanvo_sfp_type_1g_lx_core0 = 13,
    tanvo_sfp_type_1g_lx_core1 = 14,
    tanvo_sfp_type_er_core0 = 15,
    tanvo_sfp_type_er_core1 = 16,
    // This and the next value sit at the top of the 16-bit range, clear of the running numbers.
    // The enumeration is 32 bits wide and unsigned, so they do not turn negative.
    tanvo_sfp_type_not_present = 0xFFFE,
    tanvo_sfp_type_unknown = 0xFFFF,
};

enum tanvo_media_type : UINT32 {
    tanvo_media_type_unknown = 0,
    tanvo_media_type_fiber = 1,
    tanvo_media_type_fiber_fixed = 2,
    tanvo_media_type_fiber_qsfp = 3,
    tanvo_media_type_fiber_lco = 4,
    tanvo_media_type_copper = 5,
    tanvo_media_type_backplane = 6,
    tanvo_media_type_cx4 = 7,
    tanvo_media_type_virtual = 8,
};

// The two low bits combine: receive pause 1 plus transmit pause 2 gives full 3. The default value
// 4 has neither bit set, so a bit test on it looks the same as none; compare it as a whole value
// before testing bits.
enum tanvo_fc_mode : UINT32 {
    tanvo_fc_none = 0,
    tanvo_fc_rx_pause = 1,
    tanvo_fc_tx_pause = 2,
    tanvo_fc_full = 3,
    tanvo_fc_default = 4,
};

enum tanvo_smart_speed : UINT32 {
    tanvo_smart_speed_auto = 0,
    tanvo_smart_speed_on = 1,
    tanvo_smart_speed_off = 2,
};

enum tanvo_bus_type : UINT32 {
    tanvo_bus_type_unknown = 0,
    tanvo_bus_type_pci = 1,
    tanvo_bus_type_pcix = 2,
    tanvo_bus_type_pci_express = 3,
    tanvo_bus_type_reserved = 4,
};

// Each named speed has the number in its name as its value, so it can be printed directly. The
// reserved value is merely one past the largest, 8001 after 8000, and is no speed.
enum tanvo_bus_speed : UINT32 {
    tanvo_bus_speed_unknown = 0,
    tanvo_bus_speed_33 = 33,
    tanvo_bus_speed_66 = 66,
    tanvo_bus_speed_100 = 100,
    tanvo_bus_speed_120 = 120,
    tanvo_bus_speed_133 = 133,
    tanvo_bus_speed_2500 = 2500,
    tanvo_bus_speed_5000 = 5000,
    tanvo_bus_speed_8000 = 8000,
    tanvo_bus_speed_reserved = 8001,
};

// PCI Express widths count lanes and the parallel bus widths count bits, so 8 means eight lanes
// and 32 means a 32-bit bus. The two sets do not overlap, which lets one field hold either.
enum tanvo_bus_width : UINT32 {
    tanvo_bus_width_unknown = 0,
    tanvo_bus_width_pcie_x1 = 1,
    tanvo_bus_width_pcie_x2 = 2,
    tanvo_bus_width_pcie_x4 = 4,
    tanvo_bus_width_pcie_x8 = 8,
    tanvo_bus_width_32 = 32,
    tanvo_bus_width_64 = 64,
    tanvo_bus_width_reserved = 65,
};

// A bit set of speeds.
using tanvo_link_speed = UINT32;
// Each speed has its own bit, so sets are built with OR: 1 gigabit and 10 gigabit together are
// 0x20 | 0x80 = 0xA0. Test with AND, since an equality test fails once a second speed is in the
// set.
inline constexpr tanvo_link_speed TANVO_LINK_SPEED_100_FULL = 0x08;
inline constexpr tanvo_link_speed TANVO_LINK_SPEED_1GB_FULL = 0x20;
inline constexpr tanvo_link_speed TANVO_LINK_SPEED_10GB_FULL = 0x80;
using tanvo_autoneg_advertised = UINT32;

// Declared ahead because the tables below take a pointer to the record, while the record holds
// those tables by value and so can only be defined after them.
struct tanvo_hw;
// The next address of the caller's list, its pool in *vmdq.
using tanvo_mc_addr_itr = UINT8* (*)(tanvo_hw* hw, UINT8** mc_addr_ptr, UINT32* vmdq);
// Its layout and use belong to the EEPROM operations.
struct tanvo_eeprom_protected_block;

// ---- operation tables (slot order is the declaration order) ------------------------------------
struct tanvo_mac_operations {
    // Nearly every slot takes the record that holds the table, which is how an implementation
    // reaches the shared state and, through back, the registers.
    INT32 (*init_hw)(tanvo_hw*);
    INT32 (*reset_hw)(tanvo_hw*);
    INT32 (*start_hw)(tanvo_hw*);
    INT32 (*clear_hw_cntrs)(tanvo_hw*);
    void (*enable_relaxed_ordering)(tanvo_hw*);
    // Returns the media type itself and not a status. Comparing it with TANVO_SUCCESS would
    // compile, but 0 here is tanvo_media_type_unknown.
    tanvo_media_type (*get_media_type)(tanvo_hw*);
    UINT32 (*get_supported_physical_layer)(tanvo_hw*);
    INT32 (*get_mac_addr)(tanvo_hw*, UINT8*);
    INT32 (*get_san_mac_addr)(tanvo_hw*, UINT8*);
    INT32 (*set_san_mac_addr)(tanvo_hw*, UINT8*);
    INT32 (*get_device_caps)(tanvo_hw*, UINT16*);
    INT32 (*get_wwn_prefix)(tanvo_hw*, UINT16*, UINT16*);
    INT32 (*get_fcoe_boot_status)(tanvo_hw*, UINT16*);
    INT32 (*stop_adapter)(tanvo_hw*);
    INT32 (*get_bus_info)(tanvo_hw*);
    void (*set_lan_id)(tanvo_hw*);
    INT32 (*read_analog_reg8)(tanvo_hw*, UINT32, UINT8*);
    INT32 (*write_analog_reg8)(tanvo_hw*, UINT32, UINT8);
    INT32 (*setup_sfp)(tanvo_hw*);
    INT32 (*enable_rx_dma)(tanvo_hw*, UINT32);
    INT32 (*disable_sec_rx_path)(tanvo_hw*);
    INT32 (*enable_sec_rx_path)(tanvo_hw*);
    // The acquire reports a status and the release does not. Release only what an acquire returned
    // TANVO_SUCCESS for, and with the same mask.
    INT32 (*acquire_swfw_sync)(tanvo_hw*, UINT16);
    void (*release_swfw_sync)(tanvo_hw*, UINT16);
    void (*disable_tx_laser)(tanvo_hw*);
    void (*enable_tx_laser)(tanvo_hw*);
    void (*flap_tx_laser)(tanvo_hw*);
    // The speed argument is passed by value and is a bit set, so it can name several speeds at
    // once; check_link and get_link_capabilities hand theirs back through pointers.
    INT32 (*setup_link)(tanvo_hw*, tanvo_link_speed, BOOLEAN);
    INT32 (*check_link)(tanvo_hw*, tanvo_link_speed*, BOOLEAN*, BOOLEAN);
    INT32 (*get_link_capabilities)(tanvo_hw*, tanvo_link_speed*, BOOLEAN*);
    void (*setup_rxpba)(tanvo_hw*, int, UINT32, int);
    INT32 (*led_on)(tanvo_hw*, UINT32);
    INT32 (*led_off)(tanvo_hw*, UINT32);
    INT32 (*blink_led_start)(tanvo_hw*, UINT32);
    INT32 (*blink_led_stop)(tanvo_hw*, UINT32);
    INT32 (*set_rar)(tanvo_hw*, UINT32, UINT8*, UINT32, UINT32);
    INT32 (*set_uc_addr)(tanvo_hw*, UINT32, UINT8*);
    INT32 (*clear_rar)(tanvo_hw*, UINT32);
    INT32 (*insert_mac_addr)(tanvo_hw*, UINT8*, UINT32);
    INT32 (*set_kqsel)(tanvo_hw*, UINT32, UINT32);
    INT32 (*set_kqsel_san_mac)(tanvo_hw*, UINT32);
    INT32 (*clear_kqsel)(tanvo_hw*, UINT32, UINT32);
    INT32 (*init_rx_addrs)(tanvo_hw*);
    // The addresses come through the iterator, which returns the next one on each call, so the
    // caller's list need not be a packed array of six-byte entries.
    INT32 (*update_uc_addr_list)(tanvo_hw*, UINT8*, UINT32, tanvo_mc_addr_itr);
    INT32 (*update_mc_addr_list)(tanvo_hw*, UINT8*, UINT32, tanvo_mc_addr_itr, BOOLEAN);
    INT32 (*enable_mc)(tanvo_hw*);
    INT32 (*disable_mc)(tanvo_hw*);
    INT32 (*clear_vfta)(tanvo_hw*);
    INT32 (*set_vfta)(tanvo_hw*, UINT32, UINT32, BOOLEAN);
    INT32 (*set_vlvf)(tanvo_hw*, UINT32, UINT32, BOOLEAN, BOOLEAN*);
    INT32 (*init_uta_tables)(tanvo_hw*);
    void (*set_mac_anti_spoofing)(tanvo_hw*, BOOLEAN, int);
    void (*set_vlan_anti_spoofing)(tanvo_hw*, BOOLEAN, int);
    INT32 (*fc_enable)(tanvo_hw*);
    INT32 (*set_fw_drv_ver)(tanvo_hw*, UINT8, UINT8, UINT8, UINT8);
    INT32 (*get_thermal_sensor_data)(tanvo_hw*);
    INT32 (*init_thermal_sensor_thresh)(tanvo_hw*);
    INT32 (*bypass_rw)(tanvo_hw*, UINT32, UINT32*);
    // The only slot in this table without the record: it can judge only by the two values it is
    // given.
    BOOLEAN (*bypass_valid_rd)(UINT32, UINT32);
    INT32 (*bypass_set)(tanvo_hw*, UINT32, UINT32, UINT32);
    INT32 (*bypass_rd_eep)(tanvo_hw*, UINT32, UINT8*);
    INT32 (*dmac_config)(tanvo_hw*);
    INT32 (*dmac_update_tcs)(tanvo_hw*);
    INT32 (*dmac_config_tcs)(tanvo_hw*);
    void (*get_rtrup2tc)(tanvo_hw*, UINT8*);
};

struct tanvo_eeprom_operations {
    // Returns a status, unlike the slot of the same name in the mailbox table, which returns
    // nothing.
    INT32 (*init_params)(tanvo_hw*);
    INT32 (*read)(tanvo_hw*, UINT16, UINT16*);
    // Both numbers are UINT16, so the compiler does not notice when a caller swaps them.
    INT32 (*read_buffer)(tanvo_hw*, UINT16, UINT16, UINT16*);
    INT32 (*write)(tanvo_hw*, UINT16, UINT16);
    INT32 (*write_buffer)(tanvo_hw*, UINT16, UINT16, UINT16*);
    INT32 (*validate_checksum)(tanvo_hw*, UINT16*);
    INT32 (*update_checksum)(tanvo_hw*);
    // The checksum is the return value, which leaves no room for a failure code; validate_checksum
    // hands its value back through a pointer and returns a status.
    UINT16 (*calc_checksum)(tanvo_hw*);
    // The block type is only declared in this header, so code that sees no definition can pass the
    // pointer along but not index it or take its size.
    INT32 (*get_protected_block_size)(tanvo_hw*, tanvo_eeprom_protected_block*, UINT16*, UINT32);
    INT32 (*get_protected_blocks)(tanvo_hw*, tanvo_eeprom_protected_block*, UINT16*, UINT32, UINT16*, UINT32);
    INT32 (*read_protected_blocks)(tanvo_hw*, tanvo_eeprom_protected_block*, UINT16, UINT16*, UINT32);
    INT32 (*write_protected_blocks)(tanvo_hw*, tanvo_eeprom_protected_block*, UINT16, UINT16*, UINT32);
};

struct tanvo_phy_operations {
    INT32 (*identify)(tanvo_hw*);
    INT32 (*identify_sfp)(tanvo_hw*);
    // May be left empty: _ToviTanvoDetectPhy tests this slot for null before it calls it.
    INT32 (*init)(tanvo_hw*);
    INT32 (*reset)(tanvo_hw*);
    // The two UINT32 arguments look alike to the compiler, so a swapped register and device number
    // would go through unnoticed.
    INT32 (*read_reg)(tanvo_hw*, UINT32, UINT32, UINT16*);
    INT32 (*write_reg)(tanvo_hw*, UINT32, UINT32, UINT16);
    INT32 (*read_reg_mdi)(tanvo_hw*, UINT32, UINT32, UINT16*);
    INT32 (*write_reg_mdi)(tanvo_hw*, UINT32, UINT32, UINT16);
    INT32 (*setup_link)(tanvo_hw*);
    INT32 (*setup_link_speed)(tanvo_hw*, tanvo_link_speed, BOOLEAN);
    INT32 (*check_link)(tanvo_hw*, tanvo_link_speed*, BOOLEAN*);
    INT32 (*get_firmware_version)(tanvo_hw*, UINT16*);
    INT32 (*read_i2c_byte)(tanvo_hw*, UINT8, UINT8, UINT8*);
    INT32 (*write_i2c_byte)(tanvo_hw*, UINT8, UINT8, UINT8);
    INT32 (*read_i2c_sff8472)(tanvo_hw*, UINT8, UINT8*);
    INT32 (*read_i2c_eeprom)(tanvo_hw*, UINT8, UINT8*);
    INT32 (*write_i2c_eeprom)(tanvo_hw*, UINT8, UINT8);
    void (*i2c_bus_clear)(tanvo_hw*);
    INT32 (*check_overtemp)(tanvo_hw*);
};

struct tanvo_mbx_operations {
    void (*init_params)(tanvo_hw*);
    INT32 (*read)(tanvo_hw*, UINT32*, UINT16, UINT16);
    INT32 (*write)(tanvo_hw*, UINT32*, UINT16, UINT16);
    INT32 (*read_posted)(tanvo_hw*, UINT32*, UINT16, UINT16);
    INT32 (*write_posted)(tanvo_hw*, UINT32*, UINT16, UINT16);
    INT32 (*check_for_msg)(tanvo_hw*, UINT16);
    INT32 (*check_for_ack)(tanvo_hw*, UINT16);
    INT32 (*check_for_rst)(tanvo_hw*, UINT16);
};

// Every slot a function pointer of one size: the slot counts follow from the tables' sizes.
static_assert(sizeof(tanvo_mac_operations) == 65 * sizeof(void (*)()));
// On a 64-bit build this is 12 * 8 = 96 bytes. Adding or dropping a slot stops the build until the
// count is changed too, but two slots that trade places pass unnoticed.
static_assert(sizeof(tanvo_eeprom_operations) == 12 * sizeof(void (*)()));
static_assert(sizeof(tanvo_phy_operations) == 19 * sizeof(void (*)()));
static_assert(sizeof(tanvo_mbx_operations) == 8 * sizeof(void (*)()));

// ---- sub-records -------------------------------------------------------------------------------
struct tanvo_thermal_diode_data {
    UINT8 location;
    UINT8 temp;
    UINT8 caution_thresh;
    UINT8 max_op_thresh;
};

struct tanvo_thermal_sensor_data {
    // Three fixed entries of four bytes each. In tanvo_mac_info the enabled flag follows directly,
    // so an index above 2 runs into other fields.
    tanvo_thermal_diode_data sensor[3];
};

struct tanvo_dmac_config {
    UINT16 watchdog_timer;
    BOOLEAN fcoe_en;
    UINT32 link_speed;
    UINT8 fcoe_tc;
    UINT8 num_tcs;
};

struct tanvo_mac_info {
    tanvo_mac_operations ops;
    // A different enumeration from the adapter's ToviMacType, by which tanvo_i.cpp chooses window
    // sizes and analog paging. Do not compare values of one with the other.
    tanvo_mac_type type;
    // Six raw bytes, as in the two arrays after it: there is no terminator, so copy and compare by
    // length.
    UINT8 addr[6];
    UINT8 perm_addr[6];
    UINT8 san_addr[6];
    UINT16 wwnn_prefix;
    UINT16 wwpn_prefix;
    // 128 words of 32 bits, 4096 bits in all. The bound is fixed, whatever mcft_size holds.
    UINT32 mta_shadow[128];
    INT32 mc_filter_type;
    UINT32 mcft_size;
    UINT32 vft_size;
    UINT32 num_rar_entries;
    UINT32 rar_highwater;
    UINT32 rx_pb_size;
    UINT32 max_tx_queues;
    UINT32 max_rx_queues;
    UINT32 orig_autoc;
    UINT32 cached_autoc;
    // One byte wide while num_rar_entries is 32 bits, so only indexes up to 255 fit.
    UINT8 san_mac_rar_index;
    BOOLEAN get_link_status;
    UINT32 orig_autoc2;
    UINT16 max_msix_vectors;
    BOOLEAN arc_subsystem_valid;
    BOOLEAN orig_link_settings_stored;
    BOOLEAN autotry_restart;
    UINT8 flags;
    tanvo_thermal_sensor_data thermal_sensor_data;
    BOOLEAN thermal_sensor_enabled;
    BOOLEAN debug_mode;
    BOOLEAN is_fpga;
    tanvo_dmac_config dmac_config;
};

struct tanvo_addr_filter_info {
    UINT32 num_mc_addrs;
    UINT32 rar_used_count;
    UINT32 mta_in_use;
    UINT32 overflow_promisc;
    BOOLEAN user_set_promisc;
};

struct tanvo_fc_info {
    UINT32 high_water[8];
    UINT32 low_water[8];
    UINT16 pause_time;
    BOOLEAN send_xon;
    BOOLEAN strict_ieee;
    BOOLEAN disable_fc_autoneg;
    BOOLEAN fc_was_autonegged;
    tanvo_fc_mode current_mode;
    tanvo_fc_mode requested_mode;
};

struct tanvo_phy_info {
    tanvo_phy_operations ops;
    tanvo_phy_type type;
    // _ToviTanvoSetPhyAddress lets in 0 to 31 only, because a wider number would not fit the
    // command field.
    UINT32 addr;
    // While this is 0, _ToviTanvoGetPhyId runs the identification again. Setting a new address
    // does not clear it, so the id found earlier keeps being reported.
    UINT32 id;  // 0: not yet identified
    // A zero-filled field already names a real module type, so it means something only after
    // identification.
    tanvo_sfp_type sfp_type;
    BOOLEAN sfp_setup_needed;
    UINT32 revision;
    tanvo_media_type media_type;
    BOOLEAN reset_disable;
    tanvo_autoneg_advertised autoneg_advertised;
    tanvo_smart_speed smart_speed;
    BOOLEAN smart_speed_active;
    BOOLEAN multispeed_fiber;
    BOOLEAN reset_if_overtemp;
    BOOLEAN qsfp_shared_i2c_bus;
};

struct tanvo_eeprom_info {
    tanvo_eeprom_operations ops;
    tanvo_eeprom_type type;
    UINT32 semaphore_delay;
    UINT16 word_size;
    UINT16 address_bits;
    UINT16 word_page_size;
};

struct tanvo_bus_info {
    tanvo_bus_speed speed;
    tanvo_bus_width width;
    tanvo_bus_type type;
    UINT16 func;
    UINT16 lan_id;
};

struct tanvo_mbx_stats {
    // These are unsigned 32-bit counters and wrap from 4294967295 to 0, so take differences in
    // unsigned arithmetic.
    UINT32 msgs_tx;
    UINT32 msgs_rx;
    UINT32 acks;
    UINT32 reqs;
    UINT32 rsts;
};

struct tanvo_mbx_info {
    tanvo_mbx_operations ops;
    tanvo_mbx_stats stats;
    UINT32 timeout;
    UINT32 usec_delay;
    UINT32 v2p_mailbox;
    UINT16 size;
};

// ---- the record --------------------------------------------------------------------------------
struct tanvo_hw {
    // The register routines in tanvo_i.cpp start from the adapter's own RegisterSet and not from
    // this copy, so a remapping has to update both.
    UINT8* hw_addr;  // the adapter's RegisterSet
    void* back;      // the owning adapter: every register and configuration access goes through it
    // This and the following sub-records are held by value, so each adapter has its own operation
    // tables and they live exactly as long as the record.
    tanvo_mac_info mac;
    tanvo_addr_filter_info addr_ctrl;
    tanvo_fc_info fc;
    tanvo_phy_info phy;
    tanvo_eeprom_info eeprom;
    tanvo_bus_info bus;
    tanvo_mbx_info mbx;
    UINT16 device_id;
    UINT16 vendor_id;
    UINT16 subsystem_device_id;
    UINT16 subsystem_vendor_id;
    UINT8 revision_id;
    BOOLEAN adapter_stopped;
    int api_version;
    BOOLEAN force_full_reset;
    BOOLEAN allow_unsupported_sfp;
    BOOLEAN mng_fw_enabled;
    BOOLEAN wol_enabled;
};
