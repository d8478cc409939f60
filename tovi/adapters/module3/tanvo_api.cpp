/*
 * Identifies a device from its vendor and device identifiers, installs the operations of its
 * family, and from then on forwards each request to the function pointer the family put in the
 * record. tanvo_init_shared_code has to run before the dispatchers, because they look only at the
 * slots in hw->mac.ops, hw->phy.ops and hw->eeprom.ops. An empty slot is no crash: it yields a
 * fixed answer, mostly TANVO_NOT_IMPLEMENTED. Arguments go to the slots unchecked, and some PHY
 * requests identify the PHY first.
 */
#include "tovi/adapters/module3/tanvo_api.h"

#include <algorithm>
#include <array>
#include <span>

#include "tovi/adapters/module3/tanvo_VZ411.h"
#include "tovi/adapters/module3/tanvo_VZ412.h"
#include "tovi/adapters/module3/tanvo_common.h"
#include "tovi/adapters/module3/tanvo_ids.h"
#include "tovi/adapters/module3/tanvo_trace.h"
#include "tovi/adapters/module3/tanvo_vf.h"
#include "tovi/adapters/module3/tanvo_vz402.h"
#include "tovi/adapters/module3/tanvo_vz403.h"

namespace {

// The slot's answer, or the fixed answer of an empty slot.
template <typename Result, typename Slot, typename... Args>
Result CallOr(Slot slot, Result empty, tanvo_hw* hw, Args... args) {
    // Result is deduced from the empty answer, and the slot's own return value is converted to it.
    // That is why the physical layer dispatcher passes UINT32{0}: a plain 0 would make the result
    // an int.
    return slot != nullptr ? static_cast<Result>(slot(hw, args...)) : empty;
}

template <typename Slot, typename... Args>
INT32 Call(Slot slot, tanvo_hw* hw, Args... args) {
    // A caller cannot tell an empty slot from an operation that returns TANVO_NOT_IMPLEMENTED
    // itself.
    return CallOr(slot, TANVO_NOT_IMPLEMENTED, hw, args...);
}

template <typename Slot, typename... Args>
void CallIfSet(Slot slot, tanvo_hw* hw, Args... args) {
    // For operations without a result: an empty slot is passed over silently, and the caller does
    // not learn of it.
    if (slot != nullptr) slot(hw, args...);
}

// Ties one family's identifiers to the type they stand for. The span only refers to the identifier
// array, so that array has to outlive the table.
struct IdList {
    std::span<const UINT16> ids;
    tanvo_mac_type type;
};

// Searched from the top, and the first list that holds the identifier wins. The types are the
// hardware layer's tanvo_mac_type, not the TOVI_MAC_TYPE numbers the module reports to the
// library.
constexpr std::array<IdList, 7> kIdLists = {{
    {TANVO_VZ411_DEVICE_IDS, tanvo_mac_VZ411EB},
    {TANVO_VZ412_DEVICE_IDS, tanvo_mac_VZ412EB},
    {TANVO_VZ412_VF_DEVICE_IDS, tanvo_mac_VZ412_vf},
    {TANVO_VZ402_DEVICE_IDS, tanvo_mac_VZ402},
    {TANVO_VZ402_VF_DEVICE_IDS, tanvo_mac_VZ402_vf},
    {TANVO_VZ403_DEVICE_IDS, tanvo_mac_VZ403},
    {TANVO_VZ403_VF_DEVICE_IDS, tanvo_mac_VZ403_vf},
}};

}  // namespace

// ---- identification and set-up ------------------------------------------------------------------

