// The 10-gigabit module's device identifiers: its vendor, the seven lists that decide a device's MAC type, the
// identifiers other units test by name and the media groups of VZ411 and VZ412. Each is defined here once.
#pragma once

#include <array>
#include <cstddef>

#include "common/product_ids.h"
#include "common/vendor_ids.h"
#include "common/zelm_types.h"

// A device of any other vendor is never driven by module 3.
inline constexpr UINT16 TOVI_VENDOR_ID = CORVA_PCI_VENDOR_ID;

namespace tanvo_ids_detail {
// Block k of the product list holds identifier list k.
constexpr UINT16 Id(size_t list, UINT16 index) {
    // Adding two UINT16 values is done in int or wider, so the cast narrows the sum back to the
    // return type. Id(1, 8) is the first identifier of block 1 plus 8. The index is not compared
    // with the block's length here, so each caller must stay within its block.
    return static_cast<UINT16>(product_ids::TEN_GIGABIT_ID_BLOCKS[list].first + index);
}
// The length is a template argument because it is part of the std::array type, while the block
// number is an ordinary argument. List<5>(3) gives Id(3, 0) to Id(3, 4). N must equal the length
// of the block; the function takes it as given.
template <size_t N>
constexpr std::array<UINT16, N> List(size_t list) {
    // The braces matter: before C++20 a constexpr function may not declare a variable without
    // initialising it.
    std::array<UINT16, N> ids{};
    for (size_t i = 0; i < N; ++i) ids[i] = Id(list, static_cast<UINT16>(i));
    return ids;
}
}  // namespace tanvo_ids_detail

// ---- VZ411: 2 backplane, 6 fibre, 2 copper, 2 CX4 ------------------------------------------------
inline constexpr UINT16 TANVO_DEV_ID_VZ411_BACKPLANE_0 = tanvo_ids_detail::Id(0, 0);
// The second argument is the position within the block, so these constants depend on the order of
// the product list. Inserting an identifier in the middle of block 0 shifts the value of every
// name after it.
inline constexpr UINT16 TANVO_DEV_ID_VZ411_BACKPLANE_1 = tanvo_ids_detail::Id(0, 1);
// Positions 2 to 7 are the six fibre devices, and this one belongs to them despite its different
// name.
inline constexpr UINT16 TANVO_DEVICE_VZ411_SFP = tanvo_ids_detail::Id(0, 2);
inline constexpr UINT16 TANVO_DEV_ID_VZ411_FIBRE_1 = tanvo_ids_detail::Id(0, 3);
inline constexpr UINT16 TANVO_DEV_ID_VZ411_FIBRE_2 = tanvo_ids_detail::Id(0, 4);
inline constexpr UINT16 TANVO_DEV_ID_VZ411_FIBRE_3 = tanvo_ids_detail::Id(0, 5);
inline constexpr UINT16 TANVO_DEV_ID_VZ411_FIBRE_4 = tanvo_ids_detail::Id(0, 6);
inline constexpr UINT16 TANVO_DEV_ID_VZ411_FIBRE_5 = tanvo_ids_detail::Id(0, 7);
inline constexpr UINT16 TANVO_DEV_ID_VZ411_COPPER_0 = tanvo_ids_detail::Id(0, 8);
inline constexpr UINT16 TANVO_DEV_ID_VZ411_COPPER_1 = tanvo_ids_detail::Id(0, 9);
// Positions 10 and 11 end the block, which is why its list below has 12 elements.
inline constexpr UINT16 TANVO_DEV_ID_VZ411_CX4_0 = tanvo_ids_detail::Id(0, 10);
inline constexpr UINT16 TANVO_DEV_ID_VZ411_CX4_1 = tanvo_ids_detail::Id(0, 11);

