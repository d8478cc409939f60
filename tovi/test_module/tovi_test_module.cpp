// The test module: one set of entry points per module slot, each keeping its
// calls in that slot's state while a ScopedModule holds the slot.
#include "tovi/test_module/tovi_test_module.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <utility>

#include "tovi/src/devicegen_i_otp.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/strings.h"
#include "tovi/src/toviflash.h"
#include "tovi/src/tovimodules.h"

namespace tovi_test_module {
namespace {

// A block the module allocated and the mapping it made, until slot 1 gives
// them back (or the ScopedModule goes, for adapters never released).
struct Holding {
    // Identifies the holding when an adapter is released, and carries the mapped lengths the
    // unmapping needs, so it is freed last.
    ModuleBlock* block;
    // Null when the device had no register resource or would not map; the holding is kept all the
    // same because the block still has to be freed.
    void* registers;
    UINT64 physical;
    // Kept so that GiveBack can ask whether the adapter is still live before touching its
    // structure.
    TOVI_ADAPTER_HANDLE adapter;
    // Set only for a parallel flash that was mapped; a serial flash leaves it null.
    void* flash = nullptr;
    UINT64 flashPhysical = 0;
};

// The branding text is this and the slot number.
constexpr const char* kBrandingPrefix = "Test module adapter in slot ";

// What one slot remembers from the ScopedModule's constructor to its destructor. The branding rows
// point into brandingName, so the rows are built only once the State sits at its final place, and
// the name must not change afterwards.
struct State {
    // Read afresh by most entry points, so a change made through ModuleOptions shows in the next
    // call.
    Options options;
    std::vector<Call> calls;
    std::vector<Holding> holdings;
    // One entry per WriteSharedEepromImage call, in call order, whatever status that call
    // answered.
    std::vector<SharedEepromImage> sharedImages;
    // The branding table: a row per device recognised, then the default; the name is the rows'.
    std::string brandingName;
    std::vector<ADAPTER_NAME_LOOKUP_TABLE_ENTRY> brandingRows;
};

// Indexed by slot number; an empty optional means no test module holds the slot.
std::array<std::optional<State>, TOVI_MODULE_COUNT> g_states;

// The range test comes first, so a slot number past the table never indexes it. Callers get null
// both for such a number and for a slot without a module.
State* StateOf(UINT32 slot) {
    return slot < TOVI_MODULE_COUNT && g_states[slot].has_value() ? &*g_states[slot] : nullptr;
}

// Records a call in the slot's state, and drops it silently when no module is installed there. The
// location is copied, because callers pass pointers to their own parameters, which end with the
// call.
void Note(UINT32 slot, std::string entry, UINT32 flags = 0, const _TOVI_DEVICE_LOCATION* location = nullptr,
          TOVI_ADAPTER_HANDLE adapter = nullptr) {
    State* state = StateOf(slot);
    if (state == nullptr) return;
    Call call{.entry = std::move(entry), .flags = flags, .location = {}, .adapter = adapter};
    if (location != nullptr) call.location = *location;
    state->calls.push_back(std::move(call));
}

// Decides by the current options whether the slot claims a device. A virtual function needs the
// virtualFunctions option and a location naming this very slot; any other device needs its vendor
// and device pair in the list. With the list {0x1234, 0x0001}, a device 0x1234/0x0002 is refused.
bool Recognises(UINT32 slot, const _TOVI_DEVICE_LOCATION* location) {
    const State* state = StateOf(slot);
    if (state == nullptr || location == nullptr) return false;
    if (_ToviIsVirtualDeviceLocation(location)) {
        return state->options.virtualFunctions && location->Vf.SupportedModule == slot;
    }
    _TOVI_DEVICE device{};
    // A device whose identity cannot be read counts as not recognised; the error itself is not
    // passed on.
    if (ToviGetDeviceInformation(*location, &device) != TOVI_SUCCESS) return false;
    const std::pair<UINT16, UINT16> identity{device.VendorId, device.DeviceId};
    return std::find(state->options.devices.begin(), state->options.devices.end(), identity) !=
           state->options.devices.end();
}

// Relies on AdapterInterface holding what InitializeAdapter stored there. It answers null for a
// null adapter and for one already released, which lets callers chain it onto _ToviLiveAdapter
// without a check between.
const ModuleBlock* BlockOf(const TOVI_ADAPTER_STRUCTURE* adapter) {
    return adapter == nullptr ? nullptr : static_cast<const ModuleBlock*>(adapter->AdapterInterface);
}

// Undoes one InitializeAdapter: detach the adapter, unmap, then free. The block goes last because
// both unmappings read their lengths from it. The caller must drop the holding afterwards, or the
// block would be freed twice.
void GiveBack(const Holding& holding) {
    // An adapter still live must not keep pointing at the freed block.
    if (_ToviIsHandleValid(holding.adapter)) {
        auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(holding.adapter);
        // The adapter is cleared only while it still refers to this block; if it has since been
        // given another, its pointers belong to that one.
        if (adapter->AdapterInterface == holding.block) {
            adapter->AdapterInterface = nullptr;
            adapter->RegisterSet = nullptr;
        }
        // The same caution for the flash: a mapped address that has been replaced is left alone.
        if (holding.flash != nullptr && adapter->FlashInfo.MappedFlashAddress == holding.flash) {
            adapter->FlashInfo.MappedFlashAddress = nullptr;
        }
    }
    // The length is the one ToviMmapAddress left at mapping time, which may differ from the length
    // the options asked for.
    if (holding.registers != nullptr) {
        (void)ToviUnmapAddress(holding.registers, holding.physical, holding.block->registerBytes);
    }
    if (holding.flash != nullptr)
        (void)ToviUnmapAddress(holding.flash, holding.flashPhysical, holding.block->flashBytes);
    ToviFreeMemory(holding.block);
}

// ---- the slots the module fills -----------------------------------------------------------

TOVI_STATUS ReleaseAdapter(TOVI_ADAPTER_HANDLE handle) {
    // A handle that is not live and an adapter without a block both end in the same
    // TOVI_INVALID_PARAMETER, so releasing an adapter a second time is refused rather than
    // repeated.
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(handle);
    const ModuleBlock* block = BlockOf(adapter);
    if (block == nullptr) return TOVI_INVALID_PARAMETER;
    // Noted before the block is given back, since the slot number is read from the block.
    Note(block->slot, "ReleaseAdapter", 0, nullptr, handle);
    if (State* state = StateOf(block->slot)) {
        const auto held = std::find_if(state->holdings.begin(), state->holdings.end(),
                                       [&](const Holding& holding) { return holding.block == block; });
        // Erasing the holding keeps the ScopedModule's destructor from giving the same block back
        // again.
        if (held != state->holdings.end()) {
            GiveBack(*held);
            state->holdings.erase(held);
        }
    }
    // A nonzero address offset is taken as the sign that InitializeAdapter set up a CSR window,
    // and with it the spin lock freed here.
    if (adapter->PciCsrIoInfo.PciIoAddrOffset != 0) (void)ToviFreeSpinLock(&adapter->PciCsrIoInfo.SpinLock);
    // GiveBack has already cleared these when it found the holding; doing it here covers an
    // adapter whose holding was not in the list.
    adapter->AdapterInterface = nullptr;
    adapter->RegisterSet = nullptr;
    return TOVI_SUCCESS;
}

// The register at `offset` of `width` bytes, or null when it lies outside the mapping.
void* RegisterAt(TOVI_ADAPTER_STRUCTURE* adapter, TOVI_REGISTER offset, UINT32 width) {
    const ModuleBlock* block = BlockOf(adapter);
    // Checked in two steps so that the sum of offset and width is never formed and cannot wrap.
    // With 0x100 bytes mapped, offset 0xFE and width 4 pass the first test but fail the second, as
    // only 2 bytes remain. Without a mapping registerBytes is 0, and every access is refused.
    if (block == nullptr || adapter->RegisterSet == nullptr || offset > block->registerBytes ||
        width > block->registerBytes - offset) {
        return nullptr;
    }
    return static_cast<UINT8*>(adapter->RegisterSet) + offset;
}

// Builds the name under which a register call is noted, taking the bits from the type: "Read" with
// UINT16 gives 8 * 2, so "ReadMacRegister16". Tests must ask CallsOf for exactly this spelling.
template <typename T>
std::string RegisterEntry(const char* kind) {
    return std::string(kind) + "MacRegister" + std::to_string(8 * sizeof(T));
}

// The size of T picks the core's accessor at compile time. Only sizes 1, 2 and 4 have a branch, so
// other widths need one added before use.
template <typename T>
T ReadAt(void* address) {
    if constexpr (sizeof(T) == 1) return ToviReadRegister8(address);
    if constexpr (sizeof(T) == 2) return ToviReadRegister16(address);
    if constexpr (sizeof(T) == 4) return ToviReadRegister32(address);
}

// The write counterpart of ReadAt; the accessor's status is dropped, so callers report success
// once the address has been accepted.
template <typename T>
void WriteAt(void* address, T value) {
    if constexpr (sizeof(T) == 1) (void)ToviWriteRegister8(address, value);
    if constexpr (sizeof(T) == 2) (void)ToviWriteRegister16(address, value);
    if constexpr (sizeof(T) == 4) (void)ToviWriteRegister32(address, value);
}

// One body for the three widths of read slot. The call is noted before its arguments are checked,
// so a test also sees calls that were refused for a null value or a bad offset.
template <typename T>
TOVI_STATUS ReadMacRegister(TOVI_ADAPTER_HANDLE handle, TOVI_REGISTER offset, T* value) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (const ModuleBlock* block = BlockOf(adapter)) Note(block->slot, RegisterEntry<T>("Read"), 0, nullptr, handle);
    if (value == nullptr) return TOVI_INVALID_PARAMETER;
    void* address = RegisterAt(adapter, offset, sizeof(T));
    if (address == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_MAC_REGISTER);
    *value = ReadAt<T>(address);
    return TOVI_SUCCESS;
}

// Follows the read in its checks and their order. A handle that is not live is answered first and
// leaves no note, since there is no block to tell the slot.
template <typename T>
TOVI_STATUS WriteMacRegister(TOVI_ADAPTER_HANDLE handle, TOVI_REGISTER offset, T value) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(handle);
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (const ModuleBlock* block = BlockOf(adapter)) Note(block->slot, RegisterEntry<T>("Write"), 0, nullptr, handle);
    void* address = RegisterAt(adapter, offset, sizeof(T));
    if (address == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_MAC_REGISTER);
    WriteAt<T>(address, value);
    return TOVI_SUCCESS;
}