INT32 tanvo_set_mac_type(tanvo_hw* hw) {
    constexpr const char* kRoutine = "tanvo_set_mac_type";
    TanvoTraceEntry(kRoutine);
    // Device identifiers mean something only within one vendor's range, so the vendor is settled
    // first. This exit leaves hw->mac.type alone and skips the result line below.
    if (hw->vendor_id != TOVI_VENDOR_ID) {
        ToviMaskedDebugPrint(TANVO_ERROR_MASK, "%s: Unsupported vendor id: %x", kRoutine, hw->vendor_id);
        return TANVO_ERR_DEVICE_NOT_SUPPORTED;
    }
    // Stays in force unless a list matches, so an unlisted device needs no case of its own.
    INT32 status = TANVO_ERR_DEVICE_NOT_SUPPORTED;
    for (const IdList& list : kIdLists) {
        if (std::ranges::find(list.ids, hw->device_id) != list.ids.end()) {
            // The type is written only on a match. After a failure hw->mac.type still holds what
            // it held before, so the status says whether it is fresh.
            hw->mac.type = list.type;
            status = TANVO_SUCCESS;
            break;
        }
    }
    if (status != TANVO_SUCCESS) {
        ToviMaskedDebugPrint(TANVO_ERROR_MASK, "%s: Unsupported device id: %x", kRoutine, hw->device_id);
    }
    // Logged under the error mask for success as well as for an unlisted device, so this line
    // alone does not mean that something went wrong.
    ToviMaskedDebugPrint(TANVO_ERROR_MASK, "%s: tanvo_set_mac_type found mac: %d, returns: %d\n", kRoutine,
                         static_cast<int>(hw->mac.type), status);
    return status;
}

INT32 tanvo_init_shared_code(tanvo_hw* hw) {
    TanvoTraceEntry("tanvo_init_shared_code");
    (void)tanvo_set_mac_type(hw);
    // Goes by the type in the record, not by the status of the call above. A type without a case
    // here gets the error of the default branch, and no operations are installed.
    switch (hw->mac.type) {
        case tanvo_mac_VZ411EB:
            return tanvo_init_ops_VZ411(hw);
        case tanvo_mac_VZ412EB:
            return tanvo_init_ops_VZ412(hw);
        case tanvo_mac_VZ402:
            return tanvo_init_ops_VZ402(hw);
        case tanvo_mac_VZ403:
            return tanvo_init_ops_VZ403(hw);
        // The virtual functions of the three families share one set of operations. The VZ403's is
        // served at this level, although the module above reports type 0 for it.
        case tanvo_mac_VZ412_vf:
        case tanvo_mac_VZ402_vf:
        case tanvo_mac_VZ403_vf:
            return tanvo_init_ops_vf(hw);
        default:
            return TANVO_ERR_DEVICE_NOT_SUPPORTED;
    }
}

// ---- MAC dispatchers ----------------------------------------------------------------------------