// ---- VZ412: 7 backplane, 1 CX4, 2 copper, 7 fibre, 1 LCO, 1 QSFP, 1 fixed fibre ------------------
inline constexpr UINT16 TANVO_DEV_ID_VZ412_XAUI = tanvo_ids_detail::Id(1, 0);
// Positions 1 to 6 join XAUI at position 0 to make the seven backplane devices.
inline constexpr UINT16 TANVO_DEV_ID_VZ412_BACKPLANE_1 = tanvo_ids_detail::Id(1, 1);
inline constexpr UINT16 TANVO_DEV_ID_VZ412_BACKPLANE_2 = tanvo_ids_detail::Id(1, 2);
inline constexpr UINT16 TANVO_DEV_ID_VZ412_BACKPLANE_3 = tanvo_ids_detail::Id(1, 3);
inline constexpr UINT16 TANVO_DEV_ID_VZ412_BACKPLANE_4 = tanvo_ids_detail::Id(1, 4);
inline constexpr UINT16 TANVO_DEV_ID_VZ412_BACKPLANE_5 = tanvo_ids_detail::Id(1, 5);
inline constexpr UINT16 TANVO_DEV_ID_VZ412_BACKPLANE_6 = tanvo_ids_detail::Id(1, 6);
inline constexpr UINT16 TANVO_DEV_ID_VZ412_CX4 = tanvo_ids_detail::Id(1, 7);
inline constexpr UINT16 TANVO_DEVICE_VZ412_TN_PHY = tanvo_ids_detail::Id(1, 8);
inline constexpr UINT16 TANVO_DEV_ID_VZ412_COPPER_1 = tanvo_ids_detail::Id(1, 9);
// The fibre run covers positions 10 to 16. LED_ALT, BYPASS and FPGA lie inside it at 11, 12 and 13
// and are counted as fibre in the media groups.
inline constexpr UINT16 TANVO_DEV_ID_VZ412_SFP = tanvo_ids_detail::Id(1, 10);
inline constexpr UINT16 TANVO_DEV_ID_VZ412_LED_ALT = tanvo_ids_detail::Id(1, 11);
inline constexpr UINT16 TANVO_DEV_ID_VZ412_BYPASS = tanvo_ids_detail::Id(1, 12);
inline constexpr UINT16 TANVO_DEV_ID_VZ412_FPGA = tanvo_ids_detail::Id(1, 13);
inline constexpr UINT16 TANVO_DEV_ID_VZ412_FIBRE_4 = tanvo_ids_detail::Id(1, 14);
inline constexpr UINT16 TANVO_DEV_ID_VZ412_FIBRE_5 = tanvo_ids_detail::Id(1, 15);
inline constexpr UINT16 TANVO_DEV_ID_VZ412_FIBRE_6 = tanvo_ids_detail::Id(1, 16);
// The last three positions, 17 to 19, each form a media group of their own.
inline constexpr UINT16 TANVO_DEV_ID_VZ412_LCO = tanvo_ids_detail::Id(1, 17);
inline constexpr UINT16 TANVO_DEV_ID_VZ412_QSFP = tanvo_ids_detail::Id(1, 18);
inline constexpr UINT16 TANVO_DEV_ID_VZ412_FIBRE_FIXED = tanvo_ids_detail::Id(1, 19);

// ---- the others ------------------------------------------------------------------------------------
inline constexpr UINT16 TANVO_DEVICE_VZ412_VF = tanvo_ids_detail::Id(2, 0);
// The VF identifiers have a block of their own, so a search of the VZ412 list does not find them.
inline constexpr UINT16 TANVO_DEV_ID_VZ412_VF_1 = tanvo_ids_detail::Id(2, 1);
inline constexpr UINT16 TANVO_DEV_ID_VZ402_0 = tanvo_ids_detail::Id(3, 0);
inline constexpr UINT16 TANVO_DEV_ID_VZ402_1 = tanvo_ids_detail::Id(3, 1);
inline constexpr UINT16 TANVO_DEV_ID_VZ402_2 = tanvo_ids_detail::Id(3, 2);
// BYPASS and FPGA share block 3 with the three numbered devices, so all five fall in the same
// list.
inline constexpr UINT16 TANVO_DEV_ID_VZ402_BYPASS = tanvo_ids_detail::Id(3, 3);
inline constexpr UINT16 TANVO_DEV_ID_VZ402_FPGA = tanvo_ids_detail::Id(3, 4);
inline constexpr UINT16 TANVO_DEVICE_VZ402_VF = tanvo_ids_detail::Id(4, 0);
inline constexpr UINT16 TANVO_DEV_ID_VZ402_VF_1 = tanvo_ids_detail::Id(4, 1);
inline constexpr UINT16 TANVO_DEV_ID_VZ403_0 = tanvo_ids_detail::Id(5, 0);
inline constexpr UINT16 TANVO_DEV_ID_VZ403_1 = tanvo_ids_detail::Id(5, 1);
inline constexpr UINT16 TANVO_DEV_ID_VZ403_FPGA_A = tanvo_ids_detail::Id(5, 2);
inline constexpr UINT16 TANVO_DEV_ID_VZ403_FPGA_B = tanvo_ids_detail::Id(5, 3);
inline constexpr UINT16 TANVO_DEV_ID_VZ403_VF_0 = tanvo_ids_detail::Id(6, 0);
inline constexpr UINT16 TANVO_DEV_ID_VZ403_VF_1 = tanvo_ids_detail::Id(6, 1);

// ---- the seven lists ---------------------------------------------------------------------------------
inline constexpr auto TANVO_VZ411_DEVICE_IDS = tanvo_ids_detail::List<12>(0);
// The length is one more than the highest position named above: FIBRE_FIXED is at 19, hence 20. A
// device added to the block needs this number raised too, or the list stops short of it.
inline constexpr auto TANVO_VZ412_DEVICE_IDS = tanvo_ids_detail::List<20>(1);
inline constexpr auto TANVO_VZ412_VF_DEVICE_IDS = tanvo_ids_detail::List<2>(2);
inline constexpr auto TANVO_VZ402_DEVICE_IDS = tanvo_ids_detail::List<5>(3);
inline constexpr auto TANVO_VZ402_VF_DEVICE_IDS = tanvo_ids_detail::List<2>(4);
inline constexpr auto TANVO_VZ403_DEVICE_IDS = tanvo_ids_detail::List<4>(5);
inline constexpr auto TANVO_VZ403_VF_DEVICE_IDS = tanvo_ids_detail::List<2>(6);
// The first test ties the end of the last list to its named constant, Id(6, 1). The second expects
// 47, the sum of the list lengths 12 + 20 + 2 + 5 + 2 + 4 + 2. Moving an identifier between blocks
// leaves that sum unchanged, so both lengths must then be adjusted by hand.
static_assert(TANVO_VZ403_VF_DEVICE_IDS.back() == TANVO_DEV_ID_VZ403_VF_1 &&
              product_ids::BlockIdCount(product_ids::TEN_GIGABIT_ID_BLOCKS) == 47);