// ---- the LED and the EEPROM over their registers, the parallel flash over its mapping ---------

// The adapter of a slot call, noted as `entry`; null (and nothing noted) when it is not live.
TOVI_ADAPTER_STRUCTURE* NotedAdapter(TOVI_ADAPTER_HANDLE handle, const char* entry) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(handle);
    // A live adapter without a block is still returned, only unnoted; the register look-ups that
    // follow then refuse it.
    if (const ModuleBlock* block = BlockOf(adapter)) Note(block->slot, entry, 0, nullptr, handle);
    return adapter;
}

TOVI_STATUS ToggleAdapterLed(TOVI_ADAPTER_HANDLE handle, BOOLEAN on) {
    TOVI_ADAPTER_STRUCTURE* adapter = NotedAdapter(handle, "ToggleAdapterLed");
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // The whole 32-bit register is written, either kLedOn or 0, so switching the LED off clears
    // every bit in it.
    void* led = RegisterAt(adapter, kLedRegister, sizeof(UINT32));
    if (led == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_MAC_REGISTER);
    (void)ToviWriteRegister32(led, on ? kLedOn : 0);
    return TOVI_SUCCESS;
}

// Answers from the EepromInfo held in the adapter, in words and not bytes, without touching a
// register.
TOVI_STATUS GetEepromSize(TOVI_ADAPTER_HANDLE handle, UINT32* size) {
    TOVI_ADAPTER_STRUCTURE* adapter = NotedAdapter(handle, "GetEepromSize");
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (size == nullptr) return TOVI_INVALID_PARAMETER;
    *size = adapter->EepromInfo.SizeInWords;
    return TOVI_SUCCESS;
}

