// The hardware layer's identification, its family set-up and the dispatchers over the operation tables: each
// dispatcher calls its slot, or gives its fixed answer when the slot is empty.
#pragma once

#include "tovi/adapters/module3/tanvo_hw.h"

// ---- identification and set-up ------------------------------------------------------------------
// mac.type from device_id; -11 for another vendor (mac.type untouched) or an identifier in no list.
INT32 tanvo_set_mac_type(tanvo_hw* hw);
// Identifies the controller and installs its family's operations.
INT32 tanvo_init_shared_code(tanvo_hw* hw);

// ---- MAC dispatchers ----------------------------------------------------------------------------
INT32 tanvo_init_hw(tanvo_hw* hw);
// An empty slot answers 0x7FFFFFFF, the largest INT32, and so do the other INT32 dispatchers over
// a slot unless a remark here says otherwise. The value is positive: a caller that tests only for
// results below 0 takes a missing operation for a success, so compare with 0 instead.
INT32 tanvo_reset_hw(tanvo_hw* hw);
INT32 tanvo_start_hw(tanvo_hw* hw);
INT32 tanvo_clear_hw_cntrs(tanvo_hw* hw);
// With no result to give, an empty slot is passed over silently and the caller can't learn that
// nothing was done. The same holds for the semaphore release, the three laser calls and
// tanvo_dcb_get_rtrup2tc.
void tanvo_enable_relaxed_ordering(tanvo_hw* hw);
// An empty slot gives tanvo_media_type_unknown, not the 0x7FFFFFFF of the status calls, so the
// result is a valid enumerator either way.
tanvo_media_type tanvo_get_media_type(tanvo_hw* hw);
// 0 for an empty slot; the unsigned result carries no error code.
UINT32 tanvo_get_supported_physical_layer(tanvo_hw* hw);
// With an empty slot nothing is called and mac_addr keeps what the caller put there, so look at
// the result before using the bytes. This goes for the other dispatchers with output pointers too.
INT32 tanvo_get_mac_addr(tanvo_hw* hw, UINT8* mac_addr);
INT32 tanvo_get_san_mac_addr(tanvo_hw* hw, UINT8* san_mac_addr);
INT32 tanvo_set_san_mac_addr(tanvo_hw* hw, UINT8* san_mac_addr);
INT32 tanvo_get_device_caps(tanvo_hw* hw, UINT16* device_caps);
INT32 tanvo_get_wwn_prefix(tanvo_hw* hw, UINT16* wwnn_prefix, UINT16* wwpn_prefix);
INT32 tanvo_get_fcoe_boot_status(tanvo_hw* hw, UINT16* bs);
INT32 tanvo_get_bus_info(tanvo_hw* hw);
INT32 tanvo_stop_adapter(tanvo_hw* hw);
INT32 tanvo_read_analog_reg8(tanvo_hw* hw, UINT32 reg, UINT8* val);
INT32 tanvo_write_analog_reg8(tanvo_hw* hw, UINT32 reg, UINT8 val);
INT32 tanvo_enable_rx_dma(tanvo_hw* hw, UINT32 regval);
INT32 tanvo_disable_sec_rx_path(tanvo_hw* hw);
INT32 tanvo_enable_sec_rx_path(tanvo_hw* hw);
// The mask reaches the slot unchanged and the slot's own answer comes back: with 0x8008 passed and
// a slot answering -16, the caller gets -16. The slot behind it goes by another name,
// mac.ops.acquire_swfw_sync.
INT32 tanvo_acquire_swfw_semaphore(tanvo_hw* hw, UINT16 mask);
void tanvo_release_swfw_semaphore(tanvo_hw* hw, UINT16 mask);
void tanvo_disable_tx_laser(tanvo_hw* hw);
void tanvo_enable_tx_laser(tanvo_hw* hw);
void tanvo_flap_tx_laser(tanvo_hw* hw);
INT32 tanvo_setup_link(tanvo_hw* hw, tanvo_link_speed speed, BOOLEAN autoneg_wait_to_complete);
// Both speed and link_up are left alone when the slot is empty; give them a value beforehand or
// test the result first.
INT32 tanvo_check_link(tanvo_hw* hw, tanvo_link_speed* speed, BOOLEAN* link_up, BOOLEAN link_up_wait_to_complete);
INT32 tanvo_get_link_capabilities(tanvo_hw* hw, tanvo_link_speed* speed, BOOLEAN* autoneg);
INT32 tanvo_led_on(tanvo_hw* hw, UINT32 index);
INT32 tanvo_led_off(tanvo_hw* hw, UINT32 index);
INT32 tanvo_blink_led_start(tanvo_hw* hw, UINT32 index);
INT32 tanvo_blink_led_stop(tanvo_hw* hw, UINT32 index);
INT32 tanvo_insert_mac_addr(tanvo_hw* hw, UINT8* addr, UINT32 vmdq);
INT32 tanvo_set_rar(tanvo_hw* hw, UINT32 index, UINT8* addr, UINT32 vmdq, UINT32 enable_addr);
INT32 tanvo_clear_rar(tanvo_hw* hw, UINT32 index);
INT32 tanvo_set_kqsel(tanvo_hw* hw, UINT32 rar, UINT32 vmdq);
INT32 tanvo_set_kqsel_san_mac(tanvo_hw* hw, UINT32 vmdq);
INT32 tanvo_clear_kqsel(tanvo_hw* hw, UINT32 rar, UINT32 vmdq);
INT32 tanvo_init_rx_addrs(tanvo_hw* hw);
// The iterator is handed on to the slot and is not called by an empty one, so a null func does no
// harm there.
INT32 tanvo_update_uc_addr_list(tanvo_hw* hw, UINT8* addr_list, UINT32 addr_count, tanvo_mc_addr_itr func);
INT32 tanvo_update_mc_addr_list(tanvo_hw* hw, UINT8* mc_addr_list, UINT32 mc_addr_count, tanvo_mc_addr_itr func,
                                BOOLEAN clear);
