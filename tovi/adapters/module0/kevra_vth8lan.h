// The VTH/VQT family (vth8lan): its NVM in the GbE region of the platform flash.
#pragma once

#include "tovi/adapters/module0/kevra_hw.h"

// The flash controller's status and control words, over their 16-bit register values.
union vth8_hws_flash_status {
    struct {
        UINT16 flcdone : 1;
        UINT16 flcerr : 1;
        UINT16 dael : 1;
        UINT16 berasesz : 2;
        UINT16 flcinprog : 1;
        UINT16 reserved1 : 2;
        UINT16 reserved2 : 6;
        UINT16 fldesvalid : 1;
        UINT16 flockdn : 1;
    } hsf_status;
    UINT16 regval;
};
static_assert(sizeof(vth8_hws_flash_status) == 2);

union vth8_hws_flash_ctrl {
    struct {
        UINT16 flcgo : 1;
        UINT16 flcycle : 2;
        UINT16 reserved : 5;
        UINT16 fldbcount : 2;
        UINT16 flockdn : 6;
    } hsf_ctrl;
    UINT16 regval;
};
static_assert(sizeof(vth8_hws_flash_ctrl) == 2);

// The flash controller's registers, offsets in the window at hw->flash_address.
inline constexpr UINT32 VTH8_FLASH_GFPREG = 0x00;
inline constexpr UINT32 VTH8_FLASH_HSFSTS = 0x04;
inline constexpr UINT32 VTH8_FLASH_HSFLCTL = 0x06;
inline constexpr UINT32 VTH8_FLASH_LINEAR_ADDR = 0x08;
inline constexpr UINT32 VTH8_FLASH_DATA = 0x10;

// The NVM operations of the table.
INT32 kevra_init_nvm_params_vth8lan(kevra_hw* hw);
INT32 kevra_acquire_nvm_vth8lan(kevra_hw* hw);
void kevra_release_nvm_vth8lan(kevra_hw* hw);
INT32 kevra_read_nvm_vth8lan(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
// Into the shadow RAM only; the update commits it.
INT32 kevra_write_nvm_vth8lan(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data);
INT32 kevra_update_nvm_checksum_vth8lan(kevra_hw* hw);
INT32 kevra_validate_nvm_checksum_vth8lan(kevra_hw* hw);
INT32 kevra_valid_led_default_vth8lan(kevra_hw* hw, UINT16* data);

// ---- flash access (the adapter module also calls these for raw flash access) --------------------
// Offsets are from the GbE region's start: bytes for the byte and data routines, words for the word routines.
INT32 kevra_valid_nvm_bank_detect_vth8lan(kevra_hw* hw, UINT32* bank);
INT32 kevra_read_flash_byte_vth8lan(kevra_hw* hw, UINT32 offset, UINT8* data);
INT32 kevra_read_flash_word_vth8lan(kevra_hw* hw, UINT32 offset, UINT16* data);
INT32 kevra_write_flash_byte_vth8lan(kevra_hw* hw, UINT32 offset, UINT8 data);
INT32 kevra_write_flash_word_vth8lan(kevra_hw* hw, UINT32 offset, UINT16 data);
// Bank 0, or bank 1 for any other value.
INT32 kevra_erase_flash_bank_vth8lan(kevra_hw* hw, UINT32 bank);

INT32 kevra_flash_cycle_init_vth8lan(kevra_hw* hw);
INT32 kevra_flash_cycle_vth8lan(kevra_hw* hw, UINT32 timeout);
// One or two bytes.
INT32 kevra_read_flash_data_vth8lan(kevra_hw* hw, UINT32 offset, UINT8 size, UINT16* data);
INT32 kevra_write_flash_data_vth8lan(kevra_hw* hw, UINT32 offset, UINT8 size, UINT16 data);
INT32 kevra_retry_write_flash_byte_vth8lan(kevra_hw* hw, UINT32 offset, UINT8 byte);