// ---- media groups of VZ411 and VZ412 ---------------------------------------------------------------
inline constexpr std::array<UINT16, 2> TANVO_VZ411_BACKPLANE_DEVICE_IDS = {TANVO_DEV_ID_VZ411_BACKPLANE_0,
                                                                           TANVO_DEV_ID_VZ411_BACKPLANE_1};
// Groups are spelled out by name because List can only copy a block from its position 0. The
// stated size must match the names: too many fail to compile, while too few leave zeros at the
// end.
inline constexpr std::array<UINT16, 6> TANVO_VZ411_FIBRE_DEVICE_IDS = {
    TANVO_DEVICE_VZ411_SFP,     TANVO_DEV_ID_VZ411_FIBRE_1, TANVO_DEV_ID_VZ411_FIBRE_2,
    TANVO_DEV_ID_VZ411_FIBRE_3, TANVO_DEV_ID_VZ411_FIBRE_4, TANVO_DEV_ID_VZ411_FIBRE_5};
inline constexpr std::array<UINT16, 2> TANVO_VZ411_COPPER_DEVICE_IDS = {TANVO_DEV_ID_VZ411_COPPER_0,
                                                                        TANVO_DEV_ID_VZ411_COPPER_1};
// The fixed-port array below holds the same two identifiers but answers a different question. The
// arrays are independent, so adding a device to one does not add it to the other.
inline constexpr std::array<UINT16, 2> TANVO_VZ411_CX4_DEVICE_IDS = {TANVO_DEV_ID_VZ411_CX4_0,
                                                                     TANVO_DEV_ID_VZ411_CX4_1};
// Their LAN port is the PCI function whatever the EEPROM's function-select bit says.
inline constexpr std::array<UINT16, 2> TANVO_VZ411_FIXED_PORT_DEVICE_IDS = {TANVO_DEV_ID_VZ411_CX4_0,
                                                                            TANVO_DEV_ID_VZ411_CX4_1};

// The seven VZ412 groups hold 7 + 1 + 2 + 7 + 1 + 1 + 1 = 20 identifiers, so each device of the
// list is in exactly one group. A new VZ412 device needs a place here as well as in the block.
inline constexpr std::array<UINT16, 7> TANVO_VZ412_BACKPLANE_DEVICE_IDS = {
    TANVO_DEV_ID_VZ412_XAUI,        TANVO_DEV_ID_VZ412_BACKPLANE_1, TANVO_DEV_ID_VZ412_BACKPLANE_2,
    TANVO_DEV_ID_VZ412_BACKPLANE_3, TANVO_DEV_ID_VZ412_BACKPLANE_4, TANVO_DEV_ID_VZ412_BACKPLANE_5,
    TANVO_DEV_ID_VZ412_BACKPLANE_6};
// A single identifier is still kept in an array, so it can be searched in the same way as the
// larger groups.
inline constexpr std::array<UINT16, 1> TANVO_VZ412_CX4_DEVICE_IDS = {TANVO_DEV_ID_VZ412_CX4};
inline constexpr std::array<UINT16, 2> TANVO_VZ412_COPPER_DEVICE_IDS = {TANVO_DEVICE_VZ412_TN_PHY,
                                                                        TANVO_DEV_ID_VZ412_COPPER_1};
inline constexpr std::array<UINT16, 7> TANVO_VZ412_FIBRE_DEVICE_IDS = {
    TANVO_DEV_ID_VZ412_SFP,     TANVO_DEV_ID_VZ412_LED_ALT, TANVO_DEV_ID_VZ412_BYPASS, TANVO_DEV_ID_VZ412_FPGA,
    TANVO_DEV_ID_VZ412_FIBRE_4, TANVO_DEV_ID_VZ412_FIBRE_5, TANVO_DEV_ID_VZ412_FIBRE_6};
inline constexpr std::array<UINT16, 1> TANVO_VZ412_LCO_DEVICE_IDS = {TANVO_DEV_ID_VZ412_LCO};
inline constexpr std::array<UINT16, 1> TANVO_VZ412_QSFP_DEVICE_IDS = {TANVO_DEV_ID_VZ412_QSFP};
// This device is absent from the fibre group above, so code that wants both kinds must test both
// arrays.
inline constexpr std::array<UINT16, 1> TANVO_VZ412_FIBRE_FIXED_DEVICE_IDS = {TANVO_DEV_ID_VZ412_FIBRE_FIXED};
