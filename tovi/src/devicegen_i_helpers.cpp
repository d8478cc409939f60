// Generic device helpers: interrupt capabilities, derived MAC addresses,
// the EEPROM image merge, upper-casing and the slot dispatchers.
#include "tovi/src/devicegen_i_helpers.h"

#include <algorithm>
#include <array>

#include "common/little_endian.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/pciexp_i.h"

namespace {

// Configuration dword of BAR 0; BARs 0 to 5 follow it.
constexpr UINT32 kFirstBarDword = 4;
constexpr UINT32 kLastBar = 5;
// The MSI-X capability's second dword: the BAR indicator in its low bits,
// the table's offset in the rest.
constexpr UINT32 kTableDwordOffset = 4;
constexpr UINT32 kBarIndicatorMask = 0x7;
// Memory BAR type bits; not zero: 64 bits, the next BAR the high half.
constexpr UINT32 kBarTypeMask = 0x6;
// Byte 2 of the address tells the derived addresses apart.
constexpr size_t kDerivedMacByte = 2;
// EEPROM words 0 to 2: the MAC address.
constexpr UINT32 kEepromMacWords = 3;

// The adapter's extended configuration space as a byte image.
class ConfigImage {
public:
    explicit ConfigImage(TOVI_ADAPTER_HANDLE Handle) {
        // Whatever could be read is searched; the rest stays zero.
        ToviGetPciExDeviceInformation(static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->DeviceLocation,
                                      reinterpret_cast<UINT32*>(bytes_.data()), TOVI_PCIEXP_CONFIG_DWORDS);
    }
    bool Find(UINT8 Id, UINT32& Offset) {
        return ToviFindPciExCapability(reinterpret_cast<_PCI_DEVICE*>(bytes_.data()), Id, &Offset) != nullptr;
    }
    UINT32 Dword(UINT32 ByteOffset) const { return le::Read32Or(bytes_, ByteOffset); }

private:
    alignas(UINT32) std::array<UINT8, TOVI_PCIEXP_CONFIG_SPACE_SIZE> bytes_{};
};

TOVI_PHYSICAL_ADDRESS BarAddress(const ConfigImage& Config, UINT32 Indicator) {
    if (Indicator > kLastBar) return 0;
    const UINT32 low = Config.Dword(4 * (kFirstBarDword + Indicator));
    if ((low & kBarTypeMask) == 0) return low;
    const UINT32 high = Indicator < kLastBar ? Config.Dword(4 * (kFirstBarDword + Indicator + 1)) : 0;
    return TOVI_PHYSICAL_ADDRESS{high} << 32 | low;
}

// The slot's answer, or the status for a handle that is not live or an empty slot.
template <auto Slot, typename... Arguments>
TOVI_STATUS DispatchStatus(TOVI_ADAPTER_HANDLE Handle, Arguments... Values) {
    const TOVI_STATUS handleInvalid = ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
    const TOVI_STATUS notImplemented = ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    const auto slot = adapter->NdiFunctions.*Slot;
    if (slot == nullptr) return notImplemented;
    return slot(Handle, Values...);
}

}  // namespace

// ---- interrupt capabilities --------------------------------------------------------------