// Words [index, index + count) checked against EepromInfo, then each through
// the index and data registers; the first failing word ends the access.
template <typename Each>
TOVI_STATUS EepromAccess(TOVI_ADAPTER_STRUCTURE* adapter, UINT32 index, UINT32 count, TOVI_STATUS failure, Each each) {
    // A null adapter is accepted here so that the callers can hand over NotedAdapter's result as
    // it is.
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // Summed in 64 bits: index 0xFFFFFFFF with count 1 would wrap to 0 in 32 bits and pass, but
    // here gives 0x100000000 and is refused. A count of 0 at the very end is allowed and touches
    // nothing.
    if (UINT64{index} + count > adapter->EepromInfo.SizeInWords) return ToviMakeCode(TOVI_ERR_EEPROM_BAD_INDEX);
    void* indexRegister = RegisterAt(adapter, kEepromIndexRegister, sizeof(UINT32));
    void* dataRegister = RegisterAt(adapter, kEepromDataRegister, sizeof(UINT32));
    // Both registers are resolved before the loop, so a mapping too small for either fails before
    // anything is written.
    if (indexRegister == nullptr || dataRegister == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_MAC_REGISTER);
    for (UINT32 word = 0; word < count; ++word) {
        (void)ToviWriteRegister32(indexRegister, index + word);
        // The order matters: the index selects the word, the data register moves it, and only then
        // does the index register tell whether it failed. Words moved before a failing one stay
        // moved.
        each(dataRegister, word);
        if ((ToviReadRegister32(indexRegister) & kEepromAccessFailed) != 0) return failure;
    }
    return TOVI_SUCCESS;
}

TOVI_STATUS ReadEepromBuffer16(TOVI_ADAPTER_HANDLE handle, UINT32 index, UINT32 count, UINT16* data) {
    TOVI_ADAPTER_STRUCTURE* adapter = NotedAdapter(handle, "ReadEepromBuffer16");
    // The null test applies only to a live adapter, so a bad handle is reported as a bad handle
    // even when the buffer is null too.
    if (adapter != nullptr && data == nullptr) return TOVI_INVALID_PARAMETER;
    return EepromAccess(
        adapter, index, count, ToviMakeCode(TOVI_ERR_EEPROM_READ_FAILED),
        [&](void* dataRegister, UINT32 word) { data[word] = static_cast<UINT16>(ToviReadRegister32(dataRegister)); });
}

// A one-word EepromAccess. The value is stored before the failure bit is looked at, so after a
// failed read the caller's variable may already have been overwritten.
TOVI_STATUS ReadEeprom16(TOVI_ADAPTER_HANDLE handle, UINT32 index, UINT16* value) {
    TOVI_ADAPTER_STRUCTURE* adapter = NotedAdapter(handle, "ReadEeprom16");
    if (adapter != nullptr && value == nullptr) return TOVI_INVALID_PARAMETER;
    return EepromAccess(adapter, index, 1, ToviMakeCode(TOVI_ERR_EEPROM_READ_FAILED), [&](void* dataRegister, UINT32) {
        *value = static_cast<UINT16>(ToviReadRegister32(dataRegister));
    });
}

// On a failure the earlier words are already in the EEPROM and the later ones are untouched; the
// status does not tell where it stopped.
TOVI_STATUS WriteEepromBuffer16(TOVI_ADAPTER_HANDLE handle, UINT32 index, UINT32 count, UINT16* data) {
    TOVI_ADAPTER_STRUCTURE* adapter = NotedAdapter(handle, "WriteEepromBuffer16");
    if (adapter != nullptr && data == nullptr) return TOVI_INVALID_PARAMETER;
    return EepromAccess(adapter, index, count, ToviMakeCode(TOVI_ERR_EEPROM_WRITE_FAILURE),
                        [&](void* dataRegister, UINT32 word) { (void)ToviWriteRegister32(dataRegister, data[word]); });
}

// There is no pointer to check here, so the handle goes straight into EepromAccess, which answers
// for a null adapter.
TOVI_STATUS WriteEeprom16(TOVI_ADAPTER_HANDLE handle, UINT32 index, UINT16 value) {
    return EepromAccess(NotedAdapter(handle, "WriteEeprom16"), index, 1, ToviMakeCode(TOVI_ERR_EEPROM_WRITE_FAILURE),
                        [&](void* dataRegister, UINT32) { (void)ToviWriteRegister32(dataRegister, value); });
}

// The flash byte at `index`, or null when it lies outside the mapping.
void* FlashByteAt(TOVI_ADAPTER_STRUCTURE* adapter, UINT32 index) {
    const ModuleBlock* block = BlockOf(adapter);
    // Bounded by the bytes mapped, not by the size the flash identifies with, which may be larger.
    // With 0x1000 bytes mapped, 0xFFF is the last index accepted.
    if (block == nullptr || adapter->FlashInfo.MappedFlashAddress == nullptr || index >= block->flashBytes) {
        return nullptr;
    }
    return static_cast<UINT8*>(adapter->FlashInfo.MappedFlashAddress) + index;
}

TOVI_STATUS ReadFlash8(TOVI_ADAPTER_HANDLE handle, UINT32 index, UINT8* value) {
    TOVI_ADAPTER_STRUCTURE* adapter = NotedAdapter(handle, "ReadFlash8");
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (value == nullptr) return TOVI_INVALID_PARAMETER;
    // A flash that was never mapped gives the same bad index answer as an index past its end.
    void* at = FlashByteAt(adapter, index);
    if (at == nullptr) return ToviMakeCode(TOVI_ERR_FLASH_BAD_INDEX);
    *value = ToviReadRegister8(at);
    return TOVI_SUCCESS;
}

// Only stores the byte through the mapping; any command sequence a flash part expects is up to the
// caller, one byte at a time.
TOVI_STATUS WriteFlash8(TOVI_ADAPTER_HANDLE handle, UINT32 index, UINT8 value) {
    TOVI_ADAPTER_STRUCTURE* adapter = NotedAdapter(handle, "WriteFlash8");
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    void* at = FlashByteAt(adapter, index);
    if (at == nullptr) return ToviMakeCode(TOVI_ERR_FLASH_BAD_INDEX);
    (void)ToviWriteRegister8(at, value);
    return TOVI_SUCCESS;
}

