// Generic MAC operations of the 10-gigabit families: counters, start and stop, bus information, master disable,
// LEDs, link check, receive-path helpers, packet buffers and the two hardware semaphores; and the generic EEPROM
// operations (bodies in tanvo_common_eeprom.cpp).
#pragma once

#include "tovi/adapters/module3/tanvo_hw.h"

// Installs the generic MAC and EEPROM operations.
INT32 tanvo_init_ops_generic(tanvo_hw* hw);

// The reset_hw slot's failure, else the start_hw slot's status.
INT32 tanvo_init_hw_generic(tanvo_hw* hw);
// The media type, the VLAN table and counters cleared, CTRL_EXT bit 16, then the flow-control set-up.
INT32 tanvo_start_hw_generic(tanvo_hw* hw);
INT32 tanvo_setup_fc(tanvo_hw* hw);
INT32 tanvo_start_hw_gen2(tanvo_hw* hw);
void tanvo_enable_relaxed_ordering_gen2(tanvo_hw* hw);
INT32 tanvo_clear_hw_cntrs_generic(tanvo_hw* hw);

INT32 tanvo_get_mac_addr_generic(tanvo_hw* hw, UINT8* mac_addr);
INT32 tanvo_validate_mac_addr(UINT8* mac_addr);

INT32 tanvo_get_bus_info_generic(tanvo_hw* hw);
void tanvo_set_pci_config_data_generic(tanvo_hw* hw, UINT16 link_status);
void tanvo_set_lan_id_multi_port_pcie(tanvo_hw* hw);
UINT16 tanvo_get_pcie_msix_count_generic(tanvo_hw* hw);

INT32 tanvo_stop_adapter_generic(tanvo_hw* hw);
// -12 when requests stay pending; mac.flags bit 0 then asks the next reset for a second round.
INT32 tanvo_disable_pcie_master(tanvo_hw* hw);
// Acts only while mac.flags bit 0 is set.
void tanvo_clear_tx_pending(tanvo_hw* hw);

// LED indexes 0 to 3; others give -32 without an access.
INT32 tanvo_led_on_generic(tanvo_hw* hw, UINT32 index);
INT32 tanvo_led_off_generic(tanvo_hw* hw, UINT32 index);
INT32 tanvo_blink_led_start_generic(tanvo_hw* hw, UINT32 index);
INT32 tanvo_blink_led_stop_generic(tanvo_hw* hw, UINT32 index);

INT32 tanvo_check_mac_link_generic(tanvo_hw* hw, tanvo_link_speed* speed, BOOLEAN* link_up, BOOLEAN wait);

INT32 tanvo_enable_rx_dma_generic(tanvo_hw* hw, UINT32 regval);
INT32 tanvo_disable_sec_rx_path_generic(tanvo_hw* hw);
INT32 tanvo_enable_sec_rx_path_generic(tanvo_hw* hw);
// A num_pb outside 0..8 or a headroom above mac.rx_pb_size writes nothing.
void tanvo_set_rxpba_generic(tanvo_hw* hw, int num_pb, UINT32 headroom, int strategy);
void tanvo_dcb_get_rtrup2tc_generic(tanvo_hw* hw, UINT8* map);

INT32 tanvo_get_eeprom_semaphore(tanvo_hw* hw);
void tanvo_release_eeprom_semaphore(tanvo_hw* hw);
INT32 tanvo_acquire_swfw_sync(tanvo_hw* hw, UINT16 mask);
void tanvo_release_swfw_sync(tanvo_hw* hw, UINT16 mask);

// ---- receive address and VLAN filters (bodies in tanvo_common_filters.cpp) ---------------------

// Pools run 0 to 63; a clear's 0xFFFFFFFF means all of them. A pool outside writes nothing.
INT32 tanvo_set_rar_generic(tanvo_hw* hw, UINT32 index, UINT8* addr, UINT32 vmdq, UINT32 enable_addr);
INT32 tanvo_clear_rar_generic(tanvo_hw* hw, UINT32 index);
INT32 tanvo_init_rx_addrs_generic(tanvo_hw* hw);
void tanvo_add_uc_addr(tanvo_hw* hw, UINT8* addr, UINT32 vmdq);
INT32 tanvo_update_uc_addr_list_generic(tanvo_hw* hw, UINT8* addr_list, UINT32 addr_count, tanvo_mc_addr_itr next);
// The entry used, or -10 when the table is full.
INT32 tanvo_insert_mac_addr_generic(tanvo_hw* hw, UINT8* addr, UINT32 vmdq);
// Sets the address's bit in mac.mta_shadow only; the list update writes the table.
void tanvo_set_mta(tanvo_hw* hw, UINT8* mc_addr);
INT32 tanvo_update_mc_addr_list_generic(tanvo_hw* hw, UINT8* mc_addr_list, UINT32 mc_addr_count, tanvo_mc_addr_itr next,
                                        BOOLEAN clear);
