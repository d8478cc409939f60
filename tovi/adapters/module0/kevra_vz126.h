// The vz126/vz127 family: NVM in the shadow RAM, flash update and iNVM.
#pragma once

#include "tovi/adapters/module0/kevra_hw.h"

// Shadow-RAM write and read registers carry a 14-bit word address: no request may reach this word.
inline constexpr UINT32 KEVRA_SHADOW_RAM_ADDRESSABLE_WORDS = 0x4000;

// ---- set-up -----------------------------------------------------------------------------------------
// The family hook of mac types vz126 and vz127: the VZ121 hook with the vz126 NVM set-up.
void kevra_init_function_pointers_vz126(kevra_hw* hw);
INT32 kevra_init_nvm_params_vz126(kevra_hw* hw);

// Whether an external flash holds the NVM (EECD bit 19).
BOOLEAN kevra_get_flash_presence_vz126(kevra_hw* hw);

// ---- shadow RAM and the flash commit ----------------------------------------------------------------------
// In chunks of 512 words, each under its own acquisition; KEVRA_OWNERSHIP_NOT_TAKEN when it cannot be had.
INT32 kevra_read_nvm_srrd_vz126(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
INT32 kevra_write_nvm_srwr_vz126(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// Unlocked: the caller holds the NVM. A word whose done bit never comes ends the write with -1.
INT32 kevra_write_nvm_srwr(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
INT32 kevra_validate_nvm_checksum_vz126(kevra_hw* hw);
INT32 kevra_update_nvm_checksum_vz126(kevra_hw* hw);
INT32 kevra_update_flash_vz126(kevra_hw* hw);
INT32 kevra_pool_flash_update_done_vz126(kevra_hw* hw);

// ---- iNVM ---------------------------------------------------------------------------------------------------
INT32 kevra_read_invm_word_vz126(kevra_hw* hw, UINT8 address, UINT16* data);
INT32 kevra_read_invm_vz126(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// Fills invm_major, invm_minor and invm_img_type; KEVRA_ERR_INVM_VALUE_NOT_FOUND when neither record is found.
INT32 kevra_read_invm_version(kevra_hw* hw, kevra_fw_version* invm_ver);

// ---- ownership ----------------------------------------------------------------------------------------------
INT32 kevra_get_hw_semaphore_vz126(kevra_hw* hw);
INT32 kevra_acquire_swfw_sync_vz126(kevra_hw* hw, UINT16 mask);
void kevra_release_swfw_sync_vz126(kevra_hw* hw, UINT16 mask);
INT32 kevra_acquire_nvm_vz126(kevra_hw* hw);
void kevra_release_nvm_vz126(kevra_hw* hw);

// ---- MMD registers through the PHY table's register operations (registers 13 and 14) ------------------------
INT32 __kevra_access_xmdio_reg(kevra_hw* hw, UINT16 address, UINT8 dev_addr, UINT16* data, BOOLEAN read);
INT32 kevra_read_xmdio_reg(kevra_hw* hw, UINT16 addr, UINT8 dev_addr, UINT16* data);
INT32 kevra_write_xmdio_reg(kevra_hw* hw, UINT16 addr, UINT8 dev_addr, UINT16 data);

// ---- LED default ----------------------------------------------------------------------------------------------
INT32 kevra_valid_led_default_vz126(kevra_hw* hw, UINT16* data);