INT32 tanvo_enable_mc(tanvo_hw* hw);
INT32 tanvo_disable_mc(tanvo_hw* hw);
INT32 tanvo_clear_vfta(tanvo_hw* hw);
INT32 tanvo_set_vfta(tanvo_hw* hw, UINT32 vlan, UINT32 vind, BOOLEAN vlan_on);
INT32 tanvo_set_vlvf(tanvo_hw* hw, UINT32 vlan, UINT32 vind, BOOLEAN vlan_on, BOOLEAN* vfta_changed);
INT32 tanvo_init_uta_tables(tanvo_hw* hw);
INT32 tanvo_fc_enable(tanvo_hw* hw);
// The four bytes reach the slot in the order maj, min, build, ver. They share one type, so swapped
// arguments compile without a word.
INT32 tanvo_set_fw_drv_ver(tanvo_hw* hw, UINT8 maj, UINT8 min, UINT8 build, UINT8 ver);
INT32 tanvo_get_thermal_sensor_data(tanvo_hw* hw);
INT32 tanvo_init_thermal_sensor_thresh(tanvo_hw* hw);
// The record type of the same name is reached as `struct tanvo_dmac_config` where this is declared.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INT32 tanvo_dmac_config(tanvo_hw* hw);
#pragma GCC diagnostic pop
INT32 tanvo_dmac_update_tcs(tanvo_hw* hw);
INT32 tanvo_dmac_config_tcs(tanvo_hw* hw);
INT32 tanvo_bypass_rw(tanvo_hw* hw, UINT32 cmd, UINT32* status);
// 0xFF for an empty slot, which callers read as TRUE.
BOOLEAN tanvo_bypass_valid_rd(tanvo_hw* hw, UINT32 in_reg, UINT32 out_reg);
INT32 tanvo_bypass_set(tanvo_hw* hw, UINT32 cmd, UINT32 event, UINT32 action);
INT32 tanvo_bypass_rd_eep(tanvo_hw* hw, UINT32 addr, UINT8* value);
void tanvo_dcb_get_rtrup2tc(tanvo_hw* hw, UINT8* map);
// Needs no filled slot: it gives mac.max_tx_queues from the record, so the field must be set
// before the answer means anything. The next two read mac.max_rx_queues and mac.num_rar_entries in
// the same way.
UINT32 tanvo_get_num_of_tx_queues(tanvo_hw* hw);
UINT32 tanvo_get_num_of_rx_queues(tanvo_hw* hw);
UINT32 tanvo_get_num_rx_addrs(tanvo_hw* hw);