TOVI_STATUS _ToviGenericGetMsiCapabilities(TOVI_ADAPTER_HANDLE Handle, UINT32* CapabilityOffset, BOOLEAN* Present) {
    if (Handle == nullptr || CapabilityOffset == nullptr || Present == nullptr) return TOVI_INVALID_PARAMETER;
    *CapabilityOffset = 0;
    *Present = FALSE;
    ConfigImage config(Handle);
    if (config.Find(TOVI_PCI_CAPABILITY_MSI, *CapabilityOffset)) *Present = TRUE;
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviGenericGetMsiXCapabilities(TOVI_ADAPTER_HANDLE Handle, UINT32* InterruptMask,
                                            TOVI_PHYSICAL_ADDRESS* TableBar, UINT32* TableOffset,
                                            UINT32* CapabilityOffset, BOOLEAN* Present) {
    if (Handle == nullptr || InterruptMask == nullptr || TableBar == nullptr || TableOffset == nullptr ||
        CapabilityOffset == nullptr || Present == nullptr) {
        return TOVI_INVALID_PARAMETER;
    }
    *InterruptMask = 0;
    *CapabilityOffset = 0;
    *Present = FALSE;
    ConfigImage config(Handle);
    if (!config.Find(TOVI_PCI_CAPABILITY_MSI_X, *CapabilityOffset)) {
        *TableBar = 0;
        *TableOffset = 0;
        return TOVI_SUCCESS;
    }
    const UINT32 table = config.Dword(*CapabilityOffset + kTableDwordOffset);
    *TableBar = BarAddress(config, table & kBarIndicatorMask);
    *TableOffset = table & ~kBarIndicatorMask;
    *Present = TRUE;
    *InterruptMask = ToviGetAdapterMsiXInterruptMask(Handle);
    return TOVI_SUCCESS;
}

// ---- addresses, images, texts ------------------------------------------------------------

TOVI_STATUS _ToviComputeMacAddress(UINT8* BaseAddress, UINT32 Index, UINT8* MacAddress) {
    if (Index > TOVI_MAX_DERIVED_MAC_INDEX || BaseAddress == nullptr || MacAddress == nullptr) {
        return TOVI_INVALID_PARAMETER;
    }
    std::copy_n(BaseAddress, TOVI_MAC_ADDRESS_BYTES, MacAddress);
    MacAddress[kDerivedMacByte] = static_cast<UINT8>(BaseAddress[kDerivedMacByte] + Index);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviGenericWriteEepromImageToBuffer(TOVI_ADAPTER_HANDLE Handle, UINT16* ImageToWrite,
                                                 UINT32 ImageToWriteSize, BOOLEAN WriteMacAddress,
                                                 UINT16* EepromImageData, UINT32 EepromImageDataSize) {
    const TOVI_STATUS badImage = ToviMakeCode(TOVI_ERR_EEPROM_BAD_IMAGE);
    if (Handle == nullptr) return TOVI_INVALID_PARAMETER;
    if (ImageToWrite == nullptr || EepromImageData == nullptr) return badImage;
    const UINT32 words = std::min(ImageToWriteSize, EepromImageDataSize);
    // The module fits the image's size word to this device; the merge goes on whatever it answers.
    ToviUpdateEepromSizeWord(Handle, ImageToWrite, words, nullptr);
    const UINT32 first = WriteMacAddress != FALSE ? 0 : std::min(kEepromMacWords, words);
    std::copy(ImageToWrite + first, ImageToWrite + words, EepromImageData + first);
    return TOVI_SUCCESS;
}

void _ToviStrUpper(CHAR* String) {
    if (String == nullptr) return;
    for (CHAR* at = String; *at != '\0'; ++at) {
        if (*at >= 'a' && *at <= 'z') *at = static_cast<CHAR>(*at - 'a' + 'A');
    }
}

// ---- dispatchers -----------------------------------------------------------------------------

UINT32 _ToviGetQueueFromRDTable(TOVI_ADAPTER_HANDLE Handle, UINT32 Index) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr || adapter->NdiFunctions.ToviFuncGetQueueFromRDTable == nullptr) return 0;
    return adapter->NdiFunctions.ToviFuncGetQueueFromRDTable(Handle, Index);
}

TOVI_STATUS _ToviConfigureEcc(TOVI_ADAPTER_HANDLE Handle, BOOLEAN EnableEcc) {
    return DispatchStatus<&TOVI_NDI_FUNCTION_TABLE::_ToviFuncConfigureEcc>(Handle, EnableEcc);
}

TOVI_STATUS _ToviConfigureRssForTest(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    return DispatchStatus<&TOVI_NDI_FUNCTION_TABLE::ToviFuncConfigureRssForTest>(Handle, Enable);
}

TOVI_STATUS _ToviGetRssHwSpecs(TOVI_ADAPTER_HANDLE Handle, UINT32* QueueCount, UINT32* RdTableEntries) {
    if (_ToviIsHandleValid(Handle) && (QueueCount == nullptr || RdTableEntries == nullptr)) {
        return TOVI_INVALID_PARAMETER;
    }
    return DispatchStatus<&TOVI_NDI_FUNCTION_TABLE::ToviFuncGetRssHwSpecs>(Handle, QueueCount, RdTableEntries);
}

TOVI_STATUS ToviStartInterruptThrottleTimer(TOVI_ADAPTER_HANDLE Handle, UINT32 Vector, UINT32 TimerValue) {
    return DispatchStatus<&TOVI_NDI_FUNCTION_TABLE::ToviFuncStartInterruptThrottleTimer>(Handle, Vector, TimerValue);
}
