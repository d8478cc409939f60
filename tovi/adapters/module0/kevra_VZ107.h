// The VZ107/VZ108 family (two first and two second revisions, a YDK PHY): set-up, reset by revision, initialisation,
// copper link, LEDs and counters, and the PHY tuning its PHY needs: the initialisation script with the fuse
// adjustment, the DSP and FFE adjustment after link changes, cable length, D3 low-power link-up, the TTL workaround
// and the VZ108 transmit FIFO wrap workaround.
#pragma once

#include <array>
#include <utility>

#include "tovi/adapters/module0/kevra_hw.h"

// Cable length in metres by the calibrated signal index, a step function over 128 indices.
inline constexpr std::array<UINT16, 128> kevra_VZ107_cable_length_table = [] {
    // The first index of each step and its length; a step runs up to the next one's first index.
    constexpr std::array<std::pair<unsigned, UINT16>, 14> kSteps = {{{0, 5},
                                                                     {17, 10},
                                                                     {24, 20},
                                                                     {29, 25},
                                                                     {36, 30},
                                                                     {40, 40},
                                                                     {49, 50},
                                                                     {56, 60},
                                                                     {65, 70},
                                                                     {71, 80},
                                                                     {77, 90},
                                                                     {86, 100},
                                                                     {100, 110},
                                                                     {118, 120}}};
    std::array<UINT16, 128> table{};
    for (size_t step = 0; step < kSteps.size(); ++step) {
        const unsigned end = step + 1 < kSteps.size() ? kSteps[step + 1].first : 128;
        for (unsigned index = kSteps[step].first; index < end; ++index) table[index] = kSteps[step].second;
    }
    return table;
}();

// ---- set-up, reset, initialisation and link ----------------------------------------------------------
void kevra_init_function_pointers_VZ107(kevra_hw* hw);
INT32 kevra_init_mac_params_VZ107(kevra_hw* hw);
INT32 kevra_init_nvm_params_VZ107(kevra_hw* hw);
INT32 kevra_init_phy_params_VZ107(kevra_hw* hw);

INT32 kevra_reset_hw_VZ107(kevra_hw* hw);
INT32 kevra_init_hw_VZ107(kevra_hw* hw);
INT32 kevra_setup_copper_link_VZ107(kevra_hw* hw);
INT32 kevra_check_for_link_VZ107(kevra_hw* hw);
INT32 kevra_get_link_up_info_VZ107(kevra_hw* hw, UINT16* speed, UINT16* duplex);
INT32 kevra_phy_hw_reset_VZ107(kevra_hw* hw);
void kevra_power_down_phy_copper_VZ107(kevra_hw* hw);
INT32 kevra_setup_led_VZ107(kevra_hw* hw);
INT32 kevra_cleanup_led_VZ107(kevra_hw* hw);
void kevra_clear_hw_cntrs_VZ107(kevra_hw* hw);

// ---- PHY tuning and workarounds ----------------------------------------------------------------------
INT32 kevra_phy_init_script_VZ107(kevra_hw* hw);
INT32 kevra_config_dsp_after_link_change_VZ107(kevra_hw* hw, BOOLEAN link_up);
INT32 kevra_get_cable_length_ydk_VZ107(kevra_hw* hw);
INT32 kevra_set_d3_lplu_state_VZ107(kevra_hw* hw, BOOLEAN active);
INT32 kevra_ydk_ttl_workaround_VZ108(kevra_hw* hw);
BOOLEAN kevra_ttl_workaround_enabled_VZ107(kevra_hw* hw);
void kevra_set_ttl_workaround_state_VZ107(kevra_hw* hw, BOOLEAN state);
// The caller serialises these two with its transmit path.
INT32 kevra_fifo_workaround_VZ108(kevra_hw* hw, UINT16 length);
void kevra_update_tx_fifo_head_VZ108(kevra_hw* hw, UINT32 length);
void kevra_set_dsp_config_VZ107(kevra_hw* hw, kevra_dsp_config dsp_config);
void kevra_get_dsp_config_VZ107(kevra_hw* hw, kevra_dsp_config* dsp_config);
void kevra_set_ffe_config_VZ107(kevra_hw* hw, kevra_ffe_config ffe_config);
void kevra_get_ffe_config_VZ107(kevra_hw* hw, kevra_ffe_config* ffe_config);
void kevra_init_script_state_VZ107(kevra_hw* hw, BOOLEAN state);
