/*
 * Routes driver calls to the routines that fit the controller, through function slots kept in the
 * kevra_hw record. kevra_setup_init_funcs has to come first: it finds the MAC type, fills the
 * slots with generic routines, lets one family hook replace them and, if asked, runs the
 * init-params routines. The dispatchers then call whatever their slot holds, and each fixes what
 * an empty slot means: success, KEVRA_ERR_CONFIG or nothing at all. A last group calls generic
 * routines directly, without a slot. Apart from the table of family hooks, the state lies in the
 * caller's record.
 */
#include "tovi/adapters/module0/kevra_api.h"

#include "tovi/adapters/module0/kevra_VZ101.h"
#include "tovi/adapters/module0/kevra_VZ102.h"
#include "tovi/adapters/module0/kevra_VZ104.h"
#include "tovi/adapters/module0/kevra_VZ107.h"
#include "tovi/adapters/module0/kevra_VZ111.h"
#include "tovi/adapters/module0/kevra_VZ121.h"
#include "tovi/adapters/module0/kevra_mac.h"
#include "tovi/adapters/module0/kevra_mbx.h"
#include "tovi/adapters/module0/kevra_nvm.h"
#include "tovi/adapters/module0/kevra_phy.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/adapters/module0/kevra_vf.h"
#include "tovi/adapters/module0/kevra_vth8lan.h"
#include "tovi/adapters/module0/kevra_vz116lan.h"
#include "tovi/adapters/module0/kevra_vz126.h"

namespace {

// The slot's answer, or the fixed answer of an empty slot.
template <typename Result, typename Slot, typename... Args>
Result Call(Slot slot, Result empty, kevra_hw* hw, Args... args) {
    // Result is deduced from the empty answer, so the type of that argument also fixes the return
    // type, and the slot's own answer is cast to it. The slot is passed by value, so the pointer
    // that is tested is the one that is called.
    return slot != nullptr ? static_cast<Result>(slot(hw, args...)) : empty;
}

// For slots whose callers expect no answer. An empty slot is skipped silently, so the caller
// cannot tell whether anything was done.
template <typename Slot, typename... Args>
void CallIfSet(Slot slot, kevra_hw* hw, Args... args) {
    if (slot != nullptr) slot(hw, args...);
}

// The texts for one init-params runner. Both messages are formats with a single %s, which is
// filled with the routine's name.
struct InitRunner {
    // Names the public function, not the shared helper, so that a report points at the call that
    // failed.
    const char* routine;
    const char* null_message;
    const char* error_message;
};

// An empty slot is an error here, because a record without its parameters cannot be used. A
// failure of the routine itself is reported too, but its status is passed on unchanged.
INT32 RunInitParams(kevra_hw* hw, INT32 (*slot)(kevra_hw*), const InitRunner& runner) {
    if (slot == nullptr) {
        KevraReport(runner.null_message, runner.routine);
        return KEVRA_ERR_CONFIG;
    }
    const INT32 status = slot(hw);
    if (status != KEVRA_SUCCESS) KevraReport(runner.error_message, runner.routine);
    return status;
}

// The text speaks of init_mac_params, while the slot tested is mac.ops.init_params; the other
// three runners name their slots in the same style.
constexpr InitRunner kMacRunner{"kevra_init_mac_params", "%s: mac.init_mac_params was NULL\n",
                                "%s: MAC Initialization Error\n"};
constexpr InitRunner kNvmRunner{"kevra_init_nvm_params", "%s: nvm.init_nvm_params was NULL\n",
                                "%s: NVM Initialization Error\n"};
constexpr InitRunner kPhyRunner{"kevra_init_phy_params", "%s: phy.init_phy_params was NULL\n",
                                "%s: PHY Initialization Error\n"};
constexpr InitRunner kMbxRunner{"kevra_init_mbx_params", "%s: mbx.init_mbx_params was NULL\n",
                                "%s: Mailbox Initialization Error\n"};

}  // namespace