INT32 tanvo_enable_mc_generic(tanvo_hw* hw);
INT32 tanvo_disable_mc_generic(tanvo_hw* hw);
INT32 tanvo_set_kqsel_generic(tanvo_hw* hw, UINT32 rar, UINT32 vmdq);
INT32 tanvo_set_kqsel_san_mac_generic(tanvo_hw* hw, UINT32 vmdq);
// The entry itself is cleared with its last pool, except entry 0.
INT32 tanvo_clear_kqsel_generic(tanvo_hw* hw, UINT32 rar, UINT32 vmdq);
INT32 tanvo_init_uta_tables_generic(tanvo_hw* hw);
// VLAN 0 is entry 0; else the VLAN's entry, the first free one, or -25.
INT32 tanvo_find_vlvf_slot(tanvo_hw* hw, UINT32 vlan);
INT32 tanvo_set_vlvf_generic(tanvo_hw* hw, UINT32 vlan, UINT32 vind, BOOLEAN vlan_on, BOOLEAN* vfta_changed);
INT32 tanvo_set_vfta_generic(tanvo_hw* hw, UINT32 vlan, UINT32 vind, BOOLEAN vlan_on);
INT32 tanvo_clear_vfta_generic(tanvo_hw* hw);
// The pools below pf are the virtual functions.
void tanvo_set_mac_anti_spoofing(tanvo_hw* hw, BOOLEAN enable, int pf);
void tanvo_set_vlan_anti_spoofing(tanvo_hw* hw, BOOLEAN enable, int vf);

// ---- EEPROM ------------------------------------------------------------------------------------

enum tanvo_eeprom_block_type : UINT32 {
    tanvo_type_undefined = 0,
    tanvo_type_mac_address = 0x1,
    tanvo_type_alt_mac_addr = 0x2,
    tanvo_type_fcoe_config = 0x4,
    tanvo_type_wol_config = 0x8,
    tanvo_type_pointer = 0x10,
    tanvo_type_general_config = 0x20,
    tanvo_type_preboot_data = 0x40,
    tanvo_type_iscsi_boot_cfg = 0x80,
    tanvo_type_flash_config = 0x100,
    tanvo_type_lan_core_module = 0x200,
    tanvo_type_san_mac = 0x400,
    tanvo_type_alt_san_mac = 0x800,
    tanvo_type_user = 0x80000000,
    tanvo_type_all = 0xFFFFFFFF,
};

// A run of words whose bits under word_mask an image write carries over from the board.
struct tanvo_eeprom_protected_block {
    UINT32 word_address;  // the first word, or the pointer word when `pointer` is set
    tanvo_eeprom_block_type block_type;
    BOOLEAN pointer;
    UINT32 pointed_word_offset;  // added to the pointer's value
    UINT32 block_size;           // words; 0: taken from the EEPROM
    UINT16 word_mask;
    UINT16* buffer;  // the caller's block_size words
};

struct tanvo_pba {
    UINT16 word[2];     // words 0x15 and 0x16
    UINT16* pba_block;  // its first word the block's length in words, itself counted
};

struct tanvo_nvm_version {
    UINT32 etk_id;
    UINT8 nvm_major;
    UINT16 nvm_minor;
    UINT8 nvm_id;
    UINT8 phy_fw_maj;
    UINT16 phy_fw_min;
    UINT8 phy_fw_id;
    UINT8 devstart_major;
    UINT8 devstart_minor;
    UINT16 oem_specific;
    UINT8 phy_vend_maj;
    UINT8 phy_vend_min;
    BOOLEAN or_valid;
    UINT8 or_major;
    UINT16 or_build;
    UINT8 or_patch;
};

INT32 tanvo_init_eeprom_params_generic(tanvo_hw* hw);

