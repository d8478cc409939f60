#include "tovi/adapters/module0/kevra_vz126.h"

#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_trace.h"

namespace {

constexpr UINT32 kEecd = 0x0010;
constexpr UINT32 kEecdFlashDetected = 1u << 19;

}  // namespace

BOOLEAN kevra_get_flash_presence_vz126(kevra_hw* hw) {
    KevraTraceEntry("kevra_get_flash_presence_vz126");
    return (kevra_read_reg(hw, kEecd) & kEecdFlashDetected) != 0 ? TRUE : FALSE;
}
