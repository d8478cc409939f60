/*
 * Turns what the SPI flash unit reports into the text of a catalogue row. Each getter hands its
 * buffer to one of three helpers, for a lock, an access right or a device identifier, which
 * refuses a null buffer before asking the unit anything. The unit has to be set up first, since a
 * lock it has not read comes out as unknown.
 */
#include "telvis/getfeature_flash.h"

#include "common/display.h"
#include "common/errorlist.h"
#include "common/safe_func_wrapper.h"
#include "common/string_list.h"
#include "telvis/getfeature.h"
#include "telvis/getfeature_values.h"
#include "telvis/plat_info.h"
#include "telvis/spi_flash_utils.h"
#include "telvis/telvis_errorhandler.h"
#include "telvis/telvis_stringlist.h"

namespace {

constexpr uint32_t kDoneLine = 2;
constexpr uint32_t kHexFormat = 66;
constexpr uint32_t kZelmAccessLine = 117;
constexpr uint32_t kEcAccessLine = 118;
constexpr uint32_t kRangeBaseLine = 119;
constexpr uint32_t kRangeLimitLine = 120;

using getfeature_values::Compose;
using getfeature_values::EnabledText;
using getfeature_values::Text;
using getfeature_values::UnknownText;

// 1 locked, 0 not locked, anything else (-1: never read) unknown.
uint32_t PutLockState(char* value, int state) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    if (state != 0 && state != 1) return UnknownText(value);
    return EnabledText(value, state != 0);
}

using AccessCheck = uint32_t (*)(int* read, int* write, uint32_t descriptorOffset);

// `progressLine` 0: the check runs without the verbose lines around it.
uint32_t PutAccess(char* value, AccessCheck check, bool wantRead, uint32_t progressLine) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    if (progressLine != 0) TextOutput(MSG_VERBOSE, "%s", GetTelvisString(progressLine));
    int read = 0, write = 0;
    // One check yields both rights, and wantRead picks which one the row shows. The closing line
    // is printed before the status is looked at, so a failed check still finishes its progress
    // line.
    const uint32_t status = check(&read, &write, FLASH_DESCRIPTOR_OFFSET);
    if (progressLine != 0) TextOutput(MSG_VERBOSE, "%s", GetTelvisString(kDoneLine));
    if (status != 0) return UnknownText(value);
    return EnabledText(value, (wantRead ? read : write) != 0);
}

uint32_t PutDeviceId(char* value, uint32_t device) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    uint32_t id = 0, vscc = 0, descriptorVscc = 0;
    // Zero means no such device here, the reverse of the status convention in PutAccess. Only the
    // identifier is used; the two other outputs just satisfy the call.
    if (GetInstalledDeviceVsccValById(device, &id, &vscc, &descriptorVscc) == 0) return UnknownText(value);
    return Compose(value, GetTelvisString(kHexFormat), id);
}

void ListProtectedRanges() {
    uint32_t base = 0, limit = 0;
    // The call moves to the next register by itself, so its first argument stays 0 and k only
    // numbers the printed lines.
    for (int k = 0; GetProtectedRangeRegisterVals(0, &base, &limit) != 0; ++k) {
        TextOutput(MSG_VERBOSE, GetTelvisString(kRangeBaseLine), k, base);
        TextOutput(MSG_VERBOSE, GetTelvisString(kRangeLimitLine), k, limit);
    }
}

}  // namespace

uint32_t GetBiosConfigLock(char* value) {
    return PutLockState(value, IsBiosFlashLockedDown(0));
}

uint32_t GetGbeConfigLock(char* value) {
    return PutLockState(value, IsGbeFlashLockedDown(0));
}

uint32_t GetHostReadAccessToZelm(char* value) {
    return PutAccess(value, CheckHost2ZelmAccessPermission, true, kZelmAccessLine);
}

uint32_t GetHostWriteAccessToZelm(char* value) {
    return PutAccess(value, CheckHost2ZelmAccessPermission, false, 0);
}

uint32_t GetHostReadAccessToEc(char* value) {
    return PutAccess(value, CheckHost2EcAccessPermission, true, kEcAccessLine);
}

uint32_t GetHostWriteAccessToEc(char* value) {
    return PutAccess(value, CheckHost2EcAccessPermission, false, 0);
}

uint32_t GetSpiFlashId1(char* value) {
    // A null buffer returns here, before the walk is used up, so a later valid call can still list
    // the ranges.
    if (const uint32_t status = PutDeviceId(value, 1); status != 0) return status;
    ListProtectedRanges();
    return 0;
}

uint32_t GetSpiFlashId2(char* value) {
    return PutDeviceId(value, 2);
}
