/*
 * Supplies the VZ402's EEPROM knowledge: which blocks are protected and how the image's checksum
 * is computed. The block query hands a private copy of a constant table to the shared table
 * routine. The checksum reads words straight through EERD, first the fixed area and then the
 * sections that a list of pointer words leads to. Set-up installs the generic PHY and MAC
 * operations.
 */
#include "tovi/adapters/module3/tanvo_vz402.h"

#include <array>

#include "tovi/adapters/module3/tanvo_common.h"
#include "tovi/adapters/module3/tanvo_phy.h"
#include "tovi/adapters/module3/tanvo_trace.h"

namespace {

constexpr BOOLEAN kPointer = TRUE;
constexpr BOOLEAN kWord = FALSE;

// The size operation writes into a row: the table is copied before each use.
constexpr std::array<tanvo_eeprom_protected_block, 18> kProtectedBlocksVZ402 = {{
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
    {0x0006, tanvo_type_flash_config, kPointer, 7, 1, 0x2000, nullptr},
    {0x0000, tanvo_type_flash_config, kWord, 0, 1, 0x0700, nullptr},
    {0x0004, tanvo_type_pointer, kWord, 0, 1, 0xFFFF, nullptr},
    {0x000F, tanvo_type_pointer, kWord, 0, 1, 0xFFFF, nullptr},
    {0x0005, tanvo_type_pointer, kWord, 0, 1, 0xFFFF, nullptr},
    {0x0006, tanvo_type_general_config, kPointer, 0x11, 3, 0xFFFF, nullptr},
}};

// The fixed area is words 0 to 0x3E. The checksum's own word stays out, so a stored checksum does
// not influence its recalculation.
constexpr UINT16 kChecksumWord = 0x3F;
constexpr UINT16 kChecksumTarget = 0xBABA;
// Words 0x04 and 0x05 point at the firmware's modules, outside the checksum.
constexpr std::array<UINT16, 10> kChecksumPointers = {0x03, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};

// Serves for pointers and lengths alike: 0 and 0xFFFF both mean that there is no section to sum.
bool Valid(UINT16 word) {
    return word != 0 && word != 0xFFFF;
}

}  // namespace

// Only the generic operations so far; the family's own come on top of them.
INT32 tanvo_init_ops_VZ402(tanvo_hw* hw) {
    (void)tanvo_init_phy_ops_generic(hw);
    // The PHY set-up's result is dropped above, so the caller sees this status alone.
    return tanvo_init_ops_generic(hw);
}

INT32 tanvo_get_protected_blocks_VZ402(tanvo_hw* hw, tanvo_eeprom_protected_block* blocks, UINT16* blocks_number,
                                       UINT32 block_type_mask, UINT16* eeprom_buffer, UINT32 eeprom_buffer_size) {
    TanvoTraceEntry("tanvo_get_protected_blocks_VZ402");
    // Only the count pointer is checked here; the other arguments go on to the table routine as
    // they came.
    if (blocks_number == nullptr) return TANVO_ERR_INVALID_ARGUMENT;
    auto table = kProtectedBlocksVZ402;
    return tanvo_get_protected_blocks_from_table(hw, table.data(), table.size(), blocks, blocks_number, block_type_mask,
                                                 eeprom_buffer, eeprom_buffer_size);
}

// A section must end below word_size. An unreadable pointer or length ends the sum; an unreadable section word
// ends only its section.
UINT16 tanvo_calc_eeprom_checksum_VZ402(tanvo_hw* hw) {
    constexpr const char* kName = "tanvo_calc_eeprom_checksum_VZ402";
    TanvoTraceEntry(kName);
    UINT16 sum = 0;
    const auto failed = [&] { ToviMaskedDebugPrint(TANVO_ERROR_MASK, "%s: EEPROM read failed\n", kName); };
    for (UINT16 i = 0; i < kChecksumWord; ++i) {
        UINT16 word = 0;
        if (tanvo_read_eerd_generic(hw, i, &word) != TANVO_SUCCESS) {
            failed();
            break;
        }
        // The cast keeps the sum modulo 0x10000: 0xFFFF + 2 becomes 1.
        sum = static_cast<UINT16>(sum + word);
    }
    for (const UINT16 at : kChecksumPointers) {
        UINT16 pointer = 0;
        UINT16 length = 0;
        if (tanvo_read_eerd_generic(hw, at, &pointer) != TANVO_SUCCESS) {
            failed();
            break;
        }
        if (!Valid(pointer) || pointer >= hw->eeprom.word_size) continue;
        if (tanvo_read_eerd_generic(hw, pointer, &length) != TANVO_SUCCESS) {
            failed();
            break;
        }
        // The last word read is pointer + length, so that address must exist. With pointer 0x100,
        // length 0x20 and word_size 0x120, it would be 0x120, one past the end, and the section is
        // skipped.
        if (!Valid(length) || static_cast<UINT32>(pointer) + length >= hw->eeprom.word_size) continue;
        // Starts at 1 because the section's first word is its length, which is not summed.
        for (UINT32 j = 1; j <= length; ++j) {
            UINT16 word = 0;
            if (tanvo_read_eerd_generic(hw, static_cast<UINT16>(pointer + j), &word) != TANVO_SUCCESS) {
                failed();
                break;
            }
            sum = static_cast<UINT16>(sum + word);
        }
    }
    // Chosen so that the sum plus the checksum gives 0xBABA modulo 0x10000. A sum of 0xC000 yields
    // 0xFABA. After a failed read, the result covers just the words summed until then.
    return static_cast<UINT16>(kChecksumTarget - sum);
}