INT32 tanvo_init_hw(tanvo_hw* hw) {
    return Call(hw->mac.ops.init_hw, hw);
}
INT32 tanvo_reset_hw(tanvo_hw* hw) {
    return Call(hw->mac.ops.reset_hw, hw);
}
INT32 tanvo_start_hw(tanvo_hw* hw) {
    return Call(hw->mac.ops.start_hw, hw);
}
INT32 tanvo_clear_hw_cntrs(tanvo_hw* hw) {
    return Call(hw->mac.ops.clear_hw_cntrs, hw);
}
void tanvo_enable_relaxed_ordering(tanvo_hw* hw) {
    CallIfSet(hw->mac.ops.enable_relaxed_ordering, hw);
}
tanvo_media_type tanvo_get_media_type(tanvo_hw* hw) {
    // The result is an enumeration, not a status, so an empty slot has to answer with a member of
    // it: the unknown medium.
    return CallOr(hw->mac.ops.get_media_type, tanvo_media_type_unknown, hw);
}
UINT32 tanvo_get_supported_physical_layer(tanvo_hw* hw) {
    // 0 means no physical layer at all, which is also the answer of an empty slot.
    return CallOr(hw->mac.ops.get_supported_physical_layer, UINT32{0}, hw);
}
INT32 tanvo_get_mac_addr(tanvo_hw* hw, UINT8* mac_addr) {
    // With an empty slot the caller's buffer is not written. The same holds for the other
    // dispatchers that return data through a pointer: check the status before using the data.
    return Call(hw->mac.ops.get_mac_addr, hw, mac_addr);
}
INT32 tanvo_get_san_mac_addr(tanvo_hw* hw, UINT8* san_mac_addr) {
    return Call(hw->mac.ops.get_san_mac_addr, hw, san_mac_addr);
}
INT32 tanvo_set_san_mac_addr(tanvo_hw* hw, UINT8* san_mac_addr) {
    return Call(hw->mac.ops.set_san_mac_addr, hw, san_mac_addr);
}
INT32 tanvo_get_device_caps(tanvo_hw* hw, UINT16* device_caps) {
    return Call(hw->mac.ops.get_device_caps, hw, device_caps);
}
INT32 tanvo_get_wwn_prefix(tanvo_hw* hw, UINT16* wwnn_prefix, UINT16* wwpn_prefix) {
    return Call(hw->mac.ops.get_wwn_prefix, hw, wwnn_prefix, wwpn_prefix);
}
INT32 tanvo_get_fcoe_boot_status(tanvo_hw* hw, UINT16* bs) {
    return Call(hw->mac.ops.get_fcoe_boot_status, hw, bs);
}
INT32 tanvo_get_bus_info(tanvo_hw* hw) {
    return Call(hw->mac.ops.get_bus_info, hw);
}
INT32 tanvo_stop_adapter(tanvo_hw* hw) {
    return Call(hw->mac.ops.stop_adapter, hw);
}
INT32 tanvo_read_analog_reg8(tanvo_hw* hw, UINT32 reg, UINT8* val) {
    return Call(hw->mac.ops.read_analog_reg8, hw, reg, val);
}
INT32 tanvo_write_analog_reg8(tanvo_hw* hw, UINT32 reg, UINT8 val) {
    return Call(hw->mac.ops.write_analog_reg8, hw, reg, val);
}
INT32 tanvo_enable_rx_dma(tanvo_hw* hw, UINT32 regval) {
    return Call(hw->mac.ops.enable_rx_dma, hw, regval);
}
INT32 tanvo_disable_sec_rx_path(tanvo_hw* hw) {
    return Call(hw->mac.ops.disable_sec_rx_path, hw);
}
INT32 tanvo_enable_sec_rx_path(tanvo_hw* hw) {
    return Call(hw->mac.ops.enable_sec_rx_path, hw);
}
INT32 tanvo_acquire_swfw_semaphore(tanvo_hw* hw, UINT16 mask) {
    // Anything but success, TANVO_NOT_IMPLEMENTED included, means that the semaphore is not held.
    // Release takes the same mask, but returns nothing that would show a missing slot.
    return Call(hw->mac.ops.acquire_swfw_sync, hw, mask);
}
void tanvo_release_swfw_semaphore(tanvo_hw* hw, UINT16 mask) {
    CallIfSet(hw->mac.ops.release_swfw_sync, hw, mask);
}
void tanvo_disable_tx_laser(tanvo_hw* hw) {
    CallIfSet(hw->mac.ops.disable_tx_laser, hw);
}
void tanvo_enable_tx_laser(tanvo_hw* hw) {
    CallIfSet(hw->mac.ops.enable_tx_laser, hw);
}
void tanvo_flap_tx_laser(tanvo_hw* hw) {
    CallIfSet(hw->mac.ops.flap_tx_laser, hw);
}
INT32 tanvo_setup_link(tanvo_hw* hw, tanvo_link_speed speed, BOOLEAN autoneg_wait_to_complete) {
    return Call(hw->mac.ops.setup_link, hw, speed, autoneg_wait_to_complete);
}
INT32 tanvo_check_link(tanvo_hw* hw, tanvo_link_speed* speed, BOOLEAN* link_up, BOOLEAN link_up_wait_to_complete) {
    // Neither speed nor link_up is set when the slot is empty, so a caller that ignores the status
    // would read its own old values.
    return Call(hw->mac.ops.check_link, hw, speed, link_up, link_up_wait_to_complete);
}
INT32 tanvo_get_link_capabilities(tanvo_hw* hw, tanvo_link_speed* speed, BOOLEAN* autoneg) {
    return Call(hw->mac.ops.get_link_capabilities, hw, speed, autoneg);
}
INT32 tanvo_led_on(tanvo_hw* hw, UINT32 index) {
    return Call(hw->mac.ops.led_on, hw, index);
}
INT32 tanvo_led_off(tanvo_hw* hw, UINT32 index) {
    return Call(hw->mac.ops.led_off, hw, index);
}
INT32 tanvo_blink_led_start(tanvo_hw* hw, UINT32 index) {
    return Call(hw->mac.ops.blink_led_start, hw, index);
}
INT32 tanvo_blink_led_stop(tanvo_hw* hw, UINT32 index) {
    return Call(hw->mac.ops.blink_led_stop, hw, index);
}
INT32 tanvo_insert_mac_addr(tanvo_hw* hw, UINT8* addr, UINT32 vmdq) {
    return Call(hw->mac.ops.insert_mac_addr, hw, addr, vmdq);
}
INT32 tanvo_set_rar(tanvo_hw* hw, UINT32 index, UINT8* addr, UINT32 vmdq, UINT32 enable_addr) {
    // The index is not compared with hw->mac.num_rar_entries here; a range check is up to the
    // operation in the slot.
    return Call(hw->mac.ops.set_rar, hw, index, addr, vmdq, enable_addr);
}
INT32 tanvo_clear_rar(tanvo_hw* hw, UINT32 index) {
    return Call(hw->mac.ops.clear_rar, hw, index);
}
INT32 tanvo_set_kqsel(tanvo_hw* hw, UINT32 rar, UINT32 vmdq) {
    return Call(hw->mac.ops.set_kqsel, hw, rar, vmdq);
}
INT32 tanvo_set_kqsel_san_mac(tanvo_hw* hw, UINT32 vmdq) {
    return Call(hw->mac.ops.set_kqsel_san_mac, hw, vmdq);
}
INT32 tanvo_clear_kqsel(tanvo_hw* hw, UINT32 rar, UINT32 vmdq) {
    // An implementation is free to ignore vmdq: tanvo_clear_kqsel_VZ411 clears the entry's index
    // whatever pool is named.
    return Call(hw->mac.ops.clear_kqsel, hw, rar, vmdq);
}
INT32 tanvo_init_rx_addrs(tanvo_hw* hw) {
    return Call(hw->mac.ops.init_rx_addrs, hw);
}
INT32 tanvo_update_uc_addr_list(tanvo_hw* hw, UINT8* addr_list, UINT32 addr_count, tanvo_mc_addr_itr func) {
    // The list, its count and the iterator go on as they are; an empty list is not filtered out
    // here.
    return Call(hw->mac.ops.update_uc_addr_list, hw, addr_list, addr_count, func);
}
INT32 tanvo_update_mc_addr_list(tanvo_hw* hw, UINT8* mc_addr_list, UINT32 mc_addr_count, tanvo_mc_addr_itr func,
                                BOOLEAN clear) {
    return Call(hw->mac.ops.update_mc_addr_list, hw, mc_addr_list, mc_addr_count, func, clear);
}
INT32 tanvo_enable_mc(tanvo_hw* hw) {
    return Call(hw->mac.ops.enable_mc, hw);
}
INT32 tanvo_disable_mc(tanvo_hw* hw) {
    return Call(hw->mac.ops.disable_mc, hw);
}
INT32 tanvo_clear_vfta(tanvo_hw* hw) {
    return Call(hw->mac.ops.clear_vfta, hw);
}
INT32 tanvo_set_vfta(tanvo_hw* hw, UINT32 vlan, UINT32 vind, BOOLEAN vlan_on) {
    // How vind is read depends on the operation: tanvo_set_vfta_VZ411 keeps its low four bits, so
    // pool 17 would be stored as 1.
    return Call(hw->mac.ops.set_vfta, hw, vlan, vind, vlan_on);
}
INT32 tanvo_set_vlvf(tanvo_hw* hw, UINT32 vlan, UINT32 vind, BOOLEAN vlan_on, BOOLEAN* vfta_changed) {
    return Call(hw->mac.ops.set_vlvf, hw, vlan, vind, vlan_on, vfta_changed);
}
INT32 tanvo_init_uta_tables(tanvo_hw* hw) {
    return Call(hw->mac.ops.init_uta_tables, hw);
}
INT32 tanvo_fc_enable(tanvo_hw* hw) {
    return Call(hw->mac.ops.fc_enable, hw);
}
INT32 tanvo_set_fw_drv_ver(tanvo_hw* hw, UINT8 maj, UINT8 min, UINT8 build, UINT8 ver) {
    return Call(hw->mac.ops.set_fw_drv_ver, hw, maj, min, build, ver);
}
INT32 tanvo_get_thermal_sensor_data(tanvo_hw* hw) {
    return Call(hw->mac.ops.get_thermal_sensor_data, hw);
}
INT32 tanvo_init_thermal_sensor_thresh(tanvo_hw* hw) {
    return Call(hw->mac.ops.init_thermal_sensor_thresh, hw);
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INT32 tanvo_dmac_config(tanvo_hw* hw) {
    return Call(hw->mac.ops.dmac_config, hw);
}
#pragma GCC diagnostic pop
INT32 tanvo_dmac_update_tcs(tanvo_hw* hw) {
    return Call(hw->mac.ops.dmac_update_tcs, hw);
}
INT32 tanvo_dmac_config_tcs(tanvo_hw* hw) {
    return Call(hw->mac.ops.dmac_config_tcs, hw);
}
INT32 tanvo_bypass_rw(tanvo_hw* hw, UINT32 cmd, UINT32* status) {
    return Call(hw->mac.ops.bypass_rw, hw, cmd, status);
}
BOOLEAN tanvo_bypass_valid_rd(tanvo_hw* hw, UINT32 in_reg, UINT32 out_reg) {
    // This slot takes no tanvo_hw, so the helpers above, which pass one first, do not fit.
    const auto slot = hw->mac.ops.bypass_valid_rd;
    // 0xFF marks an empty slot. It is not zero, so a plain truth test takes it for a yes; a caller
    // that has to tell the two apart must compare the value.
    return slot != nullptr ? slot(in_reg, out_reg) : BOOLEAN{0xFF};
}
INT32 tanvo_bypass_set(tanvo_hw* hw, UINT32 cmd, UINT32 event, UINT32 action) {
    return Call(hw->mac.ops.bypass_set, hw, cmd, event, action);
}
INT32 tanvo_bypass_rd_eep(tanvo_hw* hw, UINT32 addr, UINT8* value) {
    return Call(hw->mac.ops.bypass_rd_eep, hw, addr, value);
}
void tanvo_dcb_get_rtrup2tc(tanvo_hw* hw, UINT8* map) {
    CallIfSet(hw->mac.ops.get_rtrup2tc, hw, map);
}
UINT32 tanvo_get_num_of_tx_queues(tanvo_hw* hw) {
    // Read straight from the record, as are the next two counts. No slot is involved, so there is
    // no error answer, and the value is only as good as the set-up that filled it.
    return hw->mac.max_tx_queues;
}
UINT32 tanvo_get_num_of_rx_queues(tanvo_hw* hw) {
    return hw->mac.max_rx_queues;
}
UINT32 tanvo_get_num_rx_addrs(tanvo_hw* hw) {
    // A count, not the last index: with 128 entries the valid indexes are 0 to 127.
    return hw->mac.num_rar_entries;
}

// ---- PHY dispatchers ----------------------------------------------------------------------------

INT32 tanvo_identify_phy(tanvo_hw* hw) {
    // A PHY that is already known is not probed again. To force a new identification, hw->phy.type
    // has to go back to tanvo_phy_unknown first.
    if (hw->phy.type != tanvo_phy_unknown) return TANVO_SUCCESS;
    return Call(hw->phy.ops.identify, hw);
}
INT32 tanvo_reset_phy(tanvo_hw* hw) {
    // An unknown PHY is identified before the reset. Any failure there, a missing identify slot
    // included, comes back as TANVO_ERR_PHY, so the original code is lost. A known PHY goes
    // straight to its reset operation.
    if (hw->phy.type == tanvo_phy_unknown && tanvo_identify_phy(hw) != TANVO_SUCCESS) return TANVO_ERR_PHY;
    return Call(hw->phy.ops.reset, hw);
}
INT32 tanvo_read_phy_reg(tanvo_hw* hw, UINT32 reg_addr, UINT32 device_type, UINT16* phy_data) {
    // The test is on the identifier, not on the type. With id 0 and a type already known,
    // tanvo_identify_phy returns at once and the id stays 0. The outcome is ignored, and the read
    // is attempted either way.
    if (hw->phy.id == 0) (void)tanvo_identify_phy(hw);
    return Call(hw->phy.ops.read_reg, hw, reg_addr, device_type, phy_data);
}
INT32 tanvo_write_phy_reg(tanvo_hw* hw, UINT32 reg_addr, UINT32 device_type, UINT16 phy_data) {
    // Same first step as for reading, so the first register access can trigger the identification
    // whichever direction it has.
    if (hw->phy.id == 0) (void)tanvo_identify_phy(hw);
    return Call(hw->phy.ops.write_reg, hw, reg_addr, device_type, phy_data);
}
INT32 tanvo_get_phy_firmware_version(tanvo_hw* hw, UINT16* firmware_version) {
    return Call(hw->phy.ops.get_firmware_version, hw, firmware_version);
}
INT32 tanvo_setup_phy_link(tanvo_hw* hw) {
    return Call(hw->phy.ops.setup_link, hw);
}
INT32 tanvo_check_phy_link(tanvo_hw* hw, tanvo_link_speed* speed, BOOLEAN* link_up) {
    // As with the MAC's link check, speed and link_up stay untouched when the slot is empty.
    return Call(hw->phy.ops.check_link, hw, speed, link_up);
}
INT32 tanvo_setup_phy_link_speed(tanvo_hw* hw, tanvo_link_speed speed, BOOLEAN autoneg_wait_to_complete) {
    return Call(hw->phy.ops.setup_link_speed, hw, speed, autoneg_wait_to_complete);
}
INT32 tanvo_read_i2c_byte(tanvo_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8* data) {
    // The offset comes before the device address. Both are UINT8, so swapped arguments would
    // compile without complaint.
    return Call(hw->phy.ops.read_i2c_byte, hw, byte_offset, dev_addr, data);
}
INT32 tanvo_write_i2c_byte(tanvo_hw* hw, UINT8 byte_offset, UINT8 dev_addr, UINT8 data) {
    return Call(hw->phy.ops.write_i2c_byte, hw, byte_offset, dev_addr, data);
}
INT32 tanvo_read_i2c_eeprom(tanvo_hw* hw, UINT8 byte_offset, UINT8* eeprom_data) {
    // Takes no device address, unlike the byte access above: the operation in the slot has to
    // supply it.
    return Call(hw->phy.ops.read_i2c_eeprom, hw, byte_offset, eeprom_data);
}
INT32 tanvo_write_i2c_eeprom(tanvo_hw* hw, UINT8 byte_offset, UINT8 eeprom_data) {
    return Call(hw->phy.ops.write_i2c_eeprom, hw, byte_offset, eeprom_data);
}

// ---- EEPROM dispatchers -------------------------------------------------------------------------

INT32 tanvo_init_eeprom_params(tanvo_hw* hw) {
    return Call(hw->eeprom.ops.init_params, hw);
}
INT32 tanvo_read_eeprom(tanvo_hw* hw, UINT16 offset, UINT16* data) {
    return Call(hw->eeprom.ops.read, hw, offset, data);
}
INT32 tanvo_read_eeprom_buffer(tanvo_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    // The count is in 16-bit words, not bytes, and nothing here checks that data has room for
    // them.
    return Call(hw->eeprom.ops.read_buffer, hw, offset, words, data);
}
INT32 tanvo_write_eeprom(tanvo_hw* hw, UINT16 offset, UINT16 data) {
    return Call(hw->eeprom.ops.write, hw, offset, data);
}
INT32 tanvo_write_eeprom_buffer(tanvo_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    // Only forwards the write; the checksum is not brought up to date here. That is a separate
    // request, tanvo_update_eeprom_checksum.
    return Call(hw->eeprom.ops.write_buffer, hw, offset, words, data);
}
INT32 tanvo_validate_eeprom_checksum(tanvo_hw* hw, UINT16* checksum_val) {
    return Call(hw->eeprom.ops.validate_checksum, hw, checksum_val);
}
INT32 tanvo_update_eeprom_checksum(tanvo_hw* hw) {
    return Call(hw->eeprom.ops.update_checksum, hw);
}
INT32 tanvo_get_protected_block_size(tanvo_hw* hw, tanvo_eeprom_protected_block* block, UINT16* eeprom_buffer,
                                     UINT32 eeprom_buffer_size) {
    // The block is not const because the operation writes the size it finds into it. A row of a
    // constant table therefore has to be copied before it is passed.
    return Call(hw->eeprom.ops.get_protected_block_size, hw, block, eeprom_buffer, eeprom_buffer_size);
}
INT32 tanvo_get_protected_blocks(tanvo_hw* hw, tanvo_eeprom_protected_block* blocks, UINT16* blocks_number,
                                 UINT32 block_type_mask, UINT16* eeprom_buffer, UINT32 eeprom_buffer_size) {
    // blocks_number is a pointer here, but a plain count for the read and write requests below.
    // The VZ412's operation refuses a null one with TANVO_ERR_INVALID_ARGUMENT.
    return Call(hw->eeprom.ops.get_protected_blocks, hw, blocks, blocks_number, block_type_mask, eeprom_buffer,
                eeprom_buffer_size);
}
INT32 tanvo_read_protected_blocks(tanvo_hw* hw, tanvo_eeprom_protected_block* blocks, UINT16 blocks_number,
                                  UINT16* eeprom_buffer, UINT32 eeprom_buffer_size) {
    // Works on the blocks the caller passes, as a rule those tanvo_get_protected_blocks delivered,
    // with the count now given by value.
    return Call(hw->eeprom.ops.read_protected_blocks, hw, blocks, blocks_number, eeprom_buffer, eeprom_buffer_size);
}
INT32 tanvo_write_protected_blocks(tanvo_hw* hw, tanvo_eeprom_protected_block* blocks, UINT16 blocks_number,
                                   UINT16* eeprom_buffer, UINT32 eeprom_buffer_size) {
    return Call(hw->eeprom.ops.write_protected_blocks, hw, blocks, blocks_number, eeprom_buffer, eeprom_buffer_size);
}
INT32 tanvo_read_pba_num(tanvo_hw* hw, UINT32* pba_num) {
    // Goes to the generic routine without a slot, as does the string form below. A family cannot
    // replace either of them through its operations, and they work even when the EEPROM slots are
    // empty.
    return tanvo_read_pba_num_generic(hw, pba_num);
}
INT32 tanvo_read_pba_string(tanvo_hw* hw, UINT8* pba_num, UINT32 pba_num_size) {
    return tanvo_read_pba_string_generic(hw, pba_num, pba_num_size);
}