// A range past word_size or past the registers' 14-bit word field gives -1 without an access.
INT32 tanvo_read_eerd_generic(tanvo_hw* hw, UINT16 offset, UINT16* data);
INT32 tanvo_read_eerd_buffer_generic(tanvo_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
INT32 tanvo_write_eewr_generic(tanvo_hw* hw, UINT16 offset, UINT16 data);
INT32 tanvo_write_eewr_buffer_generic(tanvo_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// ee_reg 0: EERD, 1: EEWR.
INT32 tanvo_poll_eerd_eewr_done(tanvo_hw* hw, UINT32 ee_reg);

// The SPI pins of EEC, under the software/firmware semaphore's mask 0x1.
INT32 tanvo_read_eeprom_bit_bang_generic(tanvo_hw* hw, UINT16 offset, UINT16* data);
INT32 tanvo_read_eeprom_buffer_bit_bang_generic(tanvo_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
INT32 tanvo_write_eeprom_generic(tanvo_hw* hw, UINT16 offset, UINT16 data);
INT32 tanvo_write_eeprom_buffer_bit_bang_generic(tanvo_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// Probes the page size with 128 words written at the first 128-aligned offset of the range that holds them.
INT32 tanvo_detect_eeprom_page_size_generic(tanvo_hw* hw, UINT16 offset, UINT16 words);

// The flash-register word write; the caller holds the semaphore. A protected word is skipped and the write
// answers -37 at its end.
INT32 tanvo_write_eeprom_flsw_generic(tanvo_hw* hw, UINT16 offset, UINT16 data);
INT32 tanvo_write_eeprom_buffer_flsw_generic(tanvo_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
INT32 tanvo_get_flsw_op_done(tanvo_hw* hw, BOOLEAN* global_done, BOOLEAN check_protected);

UINT16 tanvo_calc_eeprom_checksum_generic(tanvo_hw* hw);
// -2 on a mismatch; the computed checksum goes to checksum_val when given.
INT32 tanvo_validate_eeprom_checksum_generic(tanvo_hw* hw, UINT16* checksum_val);
INT32 tanvo_update_eeprom_checksum_generic(tanvo_hw* hw);

// 0x7FFFFFFF when the number is kept as a string.
INT32 tanvo_read_pba_num_generic(tanvo_hw* hw, UINT32* pba_num);
INT32 tanvo_read_pba_string_generic(tanvo_hw* hw, UINT8* pba_num, UINT32 pba_num_size);
// With eeprom_buf the words come from that image of eeprom_buf_size words, else from the device.
INT32 tanvo_get_pba_block_size(tanvo_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size, UINT16* pba_block_size);
INT32 tanvo_read_pba_raw(tanvo_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size, UINT16 max_pba_block_size,
                         tanvo_pba* pba);
INT32 tanvo_write_pba_raw(tanvo_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size, tanvo_pba* pba);

void tanvo_get_nvm_version(tanvo_hw* hw, tanvo_nvm_version* nvm_ver);

// Without blocks the rows that pass are counted into *blocks_number; with them at most *blocks_number are filled.
INT32 tanvo_get_protected_blocks_from_table(tanvo_hw* hw, tanvo_eeprom_protected_block* table, UINT32 table_rows,
                                            tanvo_eeprom_protected_block* blocks, UINT16* blocks_number,
                                            UINT32 block_type_mask, UINT16* eeprom_buffer, UINT32 eeprom_buffer_size);
INT32 tanvo_get_protected_block_size_generic(tanvo_hw* hw, tanvo_eeprom_protected_block* block, UINT16* eeprom_buffer,
                                             UINT32 eeprom_buffer_size);
INT32 tanvo_read_protected_blocks_generic(tanvo_hw* hw, tanvo_eeprom_protected_block* blocks, UINT16 blocks_number,
                                          UINT16* eeprom_buffer, UINT32 eeprom_buffer_size);
INT32 tanvo_write_protected_blocks_generic(tanvo_hw* hw, tanvo_eeprom_protected_block* blocks, UINT16 blocks_number,
                                           UINT16* eeprom_buffer, UINT32 eeprom_buffer_size);
INT32 tanvo_read_eeprom_protected_block_generic(tanvo_hw* hw, tanvo_eeprom_protected_block* block,
                                                UINT16* eeprom_buffer, UINT32 eeprom_buffer_size);
// With an image the image's own bits outside word_mask stay; without one the device's do.
INT32 tanvo_write_eeprom_protected_block_generic(tanvo_hw* hw, tanvo_eeprom_protected_block* block,
                                                 UINT16* eeprom_buffer, UINT32 eeprom_buffer_size);
