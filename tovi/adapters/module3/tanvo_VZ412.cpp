/*
 * Sets up the VZ412 family's operations and answers for its protected EEPROM blocks. Set-up
 * installs the generic PHY operations and then the generic MAC ones, and only the status of the
 * second step is returned. The block query hands a private copy of the family's table to the
 * shared table walker, which does the selection.
 */
#include "tovi/adapters/module3/tanvo_VZ412.h"

#include <array>

#include "tovi/adapters/module3/tanvo_common.h"
#include "tovi/adapters/module3/tanvo_phy.h"
#include "tovi/adapters/module3/tanvo_trace.h"

namespace {

constexpr BOOLEAN kPointer = TRUE;
constexpr BOOLEAN kWord = FALSE;

// The size operation writes into a row: the table is copied before each use.
constexpr std::array<tanvo_eeprom_protected_block, 14> kProtectedBlocksVZ412 = {{
    {0x0007, tanvo_type_wol_config, kPointer, 1, 1, 0x0100, nullptr},
    {0x0008, tanvo_type_wol_config, kPointer, 1, 1, 0x0100, nullptr},
    {0x0009, tanvo_type_mac_address, kPointer, 1, 3, 0xFFFF, nullptr},
    {0x000A, tanvo_type_mac_address, kPointer, 1, 3, 0xFFFF, nullptr},
    {0x0009, tanvo_type_lan_core_module, kPointer, 0, 0, 0xFFFF, nullptr},
    {0x000A, tanvo_type_lan_core_module, kPointer, 0, 0, 0xFFFF, nullptr},
    {0x0017, tanvo_type_iscsi_boot_cfg, kPointer, 0, 0, 0xFFFF, nullptr},
    {0x0028, tanvo_type_alt_san_mac, kPointer, 0, 6, 0xFFFF, nullptr},
    {0x0027, tanvo_type_san_mac, kPointer, 0, 8, 0xFFFF, nullptr},
    {0x0030, tanvo_type_preboot_data, kWord, 0, 7, 0xFFFF, nullptr},
    {0x0037, tanvo_type_alt_mac_addr, kPointer, 0, 6, 0xFFFF, nullptr},
    {0x0038, tanvo_type_general_config, kWord, 0, 1, 0x0003, nullptr},
    {0x0006, tanvo_type_flash_config, kPointer, 7, 1, 0x2700, nullptr},
    {0x0006, tanvo_type_general_config, kPointer, 0x11, 3, 0xFFFF, nullptr},
}};

}  // namespace

// Only the generic operations so far; the family's own come on top of them.
INT32 tanvo_init_ops_VZ412(tanvo_hw* hw) {
    (void)tanvo_init_phy_ops_generic(hw);
    return tanvo_init_ops_generic(hw);
}

// Off until the family's operations exist.
BOOLEAN tanvo_verify_lesm_fw_enabled_VZ412(tanvo_hw*) {
    return FALSE;
}

// Leaves the record and the hardware alone and reports success, so a caller carries on as after a
// restart.
INT32 tanvo_reset_pipeline_VZ412(tanvo_hw*) {
    return TANVO_SUCCESS;
}

INT32 tanvo_get_protected_blocks_VZ412(tanvo_hw* hw, tanvo_eeprom_protected_block* blocks, UINT16* blocks_number,
                                       UINT32 block_type_mask, UINT16* eeprom_buffer, UINT32 eeprom_buffer_size) {
    TanvoTraceEntry("tanvo_get_protected_blocks_VZ412");
    // Refused before the table is copied, so the walker is not called without a place for the
    // count.
    if (blocks_number == nullptr) return TANVO_ERR_INVALID_ARGUMENT;
    // A modifiable local, since the walker may write sizes into the rows. The copy ends with the
    // call, so each query starts from the values listed above. Pointers 0x0009 and 0x000A occur
    // twice under different types: the first column does not identify a row.
    auto table = kProtectedBlocksVZ412;
    return tanvo_get_protected_blocks_from_table(hw, table.data(), table.size(), blocks, blocks_number, block_type_mask,
                                                 eeprom_buffer, eeprom_buffer_size);
}
