#include "tovi/adapters/module0/kevra_vz126.h"

#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_trace.h"

namespace {

constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kEecdFlashDetected = 1u << 19;
constexpr UINT32 kMmdControl = 13;
constexpr UINT32 kMmdAddressData = 14;
constexpr UINT16 kMmdDataNoIncrement = 0x4000;

}  // namespace

BOOLEAN kevra_get_flash_presence_vz126(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_flash_presence_vz126");
    return (kevra_read_reg(hw, kEecd) & kEecdFlashDetected) != 0 ? TRUE : FALSE;
}

// The first failing step ends the access with its status, the control register left as that step found it.
INT32 __kevra_access_xmdio_reg(kevra_hw* hw, UINT16 address, UINT8 dev_addr, UINT16* data, BOOLEAN read) {
    KevraTraceEntry("__kevra_access_xmdio_reg");
    INT32 status = kevra_write_phy_reg(hw, kMmdControl, dev_addr);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_write_phy_reg(hw, kMmdAddressData, address);
    if (status != KEVRA_SUCCESS) return status;
    status = kevra_write_phy_reg(hw, kMmdControl, static_cast<UINT16>(kMmdDataNoIncrement | dev_addr));
    if (status != KEVRA_SUCCESS) return status;
    status = read ? kevra_read_phy_reg(hw, kMmdAddressData, data) : kevra_write_phy_reg(hw, kMmdAddressData, *data);
    if (status != KEVRA_SUCCESS) return status;
    return kevra_write_phy_reg(hw, kMmdControl, 0);
}

INT32 kevra_read_xmdio_reg(kevra_hw* hw, UINT16 addr, UINT8 dev_addr, UINT16* data) {
    KevraTraceEntry("kevra_read_xmdio_reg");
    return __kevra_access_xmdio_reg(hw, addr, dev_addr, data, TRUE);
}

INT32 kevra_write_xmdio_reg(kevra_hw* hw, UINT16 addr, UINT8 dev_addr, UINT16 data) {
    KevraTraceEntry("kevra_write_xmdio_reg");
    return __kevra_access_xmdio_reg(hw, addr, dev_addr, &data, FALSE);
}