// Each row covers the MAC types from first to last, both included, so the ranges rest on the order
// of the enumerators. A VZ123, for example, falls between VZ121 and vz125 and gets the VZ121 hook.
// A type inserted into the enumeration belongs to the range that surrounds it, and a new row also
// needs the array size raised. The table can be changed at run time, and a row may hold a null
// hook.
std::array<kevra_family_hook_row, 10> kevra_family_hooks = {{
    {kevra_VZ101, kevra_VZ101, kevra_init_function_pointers_VZ101},
    {kevra_VZ102, kevra_VZ103, kevra_init_function_pointers_VZ102},
    {kevra_VZ104, kevra_VZ106_rev_3, kevra_init_function_pointers_VZ104},
    {kevra_VZ107, kevra_VZ108_rev_2, kevra_init_function_pointers_VZ107},
    {kevra_VZ111, kevra_VZ115, kevra_init_function_pointers_VZ111},
    {kevra_vz116lan, kevra_vz116lan, kevra_init_function_pointers_vz116lan},
    {kevra_vth8lan, kevra_vqt_kmo, kevra_init_function_pointers_vth8lan},
    {kevra_VZ121, kevra_vz125, kevra_init_function_pointers_VZ121},
    {kevra_vz126, kevra_vz127, kevra_init_function_pointers_vz126},
    {kevra_vfadapt, kevra_vfadapt_vz124, kevra_init_function_pointers_vf},
}};

// ---- identification and set-up ------------------------------------------------------------------

INT32 kevra_set_mac_type(kevra_hw* hw) {
    KevraTraceEntry("kevra_set_mac_type");
    // A linear search in which the first entry with the identifier wins. An unknown identifier
    // leaves mac.type as it was and returns KEVRA_ERR_MAC_INIT.
    for (const kevra_device_id_entry& entry : kevra_device_ids) {
        if (entry.device_id == hw->device_id) {
            hw->mac.type = entry.mac_type;
            return KEVRA_SUCCESS;
        }
    }
    return KEVRA_ERR_MAC_INIT;
}

