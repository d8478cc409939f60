// A stand-in adapter module for test programs (library tovi_test_module,
// never linked into a product): installed in any module slot, it
// recognises the devices a test names, initialises adapters the way a
// module must (its block, its adapter type, the register mapping, its
// slots) and keeps every call of its entry points. See README.md.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/tovicodes.h"

namespace tovi_test_module {

// The bytes of the first memory resource mapped into RegisterSet.
inline constexpr UINT32 kDefaultRegisterBytes = 0x20000;
// The family variant in the adapter type: slot << 16 | kMacTypeVariant.
inline constexpr UINT32 kMacTypeVariant = 1;

// The register window in configuration space the module sets up (as the
// gigabit module does: dwords 38 and 39, enable mask 0x80000000).
struct CsrWindow {
    UINT32 addressDword = 38;
    UINT32 dataDword = 39;
    UINT32 enableMask = 0x80000000;
};

// The registers through which the module reaches the EEPROM, its LED and
// their failures (the simulated "generic" adapter's).
inline constexpr TOVI_REGISTER kEepromIndexRegister = 0x0030;
inline constexpr TOVI_REGISTER kEepromDataRegister = 0x0034;
inline constexpr UINT32 kEepromAccessFailed = 0x80000000;
inline constexpr TOVI_REGISTER kLedRegister = 0x0040;
inline constexpr UINT32 kLedOn = 0x1;

// The parallel flash behind a memory resource of its own, mapped as the registers are.
struct ParallelFlash {
    // Which memory resource of the device record (0 is the registers').
    UINT32 memoryResource = 1;
    UINT32 bytes = 0x20000;
};

// The registers of the simulated `generic` adapter's serial flash: its pins
// and its flash software interface.
inline constexpr TOVI_REGISTER kSerialClockRegister = 0x0010;
inline constexpr UINT32 kSerialClock = 0x1;
inline constexpr UINT32 kSerialChipSelect = 0x2;
inline constexpr TOVI_REGISTER kSerialDataRegister = 0x0014;
inline constexpr UINT32 kSerialIn = 0x4;
inline constexpr UINT32 kSerialOut = 0x8;
inline constexpr UINT8 kSerialOutPosition = 3;
inline constexpr TOVI_REGISTER kFlswControlRegister = 0x0020;
inline constexpr TOVI_REGISTER kFlswDataRegister = 0x0024;
inline constexpr TOVI_REGISTER kFlswCounterRegister = 0x0028;

// The registers of the simulated `generic` adapter's OTP: the unit index
// (bit 31 set by a failed access), the unit's data (writes only add bits),
// the lock-bit index and the lock bit (bit 0), and the shadow RAM's byte
// index and data.
inline constexpr TOVI_REGISTER kOtpUnitIndexRegister = 0x0050;
inline constexpr UINT32 kOtpAccessFailed = 0x80000000;
inline constexpr TOVI_REGISTER kOtpUnitDataRegister = 0x0054;
inline constexpr TOVI_REGISTER kOtpLockIndexRegister = 0x0058;
inline constexpr TOVI_REGISTER kOtpLockBitRegister = 0x005C;
inline constexpr UINT32 kOtpLocked = 0x1;
inline constexpr TOVI_REGISTER kOtpShadowIndexRegister = 0x0060;
inline constexpr TOVI_REGISTER kOtpShadowDataRegister = 0x0064;

// How the module reaches the serial flash's contents; it identifies the chip through the pins either way.
enum class FlashInterface { kPins, kSoftware };

struct SerialFlash {
    FlashInterface through = FlashInterface::kPins;
};

struct Options {
    // What the validity entry point answers; nullopt: the slot's own entry
    // of Global_DeviceValidityTable.
    std::optional<UINT32> validity;
    // {vendor, device} pairs recognised in a location's PCI header.
    std::vector<std::pair<UINT16, UINT16>> devices;
    // Recognise virtual-function locations whose SupportedModule is the slot.
    bool virtualFunctions = true;
    // Initialisation answers this status without touching the adapter.
    TOVI_STATUS failInitialization = TOVI_SUCCESS;
    // Initialisation fills slot 1 and slots 14 to 19; false leaves every slot empty.
    bool fillSlots = true;
    UINT32 registerBytes = kDefaultRegisterBytes;
    // Initialisation fills PciCsrIoInfo and initialises its lock, and slots
    // 14 and 17 (with fillSlots) go through the window; release destroys the lock.
    std::optional<CsrWindow> csrWindow;
    // Initialisation copies it into EepromInfo; with fillSlots, slots 7, 77
    // and 82 to 85 reach the LED and the EEPROM through their registers.
    std::optional<TOVI_EEPROM_INFORMATION> eepromInfo;
    // Initialisation maps it into FlashInfo (FlashAddress, MappedFlashAddress);
    // with fillSlots, slots 111 and 118 read and write its bytes.
    std::optional<ParallelFlash> parallelFlash;
    // A serial flash behind the registers (not with parallelFlash): initialisation fills both register
    // descriptions of FlashInfo; with fillSlots, the flash slots of the chosen interface.
    std::optional<SerialFlash> serialFlash;
    // Copied into FlashInfo before the flash is mapped and identified.
    std::optional<TOVI_FLASH_INFORMATION> flashInfo;
    // Copied into OtpInfo; with fillSlots, the OTP slots over the OTP's registers and the core's
    // byte-level OTP operations.
    std::optional<TOVI_OTP_INFORMATION> otpInfo;
    // With fillSlots: slots 89 (the manageability CRCs) and 93 (the shared EEPROM image) keep
    // their calls and answer these.
    std::optional<TOVI_STATUS> manageabilityCrcsAnswer;
    std::optional<TOVI_STATUS> sharedEepromImageAnswer;
};

// The arguments of a slot 93 call, with the image's words as they were.
struct SharedEepromImage {
    std::vector<UINT16> image;
    BOOLEAN writeMacAddress = FALSE;
    BOOLEAN writeFirmwarePointers = FALSE;
};

// One call of an entry point or a slot.
struct Call {
    // "IsActive", "GetValidityCode", "ScanForVirtualDevices",
    // "GetDeviceInformation", "IsSupportedDevice", "GetDeviceBrandingString",
    // "InitializeAdapter", "ReleaseAdapter", "ReadMacRegister32" ...
    // "WriteMacRegister8".
    std::string entry;
    // The flags InitializeAdapter was given; 0 for the other entries.
    UINT32 flags = 0;
    // The location the entry was asked about (zero for the slots).
    _TOVI_DEVICE_LOCATION location{};
    // The adapter InitializeAdapter found in *Handle, or the slot's handle.
    TOVI_ADAPTER_HANDLE adapter = nullptr;
};

// The module in `slot` (0 to 9) while the object lives; the slot's own
// module is put back when it goes. One at a time per slot.
class ScopedModule {
public:
    ScopedModule(UINT32 slot, Options options);
    ~ScopedModule();
    ScopedModule(const ScopedModule&) = delete;
    ScopedModule& operator=(const ScopedModule&) = delete;

