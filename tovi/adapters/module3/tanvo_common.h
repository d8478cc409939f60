// Generic MAC operations of the 10-gigabit families: counters, start and stop, bus information, master disable,
// LEDs, link check, receive-path helpers, packet buffers and the two hardware semaphores.
#pragma once

#include "tovi/adapters/module3/tanvo_hw.h"

// Installs the generic MAC operations.
INT32 tanvo_init_ops_generic(tanvo_hw* hw);

// The reset_hw slot's failure, else the start_hw slot's status.
INT32 tanvo_init_hw_generic(tanvo_hw* hw);
// The media type, the VLAN table and counters cleared, CTRL_EXT bit 16, then the flow-control set-up.
INT32 tanvo_start_hw_generic(tanvo_hw* hw);
INT32 tanvo_setup_fc(tanvo_hw* hw);
INT32 tanvo_start_hw_gen2(tanvo_hw* hw);
void tanvo_enable_relaxed_ordering_gen2(tanvo_hw* hw);
INT32 tanvo_clear_hw_cntrs_generic(tanvo_hw* hw);

INT32 tanvo_get_mac_addr_generic(tanvo_hw* hw, UINT8* mac_addr);
INT32 tanvo_validate_mac_addr(UINT8* mac_addr);

INT32 tanvo_get_bus_info_generic(tanvo_hw* hw);
void tanvo_set_pci_config_data_generic(tanvo_hw* hw, UINT16 link_status);
void tanvo_set_lan_id_multi_port_pcie(tanvo_hw* hw);
UINT16 tanvo_get_pcie_msix_count_generic(tanvo_hw* hw);

INT32 tanvo_stop_adapter_generic(tanvo_hw* hw);
// -12 when requests stay pending; mac.flags bit 0 then asks the next reset for a second round.
INT32 tanvo_disable_pcie_master(tanvo_hw* hw);
// Acts only while mac.flags bit 0 is set.
void tanvo_clear_tx_pending(tanvo_hw* hw);

// LED indexes 0 to 3; others give -32 without an access.
INT32 tanvo_led_on_generic(tanvo_hw* hw, UINT32 index);
INT32 tanvo_led_off_generic(tanvo_hw* hw, UINT32 index);
INT32 tanvo_blink_led_start_generic(tanvo_hw* hw, UINT32 index);
INT32 tanvo_blink_led_stop_generic(tanvo_hw* hw, UINT32 index);

INT32 tanvo_check_mac_link_generic(tanvo_hw* hw, tanvo_link_speed* speed, BOOLEAN* link_up, BOOLEAN wait);

INT32 tanvo_enable_rx_dma_generic(tanvo_hw* hw, UINT32 regval);
INT32 tanvo_disable_sec_rx_path_generic(tanvo_hw* hw);
INT32 tanvo_enable_sec_rx_path_generic(tanvo_hw* hw);
// A num_pb outside 0..8 or a headroom above mac.rx_pb_size writes nothing.
void tanvo_set_rxpba_generic(tanvo_hw* hw, int num_pb, UINT32 headroom, int strategy);
void tanvo_dcb_get_rtrup2tc_generic(tanvo_hw* hw, UINT8* map);

INT32 tanvo_get_eeprom_semaphore(tanvo_hw* hw);
void tanvo_release_eeprom_semaphore(tanvo_hw* hw);
INT32 tanvo_acquire_swfw_sync(tanvo_hw* hw, UINT16 mask);
void tanvo_release_swfw_sync(tanvo_hw* hw, UINT16 mask);