// Prepares the record in steps that build on each other, and returns at the first one that fails.
// With init_device FALSE it only fills the slots, leaving the init-params routines to the caller.
INT32 kevra_setup_init_funcs(kevra_hw* hw, BOOLEAN init_device) {
    constexpr const char* kRoutine = "kevra_setup_init_funcs";
    const INT32 status = kevra_set_mac_type(hw);
    if (status != KEVRA_SUCCESS) {
        KevraReport("%s: ERROR: MAC type could not be set properly.\n", kRoutine);
        return status;
    }
    // Checked after the type is known but before a slot is filled, so a record without mapped
    // registers comes back with its type set and its slots untouched.
    if (hw->hw_addr == nullptr) {
        KevraReport("%s: ERROR: Registers not mapped\n", kRoutine);
        return KEVRA_ERR_CONFIG;
    }
    // The generic routines go in first, so a family hook need store only what differs. Run after
    // the hook, these four calls could overwrite the family's choices.
    kevra_init_mac_ops_generic(hw);
    kevra_init_phy_ops_generic(hw);
    kevra_init_nvm_ops_generic(hw);
    kevra_init_mbx_ops_generic(hw);
    // Relies on kevra_vfadapt_vz124 being the highest supported enumerator; a type added after it
    // is refused until this bound is moved. The generic slots are already filled when this error
    // is returned.
    if (hw->mac.type == kevra_undefined || hw->mac.type > kevra_vfadapt_vz124) {
        KevraReport("%s: Hardware not supported\n", kRoutine);
        return KEVRA_ERR_CONFIG;
    }
    // The first range that holds the type ends the search, so overlapping rows would be decided by
    // their order. A null hook, or no matching row, leaves the generic slots in place.
    for (const kevra_family_hook_row& row : kevra_family_hooks) {
        if (hw->mac.type >= row.first && hw->mac.type <= row.last) {
            if (row.hook != nullptr) row.hook(hw);
            break;
        }
    }
    if (!init_device) return KEVRA_SUCCESS;
    // Runs MAC, NVM, PHY and mailbox in this order, and a failure keeps the later ones from
    // running. Going through the public runners instead of the slots brings their null checks and
    // reports along, and for the NVM its semaphore delay.
    for (INT32 (*runner)(kevra_hw*) :
         {kevra_init_mac_params, kevra_init_nvm_params, kevra_init_phy_params, kevra_init_mbx_params}) {
        const INT32 result = runner(hw);
        if (result != KEVRA_SUCCESS) return result;
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_init_mac_params(kevra_hw* hw) {
    return RunInitParams(hw, hw->mac.ops.init_params, kMacRunner);
}

INT32 kevra_init_nvm_params(kevra_hw* hw) {
    // Stored before the slot is called, so the family's routine finds the delay set and may
    // replace it. With an empty slot the record stays unchanged and RunInitParams reports the
    // error.
    if (hw->nvm.ops.init_params != nullptr) hw->nvm.semaphore_delay = 10;
    return RunInitParams(hw, hw->nvm.ops.init_params, kNvmRunner);
}

INT32 kevra_init_phy_params(kevra_hw* hw) {
    return RunInitParams(hw, hw->phy.ops.init_params, kPhyRunner);
}

INT32 kevra_init_mbx_params(kevra_hw* hw) {
    return RunInitParams(hw, hw->mbx.ops.init_params, kMbxRunner);
}

// ---- MAC dispatchers ---------------------------------------------------------------------------

INT32 kevra_get_bus_info(kevra_hw* hw) {
    // Bus information counts as optional: an empty slot answers success and leaves the record's
    // bus fields as they were.
    return Call(hw->mac.ops.get_bus_info, KEVRA_SUCCESS, hw);
}
void kevra_clear_vfta(kevra_hw* hw) {
    CallIfSet(hw->mac.ops.clear_vfta, hw);
}
void kevra_write_vfta(kevra_hw* hw, UINT32 offset, UINT32 value) {
    CallIfSet(hw->mac.ops.write_vfta, hw, offset, value);
}
void kevra_update_mc_addr_list(kevra_hw* hw, UINT8* mc_addr_list, UINT32 mc_addr_count) {
    CallIfSet(hw->mac.ops.update_mc_addr_list, hw, mc_addr_list, mc_addr_count);
}
INT32 kevra_check_for_link(kevra_hw* hw) {
    // An empty slot is a configuration error here, since success would let the caller believe that
    // the link had been checked.
    return Call(hw->mac.ops.check_for_link, KEVRA_ERR_CONFIG, hw);
}
BOOLEAN kevra_check_mng_mode(kevra_hw* hw) {
    // The braces give the fallback the type BOOLEAN, which becomes the return type of Call.
    // Without a slot the answer is that management mode is off.
    return Call(hw->mac.ops.check_mng_mode, BOOLEAN{FALSE}, hw);
}
INT32 kevra_reset_hw(kevra_hw* hw) {
    // Reset, init and link set-up, here and in the next two dispatchers, do not pass for done when
    // their slot is empty: the caller gets KEVRA_ERR_CONFIG.
    return Call(hw->mac.ops.reset_hw, KEVRA_ERR_CONFIG, hw);
}
INT32 kevra_init_hw(kevra_hw* hw) {
    return Call(hw->mac.ops.init_hw, KEVRA_ERR_CONFIG, hw);
}
INT32 kevra_setup_link(kevra_hw* hw) {
    return Call(hw->mac.ops.setup_link, KEVRA_ERR_CONFIG, hw);
}
INT32 kevra_get_speed_and_duplex(kevra_hw* hw, UINT16* speed, UINT16* duplex) {
    // With an empty slot speed and duplex are not written, so a caller must look at the status
    // before using them.
    return Call(hw->mac.ops.get_link_up_info, KEVRA_ERR_CONFIG, hw, speed, duplex);
}
INT32 kevra_setup_led(kevra_hw* hw) {
    // The LED routines, from here to kevra_led_off, are optional, and a controller without them
    // answers success.
    return Call(hw->mac.ops.setup_led, KEVRA_SUCCESS, hw);
}
INT32 kevra_cleanup_led(kevra_hw* hw) {
    return Call(hw->mac.ops.cleanup_led, KEVRA_SUCCESS, hw);
}
INT32 kevra_blink_led(kevra_hw* hw) {
    return Call(hw->mac.ops.blink_led, KEVRA_SUCCESS, hw);
}
INT32 kevra_id_led_init(kevra_hw* hw) {
    return Call(hw->mac.ops.id_led_init, KEVRA_SUCCESS, hw);
}
INT32 kevra_led_on(kevra_hw* hw) {
    return Call(hw->mac.ops.led_on, KEVRA_SUCCESS, hw);
}
INT32 kevra_led_off(kevra_hw* hw) {
    return Call(hw->mac.ops.led_off, KEVRA_SUCCESS, hw);
}
void kevra_config_collision_dist(kevra_hw* hw) {
    CallIfSet(hw->mac.ops.config_collision_dist, hw);
}
void kevra_rar_set(kevra_hw* hw, UINT8* addr, UINT32 index) {
    CallIfSet(hw->mac.ops.rar_set, hw, addr, index);
}
INT32 kevra_validate_mdi_setting(kevra_hw* hw) {
    // An empty slot accepts whatever MDI setting the record holds, as nothing is there to object.
    return Call(hw->mac.ops.validate_mdi_setting, KEVRA_SUCCESS, hw);
}
void kevra_get_mac_addr(kevra_hw* hw, UINT8* mac_addr) {
    // Without a slot the caller's buffer is left as it was, and no status says so.
    CallIfSet(hw->mac.ops.get_mac_addr, hw, mac_addr);
}
void kevra_clear_hw_cntrs(kevra_hw* hw) {
    CallIfSet(hw->mac.ops.clear_hw_cntrs, hw);
}
INT32 kevra_set_obff_timer(kevra_hw* hw, UINT32 itr) {
    return Call(hw->mac.ops.set_obff_timer, KEVRA_SUCCESS, hw, itr);
}
void kevra_power_up_fiber_serdes_link(kevra_hw* hw) {
    // Fiber and serdes links share one slot for powering up, and another for shutting down in the
    // function below.
    CallIfSet(hw->mac.ops.power_up_serdes, hw);
}
void kevra_shutdown_fiber_serdes_link(kevra_hw* hw) {
    CallIfSet(hw->mac.ops.shutdown_serdes, hw);
}
INT32 kevra_get_thermal_sensor_data(kevra_hw* hw) {
    return Call(hw->mac.ops.get_thermal_sensor_data, KEVRA_SUCCESS, hw);
}
INT32 kevra_init_thermal_sensor_thresh(kevra_hw* hw) {
    return Call(hw->mac.ops.init_thermal_sensor_thresh, KEVRA_SUCCESS, hw);
}
INT32 kevra_read_mac_addr(kevra_hw* hw) {
    // The one dispatcher that falls back on a generic routine instead of a fixed answer, so an
    // address is still read when the slot is empty.
    if (hw->mac.ops.read_mac_addr != nullptr) return hw->mac.ops.read_mac_addr(hw);
    return kevra_read_mac_addr_generic(hw);
}

// ---- PHY dispatchers ---------------------------------------------------------------------------

INT32 kevra_check_polarity(kevra_hw* hw) {
    // The PHY dispatchers that return a status answer KEVRA_SUCCESS for an empty slot, so that
    // code shared between controllers can run on a port without a PHY.
    return Call(hw->phy.ops.check_polarity, KEVRA_SUCCESS, hw);
}
INT32 kevra_check_reset_block(kevra_hw* hw) {
    return Call(hw->phy.ops.check_reset_block, KEVRA_SUCCESS, hw);
}
INT32 kevra_acquire_phy(kevra_hw* hw) {
    // Success from an empty slot means that no lock was taken. It pairs with kevra_release_phy,
    // which likewise does nothing when its own slot is empty.
    return Call(hw->phy.ops.acquire, KEVRA_SUCCESS, hw);
}
INT32 kevra_cfg_on_link_up(kevra_hw* hw) {
    return Call(hw->phy.ops.cfg_on_link_up, KEVRA_SUCCESS, hw);
}
INT32 kevra_get_cable_length(kevra_hw* hw) {
    return Call(hw->phy.ops.get_cable_length, KEVRA_SUCCESS, hw);
}
INT32 kevra_get_phy_info(kevra_hw* hw) {
    return Call(hw->phy.ops.get_info, KEVRA_SUCCESS, hw);
}
INT32 kevra_phy_hw_reset(kevra_hw* hw) {
    return Call(hw->phy.ops.reset, KEVRA_SUCCESS, hw);
}
INT32 kevra_phy_commit(kevra_hw* hw) {
    return Call(hw->phy.ops.commit, KEVRA_SUCCESS, hw);
}
INT32 kevra_read_phy_reg(kevra_hw* hw, UINT32 offset, UINT16* data) {
    // An empty slot returns success without storing to data, so a caller that may run without a
    // PHY should give the variable a value first.
    return Call(hw->phy.ops.read_reg, KEVRA_SUCCESS, hw, offset, data);
}
INT32 kevra_write_phy_reg(kevra_hw* hw, UINT32 offset, UINT16 data) {
    return Call(hw->phy.ops.write_reg, KEVRA_SUCCESS, hw, offset, data);
}
INT32 kevra_set_d0_lplu_state(kevra_hw* hw, BOOLEAN active) {
    return Call(hw->phy.ops.set_d0_lplu_state, KEVRA_SUCCESS, hw, active);
}
INT32 kevra_set_d3_lplu_state(kevra_hw* hw, BOOLEAN active) {
    return Call(hw->phy.ops.set_d3_lplu_state, KEVRA_SUCCESS, hw, active);
}
void kevra_release_phy(kevra_hw* hw) {
    CallIfSet(hw->phy.ops.release, hw);
}
void kevra_power_down_phy(kevra_hw* hw) {
    CallIfSet(hw->phy.ops.power_down, hw);
}
void kevra_power_up_phy(kevra_hw* hw) {
    // The link is set up after the PHY has power, and also when the slot is empty. The result of
    // that set-up is dropped, as this function has no status to return.
    CallIfSet(hw->phy.ops.power_up, hw);
    (void)kevra_setup_link(hw);
}

// ---- NVM dispatchers ---------------------------------------------------------------------------

INT32 kevra_validate_nvm_checksum(kevra_hw* hw) {
    // A missing routine gives an error, so an NVM that was not checked cannot pass for one with a
    // valid checksum. VZ123 and vz124 fill this slot with routines of their own.
    return Call(hw->nvm.ops.validate, KEVRA_ERR_CONFIG, hw);
}
INT32 kevra_update_nvm_checksum(kevra_hw* hw) {
    return Call(hw->nvm.ops.update, KEVRA_ERR_CONFIG, hw);
}
void kevra_reload_nvm(kevra_hw* hw) {
    CallIfSet(hw->nvm.ops.reload, hw);
}
INT32 kevra_read_nvm(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    // With an empty slot the words in data are not touched, and the error tells the caller not to
    // use them.
    return Call(hw->nvm.ops.read, KEVRA_ERR_CONFIG, hw, offset, words, data);
}
INT32 kevra_write_nvm(kevra_hw* hw, UINT16 offset, UINT16 words, UINT16* data) {
    // Here the empty slot answers KEVRA_SUCCESS, unlike the read above: nothing is stored and the
    // caller is not told.
    return Call(hw->nvm.ops.write, KEVRA_SUCCESS, hw, offset, words, data);
}
INT32 kevra_get_protected_block_size(kevra_hw* hw, kevra_nvm_protected_block* block, UINT16* eeprom_buffer,
                                     UINT32 eeprom_buffer_size) {
    return Call(hw->nvm.ops.get_protected_block_size, KEVRA_ERR_CONFIG, hw, block, eeprom_buffer, eeprom_buffer_size);
}
INT32 kevra_get_protected_blocks(kevra_hw* hw, kevra_nvm_protected_block* blocks, UINT16* blocks_number,
                                 UINT32 block_type_mask, UINT16* eeprom_buffer, UINT32 eeprom_buffer_size) {
    // blocks_number is a pointer here, so the routine can hand a count back, while the read and
    // write forms below take the count by value. The VZ121 set-up leaves this slot empty, and the
    // call then answers KEVRA_ERR_CONFIG.
    return Call(hw->nvm.ops.get_protected_blocks, KEVRA_ERR_CONFIG, hw, blocks, blocks_number, block_type_mask,
                eeprom_buffer, eeprom_buffer_size);
}
INT32 kevra_read_protected_blocks(kevra_hw* hw, kevra_nvm_protected_block* blocks, UINT16 blocks_number,
                                  UINT16* eeprom_buffer, UINT32 eeprom_buffer_size) {
    return Call(hw->nvm.ops.read_protected_blocks, KEVRA_ERR_CONFIG, hw, blocks, blocks_number, eeprom_buffer,
                eeprom_buffer_size);
}
INT32 kevra_write_protected_blocks(kevra_hw* hw, kevra_nvm_protected_block* blocks, UINT16 blocks_number,
                                   UINT16* eeprom_buffer, UINT32 eeprom_buffer_size) {
    return Call(hw->nvm.ops.write_protected_blocks, KEVRA_ERR_CONFIG, hw, blocks, blocks_number, eeprom_buffer,
                eeprom_buffer_size);
}

// ---- generic forms called directly -------------------------------------------------------------

INT32 kevra_read_pba_num(kevra_hw* hw, UINT32* pba_num) {
    // From here on there is no slot to consult: each call goes to the generic routine, so a family
    // hook cannot change it. The status comes back as that routine gave it.
    return kevra_read_pba_num_generic(hw, pba_num);
}
INT32 kevra_read_pba_length(kevra_hw* hw, UINT32* pba_num_size) {
    return kevra_read_pba_length_generic(hw, pba_num_size);
}
INT32 kevra_read_pba_string(kevra_hw* hw, UINT8* pba_num, UINT32 pba_num_size) {
    return kevra_read_pba_string_generic(hw, pba_num, pba_num_size);
}
INT32 kevra_read_jltr_reg(kevra_hw* hw, UINT32 offset, UINT16* data) {
    return kevra_read_jltr_reg_generic(hw, offset, data);
}
INT32 kevra_write_jltr_reg(kevra_hw* hw, UINT32 offset, UINT16 data) {
    return kevra_write_jltr_reg_generic(hw, offset, data);
}
INT32 kevra_write_8bit_ctrl_reg(kevra_hw* hw, UINT32 reg, UINT32 offset, UINT8 data) {
    return kevra_write_8bit_ctrl_reg_generic(hw, reg, offset, data);
}
UINT32 kevra_hash_mc_addr(kevra_hw* hw, UINT8* mc_addr) {
    // The return value is the hash itself and not a status, so it must not be compared with
    // KEVRA_SUCCESS.
    return kevra_hash_mc_addr_generic(hw, mc_addr);
}
INT32 kevra_disable_pcie_master(kevra_hw* hw) {
    return kevra_disable_pcie_master_generic(hw);
}
void kevra_update_adaptive(kevra_hw* hw) {
    kevra_update_adaptive_generic(hw);
}
void kevra_reset_adaptive(kevra_hw* hw) {
    kevra_reset_adaptive_generic(hw);
}
INT32 kevra_force_mac_fc(kevra_hw* hw) {
    return kevra_force_mac_fc_generic(hw);
}
INT32 kevra_check_downshift(kevra_hw* hw) {
    return kevra_check_downshift_generic(hw);
}
INT32 kevra_mng_enable_host_if(kevra_hw* hw) {
    return kevra_mng_enable_host_if_generic(hw);
}
INT32 kevra_mng_write_cmd_header(kevra_hw* hw, kevra_host_mng_command_header* hdr) {
    return kevra_mng_write_cmd_header_generic(hw, hdr);
}
INT32 kevra_mng_host_if_write(kevra_hw* hw, UINT8* buffer, UINT16 length, UINT16 offset, UINT8* sum) {
    // sum is passed through as a pointer, so the generic routine can keep a running checksum in
    // the caller's variable over several writes.
    return kevra_mng_host_if_write_generic(hw, buffer, length, offset, sum);
}
UINT8 kevra_enable_tx_pkt_filtering(kevra_hw* hw) {
    // The generic routine's answer is narrowed to the UINT8 that this interface returns; it is a
    // yes or no and not a status code.
    return static_cast<UINT8>(kevra_enable_tx_pkt_filtering_generic(hw));
}
INT32 kevra_mng_write_dhcp_info(kevra_hw* hw, UINT8* buffer, UINT16 length) {
    return kevra_mng_write_dhcp_info_generic(hw, buffer, length);
}