// ---- PHY dispatchers ----------------------------------------------------------------------------
// 0 without a call once phy.type is known.
INT32 tanvo_identify_phy(tanvo_hw* hw);
// An unknown PHY is identified first: -3 when that fails.
INT32 tanvo_reset_phy(tanvo_hw* hw);
// phy.id 0: identified first, whatever that answers.
INT32 tanvo_read_phy_reg(tanvo_hw* hw, UINT32 reg_addr, UINT32 device_type, UINT16* phy_data);
// Follows the rule of the read: while phy.id is 0 each access identifies first and drops that
// answer, so the write goes ahead even after an identification that gave -3.
INT32 tanvo_write_phy_reg(tanvo_hw* hw, UINT32 reg_addr, UINT32 device_type, UINT16 phy_data);
INT32 tanvo_get_phy_firmware_version(tanvo_hw* hw, UINT16* firmware_version);
// An unknown PHY with no operations gives 0x7FFFFFFF here, unlike tanvo_reset_phy, which gives -3
// in the same state.
INT32 tanvo_setup_phy_link(tanvo_hw* hw);
INT32 tanvo_check_phy_link(tanvo_hw* hw, tanvo_link_speed* speed, BOOLEAN* link_up);
INT32 tanvo_setup_phy_link_speed(tanvo_hw* hw, tanvo_link_speed speed, BOOLEAN autoneg_wait_to_complete);
INT32 tanvo_read_i2c_byte(tanvo_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8* data);
// Offset, device address and data are all UINT8 and go to the slot in this order; the compiler
// won't catch a swap.
INT32 tanvo_write_i2c_byte(tanvo_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8 data);
// The EEPROM forms take no device address, so the caller can't choose one as with the byte forms
// above.
INT32 tanvo_read_i2c_eeprom(tanvo_hw* hw, UINT8 byte_offset, UINT8* eeprom_data);
INT32 tanvo_write_i2c_eeprom(tanvo_hw* hw, UINT8 byte_offset, UINT8 eeprom_data);

// ---- EEPROM dispatchers -------------------------------------------------------------------------
INT32 tanvo_init_eeprom_params(tanvo_hw* hw);
INT32 tanvo_read_eeprom(tanvo_hw* hw, UINT16 offset, UINT16* data);
INT32 tanvo_read_eeprom_buffer(tanvo_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// Offset first, then the value; both are UINT16, so a swap would write the offset as data.
INT32 tanvo_write_eeprom(tanvo_hw* hw, UINT16 offset, UINT16 data);
INT32 tanvo_write_eeprom_buffer(tanvo_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
INT32 tanvo_validate_eeprom_checksum(tanvo_hw* hw, UINT16* checksum_val);
INT32 tanvo_update_eeprom_checksum(tanvo_hw* hw);
INT32 tanvo_get_protected_block_size(tanvo_hw* hw, tanvo_eeprom_protected_block* block, UINT16* eeprom_buffer,
                                     UINT32 eeprom_buffer_size);
// blocks_number is a pointer here, so the slot can change the count; the read and write of blocks
// below take it by value.
INT32 tanvo_get_protected_blocks(tanvo_hw* hw, tanvo_eeprom_protected_block* blocks, UINT16* blocks_number,
                                 UINT32 block_type_mask, UINT16* eeprom_buffer, UINT32 eeprom_buffer_size);
INT32 tanvo_read_protected_blocks(tanvo_hw* hw, tanvo_eeprom_protected_block* blocks, UINT16 blocks_number,
                                  UINT16* eeprom_buffer, UINT32 eeprom_buffer_size);
INT32 tanvo_write_protected_blocks(tanvo_hw* hw, tanvo_eeprom_protected_block* blocks, UINT16 blocks_number,
                                   UINT16* eeprom_buffer, UINT32 eeprom_buffer_size);
// No slot: the generic forms serve every family.
INT32 tanvo_read_pba_num(tanvo_hw* hw, UINT32* pba_num);
// pba_num points to bytes here, not to one UINT32 as above, and the pointer carries no length:
// pba_num_size has to describe the buffer really passed.
INT32 tanvo_read_pba_string(tanvo_hw* hw, UINT8* pba_num, UINT32 pba_num_size);