// The serial flash's write enable and disable as slots, which answer a status.
TOVI_STATUS SerialWriteEnable(TOVI_ADAPTER_HANDLE handle) {
    // The core's routine is called for its effect alone, so the handle is checked here, where a
    // status can be given.
    if (_ToviLiveAdapter(handle) == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    _ToviSerialFlashWriteEnable(handle);
    return TOVI_SUCCESS;
}

TOVI_STATUS SerialWriteDisable(TOVI_ADAPTER_HANDLE handle) {
    if (_ToviLiveAdapter(handle) == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    _ToviSerialFlashWriteDisable(handle);
    return TOVI_SUCCESS;
}

// Fills the slots for one of the two ways to a serial flash. The sets differ: the pins give image
// write and image erase but no image read, while the software interface gives image read but
// neither of those. A slot not named keeps what it held before.
void FillSerialFlashSlots(TOVI_NDI_FUNCTION_TABLE& slots, FlashInterface through) {
    if (through == FlashInterface::kPins) {
        slots.ToviFuncReadFlash32 = ToviSerialReadFlash32;
        slots.ToviFuncReadFlash16 = ToviSerialReadFlash16;
        slots.ToviFuncReadFlash8 = ToviSerialReadFlash8;
        slots.ToviFuncWriteFlash32 = ToviSerialWriteFlash32;
        slots.ToviFuncWriteFlash16 = ToviSerialWriteFlash16;
        slots.ToviFuncWriteFlash8 = ToviSerialWriteFlash8;
        slots.ToviFuncFlashWriteEnable = SerialWriteEnable;
        slots.ToviFuncFlashWriteDisable = SerialWriteDisable;
        slots.ToviFuncEraseFlashImage = _ToviSerialEraseFlashImage;
        slots.ToviFuncEraseFlashRegion = _ToviSerialEraseFlashRegion;
        slots.ToviFuncWriteFlashImage = ToviGenericWriteFlashImage;
        slots.ToviFuncWriteFlashRegion = ToviGenericWriteFlashRegion;
        // Leaves before the software interface's functions, which would otherwise overwrite those
        // for the pins.
        return;
    }
    slots.ToviFuncReadFlash32 = ToviFlswReadFlash32;
    slots.ToviFuncReadFlash16 = ToviFlswReadFlash16;
    slots.ToviFuncReadFlash8 = ToviFlswReadFlash8;
    slots.ToviFuncWriteFlash32 = ToviFlswWriteFlash32;
    slots.ToviFuncWriteFlash16 = ToviFlswWriteFlash16;
    slots.ToviFuncWriteFlash8 = ToviFlswWriteFlash8;
    slots.ToviFuncFlashWriteEnable = _ToviFlswFlashWriteEnable;
    slots.ToviFuncFlashWriteDisable = _ToviFlswFlashWriteDisable;
    slots.ToviFuncReadFlashImage = _ToviFlswReadFlashImage;
    slots.ToviFuncWriteFlashRegion = _ToviFlswWriteFlashRegion;
    slots.ToviFuncEraseFlashRegion = ToviFlswEraseFlashRegion;
}

// Where the serial flash's lines and software interface lie.
void DescribeSerialFlash(TOVI_FLASH_INFORMATION& flash) {
    // Both descriptions are filled whichever interface the options choose, so only the slots
    // decide which one is used.
    flash.SerialFlashOffsets.FlashClockRegister = {
        .RegisterOffset = kSerialClockRegister, .Sck = kSerialClock, .Cs = kSerialChipSelect};
    flash.SerialFlashOffsets.FlashDataRegister = {
        .RegisterOffset = kSerialDataRegister, .Si = kSerialIn, .So = kSerialOut, .SoPosition = kSerialOutPosition};
    flash.FlswFlashOffsets = {.FlashFlswCtlRegister = {kFlswControlRegister},
                              .FlashFlswDataRegister = {kFlswDataRegister},
                              .FlashFlswCntRegister = {kFlswCounterRegister}};
}

// As a module does when asked for the flash: identification failures are no failures of the adapter.
void IdentifyFlash(TOVI_ADAPTER_STRUCTURE& adapter, TOVI_ADAPTER_HANDLE handle, const Options& options) {
    TOVI_FLASH_INFORMATION& flash = adapter.FlashInfo;
    if (options.serialFlash) {
        (void)_ToviSerialGetFlashInformation(handle);
        // A serial flash is reached through registers rather than a mapping, so nothing limits the
        // usable part below the actual size.
        flash.UsableFlashSize = flash.ActualFlashSize;
    } else if (options.parallelFlash) {
        // Both start at 0, so an identification that fails without writing them leaves a flash of
        // size 0.
        UINT32 size = 0;
        UINT16 id = 0;
        (void)_ToviGetFlashIdAndSize(handle, &size, &id);
        flash.FlashId = id;
        flash.ActualFlashSize = size;
        const ModuleBlock* block = BlockOf(&adapter);
        // Only the mapped part can be reached: a flash identified as 0x80000 bytes with 0x20000
        // mapped has 0x20000 usable.
        flash.UsableFlashSize = std::min(size, block == nullptr ? 0 : block->flashBytes);
    }
}

// ---- the OTP over its registers ---------------------------------------------------------------

TOVI_STATUS IsOtpAvailable(TOVI_ADAPTER_HANDLE handle, BOOLEAN* available) {
    // The answer needs no register, because FillSlots puts this function in place only when the
    // options describe an OTP.
    TOVI_ADAPTER_STRUCTURE* adapter = NotedAdapter(handle, "IsOtpAvailable");
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (available == nullptr) return TOVI_INVALID_PARAMETER;
    *available = TRUE;
    return TOVI_SUCCESS;
}

// One access of the unit holding `offset`; a failure the part reports answers 0xC86A1009.
template <typename Each>
TOVI_STATUS OtpUnitAccess(TOVI_ADAPTER_STRUCTURE* adapter, UINT32 offset, Each each) {
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    void* indexRegister = RegisterAt(adapter, kOtpUnitIndexRegister, sizeof(UINT32));
    void* dataRegister = RegisterAt(adapter, kOtpUnitDataRegister, sizeof(UINT32));
    // Refused before the unit is selected, so a failed look-up changes nothing on the device.
    if (indexRegister == nullptr || dataRegister == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_MAC_REGISTER);
    (void)ToviWriteRegister32(indexRegister, offset / sizeof(UINT32));
    each(dataRegister);
    // The index register doubles as the status, and has to be read after the data access it
    // reports on. The byte offset was turned into a unit number by whole division, so offsets 8 to
    // 11 all reach unit 2.
    if ((ToviReadRegister32(indexRegister) & kOtpAccessFailed) != 0) return ToviMakeCode(TOVI_ERR_OTP_ACCESS_FAILED);
    return TOVI_SUCCESS;
}

TOVI_STATUS ReadOtp32(TOVI_ADAPTER_HANDLE handle, UINT32 offset, UINT32* value) {
    TOVI_ADAPTER_STRUCTURE* adapter = NotedAdapter(handle, "ReadOtp32");
    // Keeps the lambda below from storing through null, while a bad handle still gets its own code
    // from OtpUnitAccess.
    if (adapter != nullptr && value == nullptr) return TOVI_INVALID_PARAMETER;
    return OtpUnitAccess(adapter, offset, [&](void* dataRegister) { *value = ToviReadRegister32(dataRegister); });
}

// Writes one whole 32-bit unit; an offset inside the unit does not shift the value.
TOVI_STATUS WriteOtp32(TOVI_ADAPTER_HANDLE handle, UINT32 offset, UINT32 value) {
    return OtpUnitAccess(NotedAdapter(handle, "WriteOtp32"), offset,
                         [&](void* dataRegister) { (void)ToviWriteRegister32(dataRegister, value); });
}

// The lock bit that covers `offset`, or null when there are no lock bits or registers.
void* LockBitFor(TOVI_ADAPTER_STRUCTURE* adapter, UINT32 offset) {
    const TOVI_OTP_INFORMATION& otp = adapter->OtpInfo;
    // The bytes one lock bit covers. With 4-byte units and 32 units a bit this is 128, so offset
    // 300 falls under lock bit 2.
    const UINT32 granule = UINT32{otp.AccessUnitSizeInBytes} * otp.AccessUnitsPerLockBit;
    void* indexRegister = RegisterAt(adapter, kOtpLockIndexRegister, sizeof(UINT32));
    void* bitRegister = RegisterAt(adapter, kOtpLockBitRegister, sizeof(UINT32));
    // A zero granule must be caught before the division below. On success the bit is already
    // selected, so the returned register has to be used before another offset is looked up.
    if (granule == 0 || indexRegister == nullptr || bitRegister == nullptr) return nullptr;
    (void)ToviWriteRegister32(indexRegister, offset / granule);
    return bitRegister;
}

TOVI_STATUS GetOtpLockBit(TOVI_ADAPTER_HANDLE handle, UINT32 offset, BOOLEAN* locked) {
    TOVI_ADAPTER_STRUCTURE* adapter = NotedAdapter(handle, "GetOtpLockBit");
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    if (locked == nullptr) return TOVI_INVALID_PARAMETER;
    // Selecting the bit writes the lock index register, so even this query changes device state.
    void* bit = LockBitFor(adapter, offset);
    if (bit == nullptr) return ToviMakeCode(TOVI_ERR_OTP_ACCESS_FAILED);
    *locked = (ToviReadRegister32(bit) & kOtpLocked) != 0 ? TRUE : FALSE;
    return TOVI_SUCCESS;
}

TOVI_STATUS SetOtpLockBit(TOVI_ADAPTER_HANDLE handle, UINT32 offset, BOOLEAN lock) {
    TOVI_ADAPTER_STRUCTURE* adapter = NotedAdapter(handle, "SetOtpLockBit");
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // One lock bit covers a whole granule, so locking one offset locks its neighbours in that
    // granule as well.
    void* bit = LockBitFor(adapter, offset);
    if (bit == nullptr) return ToviMakeCode(TOVI_ERR_OTP_ACCESS_FAILED);
    (void)ToviWriteRegister32(bit, lock != FALSE ? kOtpLocked : 0);
    return TOVI_SUCCESS;
}

// The bytes written go to the shadow RAM from its start, one byte a data write.
TOVI_STATUS WriteOtpToShadowRam(TOVI_ADAPTER_HANDLE handle, UINT8* data, UINT32 bytes) {
    TOVI_ADAPTER_STRUCTURE* adapter = NotedAdapter(handle, "WriteOtpToShadowRam");
    if (adapter == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // A null buffer is fine as long as no bytes are to be written; the loop then does not run.
    if (data == nullptr && bytes != 0) return TOVI_INVALID_PARAMETER;
    void* indexRegister = RegisterAt(adapter, kOtpShadowIndexRegister, sizeof(UINT32));
    void* dataRegister = RegisterAt(adapter, kOtpShadowDataRegister, sizeof(UINT32));
    if (indexRegister == nullptr || dataRegister == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_MAC_REGISTER);
    // The index is written anew for each byte, so nothing depends on the device advancing it. No
    // failure bit is read here, unlike in OtpUnitAccess.
    for (UINT32 at = 0; at < bytes; ++at) {
        (void)ToviWriteRegister32(indexRegister, at);
        (void)ToviWriteRegister32(dataRegister, data[at]);
    }
    return TOVI_SUCCESS;
}

// ---- the EEPROM image slots a test looks at ----------------------------------------------------

TOVI_STATUS EvaluateManageabilityCrcs(TOVI_ADAPTER_HANDLE handle, UINT16*, UINT32, BOOLEAN) {
    TOVI_ADAPTER_STRUCTURE* adapter = NotedAdapter(handle, "EvaluateManageabilityCrcs");
    const State* state = adapter == nullptr ? nullptr : StateOf(BlockOf(adapter)->slot);
    if (state == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    // The slot is filled only when the options hold an answer, but they can be emptied later
    // through ModuleOptions; success then stands in.
    return state->options.manageabilityCrcsAnswer.value_or(TOVI_SUCCESS);
}

TOVI_STATUS WriteSharedEepromImage(TOVI_ADAPTER_HANDLE handle, UINT16* image, UINT32 words, BOOLEAN writeMacAddress,
                                   BOOLEAN writeFirmwarePointers, UINT16*) {
    TOVI_ADAPTER_STRUCTURE* adapter = NotedAdapter(handle, "WriteSharedEepromImage");
    State* state = adapter == nullptr ? nullptr : StateOf(BlockOf(adapter)->slot);
    if (state == nullptr) return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    SharedEepromImage kept{
        .image = {}, .writeMacAddress = writeMacAddress, .writeFirmwarePointers = writeFirmwarePointers};
    // Copied at once, as the buffer is the caller's. A null image is kept as an empty one, so the
    // call still shows in the list.
    if (image != nullptr) kept.image.assign(image, image + words);
    state->sharedImages.push_back(std::move(kept));
    // The image has been kept by now, so a test that asks for a failure can still look at what was
    // to be written.
    return state->options.sharedEepromImageAnswer.value_or(TOVI_SUCCESS);
}

// The size queries and the byte-range reads and writes are the core's; the 32-bit units, the lock
// bits and the shadow RAM are served by the functions above.
void FillOtpSlots(TOVI_NDI_FUNCTION_TABLE& slots) {
    slots.ToviFuncIsOtpAvailable = IsOtpAvailable;
    slots.ToviFuncGetOtpSize = _ToviGetOtpSize;
    slots.ToviFuncReadOtp = _ToviReadOtp;
    slots.ToviFuncWriteOtp = _ToviWriteOtp;
    slots.ToviFuncWriteOtpToShadowRam = WriteOtpToShadowRam;
    slots.ToviFuncReadOtp32 = ReadOtp32;
    slots.ToviFuncWriteOtp32 = WriteOtp32;
    slots.ToviFuncGetOtpLockBit = GetOtpLockBit;
    slots.ToviFuncSetOtpLockBit = SetOtpLockBit;
    slots.ToviFuncGetAvailableOtpSize = _ToviGetAvailableOtpSize;
}

// ---- the seven entry points, one set per slot -----------------------------------------------

template <UINT32 Slot>
BOOLEAN IsActive() {
    Note(Slot, "IsActive");
    return TRUE;
}

// Without an override this is the code in the core's own table for the slot; setting the validity
// option to another value lets a test see how a mismatch is handled.
template <UINT32 Slot>
UINT32 GetValidityCode() {
    Note(Slot, "GetValidityCode");
    const State* state = StateOf(Slot);
    return state != nullptr && state->options.validity.has_value() ? *state->options.validity
                                                                   : Global_DeviceValidityTable[Slot];
}

// Reports success without finding anything; the call matters only for its note.
template <UINT32 Slot>
TOVI_STATUS ScanForVirtualDevices(void*, void*) {
    Note(Slot, "ScanForVirtualDevices");
    return TOVI_SUCCESS;
}

// Leaves the device structure untouched, so whatever the caller put there stays. The location
// arrives by value, and its address is good long enough for Note to copy it.
template <UINT32 Slot>
TOVI_STATUS GetDeviceInformation(_TOVI_DEVICE_LOCATION location, _TOVI_DEVICE*) {
    Note(Slot, "GetDeviceInformation", 0, &location);
    return TOVI_SUCCESS;
}

// Noted before the decision, so a test can count the devices offered to the slot as well as those
// it took.
template <UINT32 Slot>
BOOLEAN IsSupportedDevice(_TOVI_DEVICE_LOCATION* location) {
    Note(Slot, "IsSupportedDevice", 0, location);
    return Recognises(Slot, location) ? TRUE : FALSE;
}

template <UINT32 Slot>
TOVI_STATUS GetDeviceBrandingString(_TOVI_DEVICE_LOCATION* location, CHAR* text, UINT32* length) {
    Note(Slot, "GetDeviceBrandingString", 0, location);
    State* state = StateOf(Slot);
    // This check has to come before the look-up, because the table's last row matches any device
    // and would give a name to one the slot does not recognise.
    if (state == nullptr || !Recognises(Slot, location)) return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
    // As a module names its devices: the core's look-up over the module's own table.
    return _ToviGetDeviceBrandingStringFromModuleTable(location, text, length, state->brandingRows.data(),
                                                       static_cast<UINT32>(state->brandingRows.size()));
}

// Sets only the slots the options call for and leaves the others as the caller had them, so the
// core still sees those operations as it would without this module.
void FillSlots(TOVI_ADAPTER_STRUCTURE& adapter, bool throughWindow, const Options& options) {
    TOVI_NDI_FUNCTION_TABLE& slots = adapter.NdiFunctions;
    // The LED slot comes with the EEPROM option; there is no option of its own for it.
    if (options.eepromInfo) {
        slots.ToviFuncToggleAdapterLed = ToggleAdapterLed;
        slots.ToviFuncGetEepromSize = GetEepromSize;
        slots.ToviFuncReadEeprom16 = ReadEeprom16;
        slots.ToviFuncReadEepromBuffer16 = ReadEepromBuffer16;
        slots.ToviFuncWriteEeprom16 = WriteEeprom16;
        slots.ToviFuncWriteEepromBuffer16 = WriteEepromBuffer16;
    }
    if (options.parallelFlash) {
        slots.ToviFuncReadFlash8 = ReadFlash8;
        slots.ToviFuncWriteFlash8 = WriteFlash8;
        // Where the gigabit modules put the core's image operations.
        slots.ToviFuncWriteFlashImage = ToviGenericWriteFlashImage;
        slots.ToviFuncEraseFlashImage = ToviGenericEraseFlashImage;
    }
    // The constructor refuses two kinds of flash together, so this does not normally meet the
    // parallel slots set just above.
    if (options.serialFlash) FillSerialFlashSlots(slots, options.serialFlash->through);
    if (options.parallelFlash || options.serialFlash) slots.ToviFuncVerifyFlash = _ToviVerifyFlash;
    if (options.otpInfo) FillOtpSlots(slots);
    if (options.manageabilityCrcsAnswer) slots.ToviFuncEvaluateManageabilityCrcs = EvaluateManageabilityCrcs;
    if (options.sharedEepromImageAnswer) slots.ToviFuncWriteSharedEepromImage = WriteSharedEepromImage;
    slots.ToviFuncReleaseAdapter = ReleaseAdapter;
    // Only 32-bit accesses can go through the window; the narrower ones use the mapping either
    // way. Those through the window bypass ReadMacRegister and WriteMacRegister, and so their
    // notes.
    slots.ToviFuncReadMacRegister32 = throughWindow ? _ToviGenericReadMacRegister32Pci : ReadMacRegister<UINT32>;
    slots.ToviFuncReadMacRegister16 = ReadMacRegister<UINT16>;
    slots.ToviFuncReadMacRegister8 = ReadMacRegister<UINT8>;
    slots.ToviFuncWriteMacRegister32 = throughWindow ? _ToviGenericWriteMacRegister32Pci : WriteMacRegister<UINT32>;
    slots.ToviFuncWriteMacRegister16 = WriteMacRegister<UINT16>;
    slots.ToviFuncWriteMacRegister8 = WriteMacRegister<UINT8>;
}

// Turns the caller's adapter structure into one of this module's: refuse early, allocate the
// block, map what the device offers, record the holding, copy the described parts, then fill the
// slots. ReleaseAdapter or the ScopedModule's destructor undoes it.
template <UINT32 Slot>
TOVI_STATUS InitializeAdapter(_TOVI_DEVICE_LOCATION location, _TOVI_DEVICE* device, TOVI_ADAPTER_HANDLE* handle,
                              UINT32 flags) {
    // Noted ahead of all checks, so refused attempts and their flags are on record too.
    Note(Slot, "InitializeAdapter", flags, &location, handle == nullptr ? nullptr : *handle);
    State* state = StateOf(Slot);
    if (state == nullptr || !Recognises(Slot, &location)) {
        return ToviMakeCode(TOVI_ERR_MODULE_DOES_NOT_SUPPORT_DEVICE);
    }
    // The failure a test asked for comes before any allocation, so it leaves nothing to give back.
    if (state->options.failInitialization != TOVI_SUCCESS) return state->options.failInitialization;
    if (handle == nullptr || *handle == nullptr) return TOVI_INVALID_PARAMETER;
    auto& adapter = *static_cast<TOVI_ADAPTER_STRUCTURE*>(*handle);

    auto* block = static_cast<ModuleBlock*>(ToviAllocateMemory(sizeof(ModuleBlock)));
    if (block == nullptr) return ToviMakeCode(TOVI_ERR_RESOURCE_ALLOCATION_FAILED);
    *block = {.slot = Slot, .registerBytes = 0};
    adapter.AdapterInterface = block;
    // The slot goes in the upper half and the variant in the lower bits: slot 3 gives 0x30000
    // combined with kMacTypeVariant.
    adapter.ToviMacType = TOVI_MAC_TYPE{Slot} << 16 | kMacTypeVariant;

    // Replaces the whole structure, so it must precede the parallel mapping and
    // DescribeSerialFlash, whose fields it would wipe out.
    if (state->options.flashInfo) adapter.FlashInfo = *state->options.flashInfo;
    // A device without registers, or one that will not map, is still the module's.
    Holding holding{.block = block, .registers = nullptr, .physical = 0, .adapter = *handle};
    const UINT64 base = ToviGetMemoryResource(device, 0, TOVI_IO_TYPE_MEM);
    // Goes in as the length wanted and is read back after the mapping; that value becomes the
    // bound RegisterAt checks against.
    UINT32 length = state->options.registerBytes;
    void* registers = nullptr;
    // Any condition failing leaves registers null and registerBytes 0. The adapter still
    // initialises, but its mapped register accesses answer TOVI_ERR_INVALID_MAC_REGISTER.
    if (base != 0 && length != 0 && ToviMmapAddress(&registers, base, &length) == TOVI_SUCCESS &&
        registers != nullptr) {
        adapter.RegisterSet = registers;
        adapter.HardwarePhysicalAddress = base;
        block->registerBytes = length;
        holding.registers = registers;
        holding.physical = base;
    }
    if (const std::optional<ParallelFlash>& flash = state->options.parallelFlash) {
        const UINT64 flashBase = ToviGetMemoryResource(device, flash->memoryResource, TOVI_IO_TYPE_MEM);
        UINT32 flashLength = flash->bytes;
        void* mapped = nullptr;
        // As with the registers, a flash that will not map is no error here; FlashByteAt refuses
        // its indexes later.
        if (flashBase != 0 && flashLength != 0 && ToviMmapAddress(&mapped, flashBase, &flashLength) == TOVI_SUCCESS &&
            mapped != nullptr) {
            adapter.FlashInfo.FlashAddress = flashBase;
            adapter.FlashInfo.MappedFlashAddress = mapped;
            block->flashBytes = flashLength;
            holding.flash = mapped;
            holding.flashPhysical = flashBase;
        }
    }
    // Stored once both mappings are settled, as the vector takes a copy. No return lies between
    // the allocation succeeding and this line, so a block is not left without a holding.
    state->holdings.push_back(holding);
    // Copied into the adapter, so later changes to these options affect only adapters initialised
    // afterwards.
    if (state->options.eepromInfo) adapter.EepromInfo = *state->options.eepromInfo;
    if (state->options.otpInfo) adapter.OtpInfo = *state->options.otpInfo;

    // The lock is made ready together with the offsets, before any slot that uses the window is
    // filled in. ReleaseAdapter looks at the address offset to know that it must free it.
    if (const std::optional<CsrWindow>& window = state->options.csrWindow) {
        adapter.PciCsrIoInfo.PciIoAddrOffset = window->addressDword;
        adapter.PciCsrIoInfo.PciIoDataOffset = window->dataDword;
        adapter.PciCsrIoInfo.PciIoAddrEnMask = window->enableMask;
        (void)ToviInitializeSpinLock(&adapter.PciCsrIoInfo.SpinLock);
    }
    if (state->options.serialFlash) DescribeSerialFlash(adapter.FlashInfo);
    // With fillSlots off no slot is set, not even ReleaseAdapter; the block then waits for the
    // ScopedModule to go.
    if (state->options.fillSlots) FillSlots(adapter, state->options.csrWindow.has_value(), state->options);
    // Comes last because identification works through the handle, and so wants the mapping, the
    // register description and the slots in place.
    if ((flags & TOVI_INIT_FLAG_FLASH) != 0) IdentifyFlash(adapter, *handle, state->options);
    adapter.AdapterInitialized = TRUE;
    return TOVI_SUCCESS;
}

// Entry points such as IsActive take no argument that names their slot, so each slot gets its own
// instantiation with the number built in.
template <UINT32 Slot>
constexpr TOVI_MODULE_ENTRY_POINTS kEntryPoints{
    .IsActive = IsActive<Slot>,
    .GetValidityCode = GetValidityCode<Slot>,
    .ScanForVirtualDevices = ScanForVirtualDevices<Slot>,
    .GetDeviceInformation = GetDeviceInformation<Slot>,
    .IsSupportedDevice = IsSupportedDevice<Slot>,
    .GetDeviceBrandingString = GetDeviceBrandingString<Slot>,
    .InitializeAdapter = InitializeAdapter<Slot>,
};

// Expands 0, 1, 2 and so on into one table row each, so that a slot number known only at run time
// can pick its instantiation.
template <UINT32... Slots>
constexpr std::array<TOVI_MODULE_ENTRY_POINTS, sizeof...(Slots)> EntryPointsOf(
    std::integer_sequence<UINT32, Slots...>) {
    return {kEntryPoints<Slots>...};
}

constexpr auto kSlotEntryPoints = EntryPointsOf(std::make_integer_sequence<UINT32, TOVI_MODULE_COUNT>{});

// For the test-facing methods, where a missing module is a mistake in the test and throws; StateOf
// serves the entry points, which answer a status instead.
State& InstalledState(UINT32 slot) {
    State* state = StateOf(slot);
    if (state == nullptr) throw std::logic_error("tovi_test_module: slot not installed");
    return *state;
}

}  // namespace

// All checks come before the first change, so a constructor that throws leaves both the state and
// the core's module table as they were.
ScopedModule::ScopedModule(UINT32 slot, Options options) : slot_(slot) {
    if (slot >= TOVI_MODULE_COUNT) throw std::out_of_range("tovi_test_module: no such module slot");
    // Two modules on one slot would share a state, and the first to go would take it from the
    // other.
    if (g_states[slot].has_value()) throw std::logic_error("tovi_test_module: slot already holds a test module");
    if (options.serialFlash && options.parallelFlash) {
        throw std::invalid_argument("tovi_test_module: one flash, serial or parallel");
    }
    // Built without rows first: moving a State into the array may move the name's characters, and
    // rows made earlier would point at the old ones.
    g_states[slot] = State{.options = std::move(options),
                           .calls = {},
                           .holdings = {},
                           .sharedImages = {},
                           .brandingName = kBrandingPrefix + std::to_string(slot),
                           .brandingRows = {}};
    State& state = *g_states[slot];
    const CHAR* name = state.brandingName.c_str();
    // One row per device listed at this moment. A device added later through ModuleOptions is
    // recognised, but finds its name in the catch-all row.
    for (const auto& [vendor, device] : state.options.devices) {
        state.brandingRows.push_back({.Vendor = vendor,
                                      .Device = device,
                                      .SubVendor = TOVI_BRANDING_ANY_ID,
                                      .SubDevice = TOVI_BRANDING_ANY_ID,
                                      .Revision = TOVI_BRANDING_ANY_REVISION,
                                      .HeaderType = 0xFF,
                                      .ServerBitEeprom = 0,
                                      .AdapterName = name,
                                      .MacTypeString = nullptr});
    }
    // Virtual functions and anything else it recognises.
    state.brandingRows.push_back({.Vendor = TOVI_BRANDING_ANY_ID,
                                  .Device = TOVI_BRANDING_ANY_ID,
                                  .SubVendor = TOVI_BRANDING_ANY_ID,
                                  .SubDevice = TOVI_BRANDING_ANY_ID,
                                  .Revision = TOVI_BRANDING_ANY_REVISION,
                                  .HeaderType = 0xFF,
                                  .ServerBitEeprom = 0,
                                  .AdapterName = name,
                                  .MacTypeString = nullptr});
    // Done last, so that the core cannot reach an entry point before its state is complete.
    Global_ToviModuleTable[slot] = kSlotEntryPoints[slot];
}

ScopedModule::~ScopedModule() {
    // The core's own entry points return first, so no new call is routed here while the state is
    // being taken down.
    Global_ToviModuleTable[slot_] = Global_ToviBuiltInModules[slot_];
    // Covers adapters never released; those released have already left the list. This must run
    // before the reset, which destroys the list.
    for (const Holding& holding : g_states[slot_]->holdings) GiveBack(holding);
    g_states[slot_].reset();
}

// A reference to the live list: it grows with later calls, and ClearCalls empties it. Copy it to
// compare before and after.
const std::vector<Call>& ScopedModule::Calls() const {
    return InstalledState(slot_).calls;
}

// Copies the matching calls in the order they were made, so the result stays as it is while more
// calls arrive. The name must match exactly.
std::vector<Call> ScopedModule::CallsOf(const std::string& entry) const {
    std::vector<Call> found;
    for (const Call& call : Calls()) {
        if (call.entry == entry) found.push_back(call);
    }
    return found;
}

// Forgets the calls only; the shared EEPROM images and the holdings remain.
void ScopedModule::ClearCalls() {
    InstalledState(slot_).calls.clear();
}

const std::vector<SharedEepromImage>& ScopedModule::SharedEepromImages() const {
    return g_states[slot_]->sharedImages;
}

// Hands out the options themselves for changing mid-test. Choices such as validity or
// failInitialization take effect at the next call, but slots already filled and structures already
// copied into an adapter stay as they are.
Options& ScopedModule::ModuleOptions() {
    return InstalledState(slot_).options;
}

}  // namespace tovi_test_module
