// NVM operations: the default NVM table and its empty operations, the configuration reload, the serial EEPROM
// protocols on the EECD pins, the EEPROM read register and the grant handshake; the checksum, PBA and version
// words on top of the table's read and write.
#pragma once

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
// `ee_reg` 0: the EEPROM read register; else EEWR.
INT32 kevra_poll_eerd_eewr_done(kevra_hw* hw, int ee_reg);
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
