// NVM operations: the default NVM table and its empty operations, the configuration reload, the serial EEPROM
// protocols on the EECD pins, the EEPROM read register and the grant handshake; the checksum, PBA and version
// words on top of the table's read and write; the protected blocks a new image keeps from the old NVM.
#pragma once

#include <array>

#include "tovi/adapters/module0/kevra_hw.h"

void kevra_init_nvm_ops_generic(kevra_hw* hw);

INT32 kevra_null_read_nvm(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
INT32 kevra_null_write_nvm(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
INT32 kevra_null_led_default(kevra_hw* hw, UINT16* data);
void kevra_null_nvm_generic(kevra_hw* hw);
// The controller reloads its configuration from the NVM.
void kevra_reload_nvm_generic(kevra_hw* hw);

// ---- serial EEPROMs, the EEPROM read register, the grant ----------------------------------------
INT32 kevra_read_nvm_microwire(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
INT32 kevra_write_nvm_microwire(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
INT32 kevra_read_nvm_spi(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
INT32 kevra_write_nvm_spi(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
INT32 kevra_read_nvm_eerd(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// `ee_reg` 0: the EEPROM read register; else EEWR. `last_value`, when given, receives the register's last value read
// (with the done bit on success), which already carries a read's data.
INT32 kevra_poll_eerd_eewr_done(kevra_hw* hw, int ee_reg, UINT32* last_value = nullptr);
// An SPI EEPROM's opcode bits, delay, page size and address bits: by the NVM override, else by EECD bit 10.
void KevraSetSpiGeometry(kevra_hw* hw, UINT32 eecd);
INT32 kevra_acquire_nvm_generic(kevra_hw* hw);
void kevra_release_nvm_generic(kevra_hw* hw);
void kevra_stop_nvm(kevra_hw* hw);

// ---- checksum, PBA, versions ---------------------------------------------------------------------
inline constexpr UINT16 KEVRA_NVM_CHECKSUM_REG = 0x003F;
inline constexpr UINT16 KEVRA_NVM_SUM = 0xBABA;
inline constexpr UINT16 KEVRA_NVM_PBA_OFFSET_0 = 8;
inline constexpr UINT16 KEVRA_NVM_PBA_OFFSET_1 = 9;
inline constexpr UINT16 KEVRA_NVM_PBA_PTR_GUARD = 0xFAFA;

// Copies of words 8 and 9, and the caller's array for the PBA block (length word first).
struct kevra_pba {
    UINT16 word[2];
    UINT16* pba_block;
};

INT32 kevra_validate_nvm_checksum_generic(kevra_hw* hw);
INT32 kevra_update_nvm_checksum_generic(kevra_hw* hw);
INT32 kevra_read_pba_num_generic(kevra_hw* hw, UINT32* pba_num);
INT32 kevra_read_pba_length_generic(kevra_hw* hw, UINT32* pba_num_size);
INT32 kevra_read_pba_string_generic(kevra_hw* hw, UINT8* pba_num, UINT32 pba_num_size);
INT32 kevra_get_pba_block_size(kevra_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size, UINT16* pba_block_size);
INT32 kevra_read_pba_raw(kevra_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size, UINT16 max_pba_block_size,
                         kevra_pba* pba);
INT32 kevra_write_pba_raw(kevra_hw* hw, UINT16* eeprom_buf, UINT32 eeprom_buf_size, kevra_pba* pba);
void kevra_get_fw_version(kevra_hw* hw, kevra_fw_version* fw_vers);

// ---- protected blocks ----------------------------------------------------------------------------
// Areas of an old NVM that describe the board and survive a new image. A null `eeprom_buffer` means the adapter's
// NVM; else it is an image of `eeprom_buffer_size` words. The tables are constant: the walk runs over a copy, so
// sizes found on one NVM never stay in them.

inline constexpr std::array<kevra_nvm_protected_block, 10> KEVRA_PROTECTED_BLOCKS_VZ122 = {{
    {0x0000, kevra_block_mac_address, FALSE, 0, 3, 0xFFFF, nullptr},
    {0x0014, kevra_block_wol_config, FALSE, 0, 1, 0x0480, nullptr},
    {0x0024, kevra_block_wol_config, FALSE, 0, 1, 0x0480, nullptr},
    {0x0030, kevra_block_preboot_data, FALSE, 0, 7, 0xFFFF, nullptr},
    {0x0038, kevra_block_preboot_data, FALSE, 0, 4, 0xFFFF, nullptr},
    {0x0037, kevra_block_alt_mac_address, TRUE, 0, 3, 0xFFFF, nullptr},
    {0x003D, kevra_block_iscsi_boot_config, TRUE, 0, 0, 0xFFFF, nullptr},
    {0x0014, kevra_block_flash_config, FALSE, 0, 1, 0x2000, nullptr},
    {0x0024, kevra_block_flash_config, FALSE, 0, 1, 0x2000, nullptr},
    {0x000F, kevra_block_flash_config, FALSE, 0, 1, 0x0700, nullptr},
}};

// VZ123, vz124 and vz125: four ports' MAC address and wake-up words.
inline constexpr std::array<kevra_nvm_protected_block, 13> KEVRA_PROTECTED_BLOCKS_VZ123 = {{
    {0x0000, kevra_block_mac_address, FALSE, 0, 3, 0xFFFF, nullptr},
    {0x0080, kevra_block_mac_address, FALSE, 0, 3, 0xFFFF, nullptr},
    {0x00C0, kevra_block_mac_address, FALSE, 0, 3, 0xFFFF, nullptr},
    {0x0100, kevra_block_mac_address, FALSE, 0, 3, 0xFFFF, nullptr},
    {0x0024, kevra_block_wol_config, FALSE, 0, 1, 0x0480, nullptr},
    {0x00A4, kevra_block_wol_config, FALSE, 0, 1, 0x0480, nullptr},
    {0x00E4, kevra_block_wol_config, FALSE, 0, 1, 0x0480, nullptr},
    {0x0124, kevra_block_wol_config, FALSE, 0, 1, 0x0480, nullptr},
    {0x0030, kevra_block_preboot_data, FALSE, 0, 7, 0xFFFF, nullptr},
    {0x0038, kevra_block_preboot_data, FALSE, 0, 4, 0xFFFF, nullptr},
    {0x0037, kevra_block_alt_mac_address, TRUE, 0, 12, 0xFFFF, nullptr},
    {0x003D, kevra_block_iscsi_boot_config, TRUE, 0, 0, 0xFFFF, nullptr},
    {0x000F, kevra_block_flash_config, FALSE, 0, 1, 0x0720, nullptr},
}};

// The walk: with `blocks` null it counts the selected blocks present into `*blocks_size`; else it fills at most
// `*blocks_size` entries, each sized. Pointer words are always read from the NVM.
INT32 kevra_get_protected_blocks_from_table(kevra_hw* hw, kevra_nvm_protected_block* protected_blocks_table,
                                            UINT16 protected_blocks_table_size, kevra_nvm_protected_block* blocks,
                                            UINT16* blocks_size, UINT32 block_type_mask, UINT16* eeprom_buffer,
                                            UINT32 eeprom_size);
INT32 kevra_get_protected_blocks_VZ122(kevra_hw* hw, kevra_nvm_protected_block* blocks, UINT16* blocks_size,
                                       UINT32 block_type_mask, UINT16* eeprom_buffer, UINT32 eeprom_size);
INT32 kevra_get_protected_blocks_VZ123(kevra_hw* hw, kevra_nvm_protected_block* blocks, UINT16* blocks_size,
                                       UINT32 block_type_mask, UINT16* eeprom_buffer, UINT32 eeprom_size);
// A block of size 0 gets its size: an iSCSI boot area's byte length is the word after its pointer's target.
INT32 kevra_get_protected_block_size_generic(kevra_hw* hw, kevra_nvm_protected_block* block, UINT16* eeprom_buffer,
                                             UINT32 eeprom_buffer_size);
INT32 kevra_read_protected_block_generic(kevra_hw* hw, kevra_nvm_protected_block* block, UINT16* eeprom_buffer,
                                         UINT32 eeprom_buffer_size);
// Merges `buffer` into the target under `word_mask`; the other bits keep the target's value.
INT32 kevra_write_protected_block_generic(kevra_hw* hw, kevra_nvm_protected_block* block, UINT16* eeprom_buffer,
                                          UINT32 eeprom_buffer_size);
INT32 kevra_read_protected_blocks_generic(kevra_hw* hw, kevra_nvm_protected_block* blocks, UINT16 blocks_number,
                                          UINT16* eeprom_buffer, UINT32 eeprom_buffer_size);
INT32 kevra_write_protected_blocks_generic(kevra_hw* hw, kevra_nvm_protected_block* blocks, UINT16 blocks_number,
                                           UINT16* eeprom_buffer, UINT32 eeprom_buffer_size);