    UINT32 Slot() const { return slot_; }
    // Every call since installation, in order.
    const std::vector<Call>& Calls() const;
    // The calls of one entry.
    std::vector<Call> CallsOf(const std::string& entry) const;
    void ClearCalls();
    // The images slot 93 was given, in order.
    const std::vector<SharedEepromImage>& SharedEepromImages() const;
    // Options may change while installed (what later calls see).
    Options& ModuleOptions();

private:
    UINT32 slot_;
};

// The module's block, which InitializeAdapter allocates into AdapterInterface.
struct ModuleBlock {
    UINT32 slot;
    UINT32 registerBytes;   // the mapping's length, 0 when not mapped
    UINT32 flashBytes = 0;  // the parallel flash mapping's length, 0 when not mapped
};

namespace detail {

template <auto Member, typename Pointer>
class SlotRecorderOf;

template <auto Member, typename Result, typename... Arguments>
class SlotRecorderOf<Member, Result (*)(Arguments...)> {
public:
    using Call = std::tuple<Arguments...>;
    using Action = std::function<Result(Arguments...)>;

    SlotRecorderOf(TOVI_ADAPTER_HANDLE handle, Result answer)
        : adapter_(static_cast<TOVI_ADAPTER_STRUCTURE*>(handle)), previous_(adapter_->NdiFunctions.*Member) {
        State() = Record{};
        State().answer = answer;
        adapter_->NdiFunctions.*Member = &Thunk;
    }
    ~SlotRecorderOf() {
        adapter_->NdiFunctions.*Member = previous_;
        State() = {};
    }
    SlotRecorderOf(const SlotRecorderOf&) = delete;
    SlotRecorderOf& operator=(const SlotRecorderOf&) = delete;

    // Every call's arguments, in order.
    const std::vector<Call>& Calls() const { return State().calls; }
    // What later calls answer.
    void Answer(Result answer) { State().answer = answer; }
    // Runs on each call (after its arguments are kept) and gives the answer,
    // for slots that write through their pointers.
    void OnCall(Action action) { State().action = std::move(action); }

private:
    struct Record {
        Result answer{};
        Action action;
        std::vector<Call> calls;
    };
    static Record& State() {
        static Record record;
        return record;
    }
    static Result Thunk(Arguments... arguments) {
        State().calls.emplace_back(arguments...);
        if (State().action) return State().action(arguments...);
        return State().answer;
    }

    TOVI_ADAPTER_STRUCTURE* adapter_;
    std::remove_cvref_t<decltype(std::declval<TOVI_NDI_FUNCTION_TABLE&>().*Member)> previous_;
};

}  // namespace detail

// Fills one slot of a live adapter's function table, for the object's
// lifetime, with a recorder of the slot's own type: it keeps each call's
// arguments and answers a scripted result. The slot's earlier filling is put
// back when it goes. One recorder per slot at a time.
//
//   SlotRecorder<&TOVI_NDI_FUNCTION_TABLE::ToviFuncStopAdapter> stop(handle, 0);
//   ToviStopAdapter(handle);
//   EXPECT_EQ(stop.Calls().size(), 1u);
template <auto Member>
using SlotRecorder =
    detail::SlotRecorderOf<Member, std::remove_cvref_t<decltype(std::declval<TOVI_NDI_FUNCTION_TABLE&>().*Member)>>;

}  // namespace tovi_test_module
