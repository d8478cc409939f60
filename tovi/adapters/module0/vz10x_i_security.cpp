// The security-association tables of IPsec, link-layer security (Wirelok) and the CM-tag offload of the gigabit
// controllers, programmed from the core's parameter records. Keys and salts are never traced.
#include "tovi/adapters/module0/vz10x_i_security.h"

#include <algorithm>
#include <array>
#include <span>

#include "tovi/adapters/module0/kevra_vth8lan.h"
#include "tovi/adapters/module0/module0_ids.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/adapters/module0/vz10x_i_properties.h"
#include "tovi/adapters/module0/vz10x_txrx.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_offload.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

namespace {

// Copies the adapter's stored parameter records into MAC registers, mostly by reading a register,
// changing some bits and writing it back. The set-up entry points look up the live adapter first,
// may load defaults into its record, and then program from that record. The IPsec path walks the
// rows in order: a row fills a transmit slot, and the receive command register, with its busy bit,
// count and valid bit, then decides whether a receive entry is added or invalidated. The indirect
// tables need their index register written before the data registers. Key and salt accesses go
// through the secret helpers, which mask the global trace settings.
constexpr UINT32 kSetupTrace = TOVI_DEBUG_TRANSMIT_RING | TOVI_DEBUG_OFFLOAD;
constexpr UINT32 kSearchTrace = TOVI_DEBUG_PCIEXP;
constexpr UINT32 kRegisterTrace = TOVI_DEBUG_REGISTER_WRITE;

constexpr TOVI_MAC_TYPE kIpSecType = 62;
constexpr TOVI_MAC_TYPE kCmTagType = 62;

// ---- IPsec ----------------------------------------------------------------------------------------------------------
constexpr UINT32 kRxSaIndex = 0xB400;
constexpr UINT32 kRxSalt = 0xB404;
constexpr UINT32 kRxCommand = 0xB408;
constexpr UINT32 kRxSpi = 0xB40C;
constexpr UINT32 kRxKey = 0xB410;
constexpr UINT32 kRxIpAddress = 0xB420;
constexpr UINT32 kIpSecControl = 0xB430;
constexpr UINT32 kTxSaIndex = 0xB450;
constexpr UINT32 kTxSalt = 0xB454;
constexpr UINT32 kTxKey = 0xB460;

// The index registers keep the row number in their low byte, so rows 0 to 255 can be selected
// while the bits above are preserved by the callers.
constexpr UINT32 kIndexBits = 0xFF;
constexpr UINT32 kRxReadSelect = 1u << 31;
constexpr UINT32 kCommandProtocol = 1u << 2;
// Set together with kCommandProtocol for protocol type 2 only; type 1 sets kCommandProtocol alone.
constexpr UINT32 kCommandSecondProtocol = 1u << 3;
constexpr UINT32 kCommandIpType = 1u << 4;
constexpr unsigned kUsedCountShift = 8;
// Nine bits are needed because a full table counts 256 entries (0x100), one more than eight bits
// can hold.
constexpr UINT32 kUsedCountBits = 0x1FF;
constexpr UINT32 kCommandValid = 1u << 30;
constexpr UINT32 kCommandBusy = 1u << 31;
constexpr UINT32 kTxEnable = 1u << 0;
constexpr UINT32 kRxEnable = 1u << 1;
constexpr UINT32 kDeleteAll = 1u << 2;
constexpr UINT32 kSecondProtocol = 2;
constexpr UINT32 kRxSelectDelayUs = 100;
constexpr UINT32 kWords = 4;

// Values of a row's Delete field. A row with some other value, such as 2, rewrites its transmit
// slot and leaves the receive table alone.
constexpr UINT8 kDeleteAdd = 0;
constexpr UINT8 kDeleteRemove = 1;

// ---- Wirelok --------------------------------------------------------------------------------------------------------
constexpr UINT32 kCtrlExt = 0x0018;
constexpr UINT32 kTxControl = 0xB004;
constexpr UINT32 kTxSciLow = 0xB008;
constexpr UINT32 kTxSciHigh = 0xB00C;
constexpr UINT32 kTxSa = 0xB010;
constexpr UINT32 kTxPacketNumber0 = 0xB018;
constexpr UINT32 kTxPacketNumber1 = 0xB01C;
constexpr UINT32 kWirelokTxKey = 0xB020;
constexpr UINT32 kRxControl = 0xB304;
constexpr UINT32 kRxSa = 0xB310;
constexpr UINT32 kRxSaPacketNumber = 0xB314;
constexpr UINT32 kRxSaKeySelect = 0xB330;
constexpr UINT32 kWirelokRxKey = 0xB350;
constexpr UINT32 kRxSciLow = 0xB3D0;
constexpr UINT32 kRxSciHigh = 0xB3E0;

constexpr UINT32 kTxControlModes = 0x3;
constexpr UINT32 kTxIncludeSci = 0x20;
constexpr UINT32 kTxVth10Bit = 0x80;
// The threshold fills bits 8 to 31 of the transmit control register, leaving the low byte for the
// mode, SCI and type bits.
constexpr unsigned kThresholdShift = 8;
constexpr UINT32 kRxControlModes = 0xC;
constexpr unsigned kRxModeShift = 2;
constexpr UINT32 kRxControlOn = 0x30;
constexpr UINT32 kRxPostHeader = 0x40;
constexpr UINT32 kRxReplayProtect = 0x80;
constexpr UINT32 kTxSaOn = 0x8;
constexpr UINT32 kTxSaSecond = 0x10;
constexpr UINT32 kRxSaFirst = 0x4;
constexpr UINT32 kRxAnBits = 0x3;
constexpr UINT32 kRxSaPacketNumberStart = 1;
constexpr UINT32 kRxSaKeySelectFirst = 0x01000000;
constexpr unsigned kPortIdentifierShift = 16;
constexpr UINT32 kCtrlExtFpgaBit = 1u << 12;

constexpr UINT32 kDefaultRxMode = 2;
constexpr UINT32 kDefaultTxMode = 2;
constexpr UINT32 kDefaultPnThreshold = 0xFFFFFF;
constexpr TOVI_MAC_TYPE kVth10Type = 52;
constexpr std::array<UINT8, 6> kFpgaReceiveAddress = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
// The defaults' test key word, a setting a deployer may change (see the header).
UINT32 Global_Vz10xWirelokTestKeyPattern = VZ10X_WIRELOK_TEST_KEY_PATTERN;

// ---- CM tag -------------------------------------------------------------------------------------------------------
constexpr UINT32 kCtrlExtCmTag = 1u << 29;
constexpr UINT32 kCmTagControl = 0x35A4;
// Drops bit 31 and bits 0 and 1 and keeps the rest: 0x80000005 becomes 0x00000004.
constexpr UINT32 kCmTagKeep = 0x7FFFFFFC;
constexpr UINT32 kCmTagOn = 0x3;
constexpr UINT32 kCmTagEthertype = 0xB200;
constexpr UINT32 kCmTagEthertypeValue = 0x88860000;

UINT32 Read(TOVI_ADAPTER_HANDLE Handle, UINT32 Register) {
    return _ToviReadMacReg(Handle, Register);
}
void Write(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT32 Value) {
    (void)ToviWriteMacRegister32(Handle, Register, Value);
}

// Keeps the register accesses of keys and salts out of the register trace while it lives.
class UntracedSecret {
public:
    // Saves both masks before clearing the two register trace bits, so the destructor can put back
    // exactly what was there, even if the bits were off already.
    UntracedSecret() : mask_(Global_DebugPrintMask), sdkMask_(Global_SdkDebugPrintMask) {
        Global_DebugPrintMask &= ~kRegisterTraces;
        Global_SdkDebugPrintMask &= ~kRegisterTraces;
    }
    ~UntracedSecret() {
        Global_DebugPrintMask = mask_;
        Global_SdkDebugPrintMask = sdkMask_;
    }
    // A copy would restore the saved masks a second time when it died, possibly over a later
    // setting.
    UntracedSecret(const UntracedSecret&) = delete;
    UntracedSecret& operator=(const UntracedSecret&) = delete;

private:
    static constexpr UINT32 kRegisterTraces = TOVI_DEBUG_REGISTER_READ | TOVI_DEBUG_REGISTER_WRITE;
    UINT32 mask_;
    UINT32 sdkMask_;
};

// The value is read before the guard's destructor runs, so the access itself happens with the
// trace masked and the masks are back when the caller continues.
UINT32 ReadSecret(TOVI_ADAPTER_HANDLE Handle, UINT32 Register) {
    const UntracedSecret untraced;
    return Read(Handle, Register);
}
void WriteSecret(TOVI_ADAPTER_HANDLE Handle, UINT32 Register, UINT32 Value) {
    const UntracedSecret untraced;
    Write(Handle, Register, Value);
}
void WriteSecretWords(TOVI_ADAPTER_HANDLE Handle, UINT32 First, std::span<const UINT32, kWords> Words) {
    for (UINT32 w = 0; w < kWords; ++w) WriteSecret(Handle, First + 4 * w, Words[w]);
}

// Swaps the four bytes: 0x12345678 becomes 0x78563412. SPI, IP addresses and transmit packet
// numbers need it; key words and salts are written as they are stored.
UINT32 Reversed(UINT32 Value) {
    return __builtin_bswap32(Value);
}
// Clears the bit when Set is false instead of leaving it, so a value read back from a register
// cannot carry an old choice forward.
UINT32 WithBit(UINT32 Value, UINT32 Bit, bool Set) {
    return Set ? Value | Bit : Value & ~Bit;
}

// The MAC address, zero when it cannot be read; bytes 0-3 and 4-5 as the low and high SCI words.
struct Sci {
    UINT32 low;
    UINT32 high;
};
// For 00-11-22-33-44-55 this gives low 0x33221100 and high 0x5544. Byte 3 is widened to UINT32
// before its shift because shifting it by 24 as a signed int could reach the sign bit. The array
// is cleared again on failure, in case the read left part of an address in it.
Sci SciOf(TOVI_ADAPTER_HANDLE Handle) {
    std::array<UINT8, 6> b{};
    if (ToviReadAdapterMacAddress(Handle, b.data()) != TOVI_SUCCESS) b.fill(0);
    return {static_cast<UINT32>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<UINT32>(b[3]) << 24),
            static_cast<UINT32>(b[4] | b[5] << 8)};
}

// Returns at once when the table is idle. Otherwise it pauses 100 microseconds after each busy
// read and gives up after 10,000 reads, about one second.
bool WaitWhileBusy(TOVI_ADAPTER_HANDLE Handle) {
    for (UINT32 poll = 0; poll < VZ10X_IPSEC_BUSY_POLLS; ++poll) {
        if ((Read(Handle, kRxCommand) & kCommandBusy) == 0) return true;
        ToviDelayMicroseconds(VZ10X_IPSEC_BUSY_POLL_US);
    }
    return false;
}

bool KeyIsZero(const TOVI_IPSEC_SA_INFO& Sa) {
    return std::ranges::all_of(Sa.Key, [](UINT32 word) { return word == 0; });
}

// Fills the receive data registers first and writes the command last, since the valid bit in that
// command is what stores the entry. The caller waits for the busy bit to clear before this and
// again afterwards.
void AddReceiveEntry(TOVI_ADAPTER_HANDLE Handle, const TOVI_IPSEC_SA_INFO& Sa) {
    WriteSecretWords(Handle, kRxKey, Sa.Key);
    WriteSecret(Handle, kRxSalt, Sa.Salt);
    Write(Handle, kRxSpi, Reversed(Sa.SpiValue));
    for (UINT32 w = 0; w < kWords; ++w) Write(Handle, kRxIpAddress + 4 * w, Reversed(Sa.IpAddress[w]));
    // The command is edited from its current value, so each flag has to be set or cleared
    // explicitly. Protocol type 2 with IpType set turns on 0x1C, and the valid bit makes it
    // 0x4000001C.
    UINT32 command = Read(Handle, kRxCommand);
    command = WithBit(command, kCommandIpType, Sa.IpType != FALSE);
    command = WithBit(command, kCommandProtocol, Sa.ProtocolType != 0);
    command = WithBit(command, kCommandSecondProtocol, Sa.ProtocolType == kSecondProtocol);
    Write(Handle, kRxCommand, command | kCommandValid);
}

// Invalidates the receive entry holding the transmit slot's old salt and first key word; FALSE when none does.
bool RemoveReceiveEntry(TOVI_ADAPTER_HANDLE Handle, UINT32 OldSalt, UINT32 OldKeyWord0) {
    // The count is taken once and bounds the search; with an empty table no entry is selected and
    // the result is false.
    const UINT32 used = (Read(Handle, kRxCommand) >> kUsedCountShift) & kUsedCountBits;
    for (UINT32 j = 0; j < used; ++j) {
        // The entry replaces the low byte: ORing it into the last one would skip entries.
        Write(Handle, kRxSaIndex, (Read(Handle, kRxSaIndex) & ~kIndexBits) | kRxReadSelect | j);
        ToviDelayMicroseconds(kRxSelectDelayUs);
        // The salt is compared first, so the key words are read only for entries whose salt
        // matches. Of those words only the first decides the match.
        if (ReadSecret(Handle, kRxSalt) != OldSalt) continue;
        std::array<UINT32, kWords> key{};
        for (UINT32 w = 0; w < kWords; ++w) key[w] = ReadSecret(Handle, kRxKey + 4 * w);
        if (key[0] != OldKeyWord0) continue;
        ToviMaskedDebugPrint(kSearchTrace, "Found a match to delete from Rx SA entry\n");
        // The matching entry is still the selected one here, so clearing the valid bit applies to
        // it. Writing the index register before this would aim the command at another entry.
        Write(Handle, kRxCommand, Read(Handle, kRxCommand) & ~kCommandValid);
        return true;
    }
    ToviMaskedDebugPrint(kSearchTrace, "Error Found no match in Rx table\n");
    return false;
}

// Programs one row: the transmit slot first, then the receive side as Delete asks. The slot's old
// key and salt are read before they are overwritten because a removal has no other link to its
// receive entry. A removal without a match returns TOVI_INVALID_PARAMETER after the transmit slot
// has already been zeroed.
TOVI_STATUS ProgramRow(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, TOVI_IPSEC_SA_INFO& Sa, TOVI_STATUS Timeout) {
    Write(Handle, kTxSaIndex, (Read(Handle, kTxSaIndex) & ~kIndexBits) | Index);
    // Zeroes the record's own key, as Sa is a reference, and the same zeros then go to the
    // transmit slot. A later run over this record stops at this row, because a zero key ends the
    // row loop.
    if (Sa.Delete == kDeleteRemove) std::ranges::fill(Sa.Key, 0u);
    std::array<UINT32, kWords> oldKey{};
    for (UINT32 w = 0; w < kWords; ++w) oldKey[w] = ReadSecret(Handle, kTxKey + 4 * w);
    WriteSecretWords(Handle, kTxKey, Sa.Key);
    if (Sa.Delete == kDeleteRemove) Sa.Salt = 0;
    // Has to come before the salt write below, since the register then holds the new salt and the
    // receive search would look for the wrong one.
    const UINT32 oldSalt = ReadSecret(Handle, kTxSalt);
    WriteSecret(Handle, kTxSalt, Sa.Salt);
    if (Sa.Delete == kDeleteAdd) {
        // Waits for an earlier command to finish before the receive registers are touched; on a
        // time-out the transmit slot is already written but no receive entry is added.
        if (!WaitWhileBusy(Handle)) return Timeout;
        AddReceiveEntry(Handle, Sa);
    } else if (Sa.Delete == kDeleteRemove) {
        if (!RemoveReceiveEntry(Handle, oldSalt, oldKey[0])) return TOVI_INVALID_PARAMETER;
    }
    if (!WaitWhileBusy(Handle)) return Timeout;
    ToviMaskedDebugPrint(kSetupTrace, "IPSec initialization complete.\n");
    return TOVI_SUCCESS;
}

}  // namespace

void _ToviVz10xSetWirelokTestKeyPattern(UINT32 Pattern) {
    Global_Vz10xWirelokTestKeyPattern = Pattern;
}

// ---- capability queries -----------------------------------------------------------------------------------------

UINT32 _ToviVz10xGetIpSecMaxSaCount(TOVI_ADAPTER_HANDLE Handle) {
    return ToviGetMacType(Handle) >= kIpSecType ? VZ10X_IPSEC_SA_COUNT : 0;
}

UINT32 _ToviVz10xGetUsedSaCount(TOVI_ADAPTER_HANDLE Handle) {
    return (Read(Handle, kRxCommand) >> kUsedCountShift) & kUsedCountBits;
}

BOOLEAN _ToviVz10xIsWirelokCapable(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_MAC_TYPE type = ToviGetMacType(Handle);
    return type > 61 || type == kVth10Type ? TRUE : FALSE;
}

// ---- IPsec --------------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xIpSecSetEnableBit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN EnableTxIpSec, BOOLEAN EnableRxIpSec) {
    // Only the two enable bits change. The comparison is with TRUE exactly, so a BOOLEAN of 2
    // clears its bit.
    UINT32 control = Read(Handle, kIpSecControl);
    control = WithBit(control, kTxEnable, EnableTxIpSec == TRUE);
    control = WithBit(control, kRxEnable, EnableRxIpSec == TRUE);
    return ToviWriteMacRegister32(Handle, kIpSecControl, control);
}

TOVI_STATUS _ToviVz10xSetupIpSecOffload(TOVI_ADAPTER_HANDLE Handle, BOOLEAN UseDefault, BOOLEAN Enable) {
    const TOVI_STATUS notSupported = ToviMakeCode(TOVI_ERR_FEATURE_NOT_SUPPORTED);
    const TOVI_STATUS timeout = ToviMakeCode(TOVI_ERR_TIMEOUT);
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    // Only this exact type is programmed. Asking to disable on another type succeeds without
    // touching the hardware, as nothing is there to turn off.
    if (adapter->ToviMacType != kIpSecType) return Enable == TRUE ? notSupported : TOVI_SUCCESS;
    // The status is ignored because a missing row table is caught by the null check further down.
    if (UseDefault == TRUE) (void)_ToviSetupIpSecDefaults(Handle);
    TOVI_IPSEC_INFO& info = adapter->IpSecInfo;
    if (Enable != TRUE || info.DescriptorOnly != FALSE) return TOVI_SUCCESS;
    if (info.SaInfo == nullptr) return TOVI_INVALID_PARAMETER;

    ToviMaskedDebugPrint(kSetupTrace, "Initializing IpSec configuration settings:\n");
    // A named local, so the raised trace level lasts until the function returns and is undone on
    // the early error returns too.
    const Vz10xRaisedTrace raised(kSetupTrace);
    (void)_ToviVz10xIpSecSetEnableBit(Handle, info.EnableTxIpSec, info.EnableRxIpSec);
    if (info.DeleteAll == TRUE) ToviVz10xUpdateMacRegister(Handle, kIpSecControl, 0, kDeleteAll);
    // A count of 0 means the whole table, and a larger count is cut to the table size: 0 gives
    // 256, 2 gives 2 and 300 gives 256.
    const UINT32 rows =
        info.NoOfSaToInit != 0 ? std::min<UINT32>(info.NoOfSaToInit, VZ10X_IPSEC_SA_COUNT) : VZ10X_IPSEC_SA_COUNT;
    for (UINT32 i = 0; i < rows; ++i) {
        TOVI_IPSEC_SA_INFO& sa = info.SaInfo[i];
        // The first row with an all-zero key ends the list, so rows behind it are not programmed
        // even when the count would include them.
        if (KeyIsZero(sa)) break;
        const TOVI_STATUS status = ProgramRow(Handle, i, sa, timeout);
        if (status != TOVI_SUCCESS) return status;
    }
    return TOVI_SUCCESS;
}

// ---- Wirelok ------------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xSetupMacSecDefaults(TOVI_ADAPTER_HANDLE Handle) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    // Built as a zeroed local and assigned whole at the end, so fields not named here, such as
    // DescriptorOnly and RxPortIdentifier, become zero and nothing of the earlier record survives.
    TOVI_MACSEC_INFO info{};
    info.EnableRxMacSecMode = kDefaultRxMode;
    info.EnableTxMacSec = kDefaultTxMode;
    info.IncludeSci = TRUE;
    info.PostWirelokHdr = FALSE;
    info.TxPnThreshold = kDefaultPnThreshold;
    info.TxSaSelect = 1;
    info.TxSaPn0 = 1;
    info.TxSaPn1 = 1;
    info.RxAnValue[0] = 0;
    info.RxSaSelect = 1;
    info.RxReplayProtectEnable = TRUE;
    std::ranges::fill(info.TxKey0, Global_Vz10xWirelokTestKeyPattern);
    std::ranges::fill(info.RxKey0, Global_Vz10xWirelokTestKeyPattern);
    const Sci sci = SciOf(Handle);
    info.RxSciLow = sci.low;
    info.RxSciHigh = sci.high;
    adapter->MacSecInfo = info;
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz10xSetupMacSecOffload(TOVI_ADAPTER_HANDLE Handle, BOOLEAN UseDefault, BOOLEAN Enable) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    if (UseDefault == TRUE) (void)_ToviVz10xSetupMacSecDefaults(Handle);
    // Disabling clears only the two mode fields and comes before the DescriptorOnly check, so it
    // also reaches the hardware for such a record. Values other than TRUE and FALSE write nothing.
    if (Enable == FALSE) {
        ToviVz10xUpdateMacRegister(Handle, kTxControl, kTxControlModes, 0);
        ToviVz10xUpdateMacRegister(Handle, kRxControl, kRxControlModes, 0);
        return TOVI_SUCCESS;
    }
    TOVI_MACSEC_INFO& info = adapter->MacSecInfo;
    if (Enable != TRUE || info.DescriptorOnly != FALSE) return TOVI_SUCCESS;

    ToviMaskedDebugPrint(kSetupTrace, "Initializing Wirelok configuration settings:\n");
    const Vz10xRaisedTrace raised(kSetupTrace);
    const TOVI_MAC_TYPE type = adapter->ToviMacType;
    const bool fpga = adapter->VendorInfo.Device == TOVI_VTH_FPGA_DEVICE_ID_A;
    if (type == 54 || type == 55) (void)_ToviVqt2ConfigureJumboFrames(Handle, FALSE);
    if (fpga) ToviVz10xUpdateMacRegister(Handle, kCtrlExt, kCtrlExtFpgaBit, 0);

    // Mode 2 with the SCI included gives 0x22. Masking the mode to two bits keeps a larger value
    // from spilling into the bits beside it: 7 becomes 3.
    UINT32 txControl = WithBit(info.EnableTxMacSec & kTxControlModes, kTxIncludeSci, info.IncludeSci == TRUE);
    if (type == kVth10Type) {
        txControl |= kTxVth10Bit;
        // Traced before the threshold is merged in, so the text shows only the low bits, for
        // example a2.
        ToviMaskedDebugPrint(kRegisterTrace, "Regvalue %x\n", txControl);
    }
    info.TxPnThreshold >>= kThresholdShift;
    Write(Handle, kTxControl, info.TxPnThreshold << kThresholdShift | txControl);

    if (fpga) {
        // A local copy, because the constant array's data could only be passed as a pointer to
        // const. The entry is set before SciOf reads the MAC address below.
        std::array<UINT8, 6> address = kFpgaReceiveAddress;
        (void)_ToviVz10xSetRarEntry(Handle, address.data(), 0);
    }
    // The transmit SCI is read from the adapter on each call, whereas the receive SCI further down
    // comes from the record.
    const Sci sci = SciOf(Handle);
    Write(Handle, kTxSciLow, sci.low);
    Write(Handle, kTxSciHigh, sci.high);
    // Bit 3 is always set, and bit 4 follows the selected association: selecting 2 gives 0x18 from
    // a zero register, selecting 1 gives 0x08.
    Write(Handle, kTxSa, WithBit(Read(Handle, kTxSa) | kTxSaOn, kTxSaSecond, info.TxSaSelect == 2));
    Write(Handle, kTxPacketNumber0, Reversed(info.TxSaPn0));
    Write(Handle, kTxPacketNumber1, Reversed(info.TxSaPn1));
    WriteSecretWords(Handle, kWirelokTxKey, info.TxKey0);

    UINT32 rxControl = Read(Handle, kRxControl) | kRxControlOn;
    if (info.PostWirelokHdr == TRUE) rxControl |= kRxPostHeader;
    // The mode field is emptied before the new mode goes in, so old mode bits cannot mix with it.
    // Mode 5 is cut to 1 and lands as 0x4.
    rxControl = (rxControl & ~kRxControlModes) | ((info.EnableRxMacSecMode & 3) << kRxModeShift);
    rxControl = WithBit(rxControl, kRxReplayProtect, info.RxReplayProtectEnable == TRUE);
    Write(Handle, kRxControl, rxControl);
    Write(Handle, kRxSciLow, info.RxSciLow);
    // The port identifier takes the upper half and the two address bytes the lower: 0xABCD and
    // 0x5544 give 0xABCD5544. This relies on RxSciHigh fitting in 16 bits, as SciOf delivers it.
    Write(Handle, kRxSciHigh, info.RxPortIdentifier << kPortIdentifierShift | info.RxSciHigh);
    (void)Read(Handle, kRxSa);
    Write(Handle, kRxSa, (info.RxAnValue[0] & kRxAnBits) | (info.RxSaSelect == 1 ? kRxSaFirst : 0));
    Write(Handle, kRxSaPacketNumber, kRxSaPacketNumberStart);
    Write(Handle, kRxSaKeySelect, kRxSaKeySelectFirst);
    WriteSecretWords(Handle, kWirelokRxKey, info.RxKey0);
    ToviMaskedDebugPrint(kSetupTrace, "Wirelok initialization complete.\n");
    return TOVI_SUCCESS;
}

// ---- CM tag -------------------------------------------------------------------------------------------------------

TOVI_STATUS _ToviVz10xSetupCmTagOffload(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable) {
    const TOVI_STATUS notSupported = ToviMakeCode(TOVI_ERR_FEATURE_NOT_SUPPORTED);
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    if (adapter->ToviMacType != kCmTagType) return Enable == TRUE ? notSupported : TOVI_SUCCESS;
    // Only TRUE enables; other values take the disabling path below. That path clears the control
    // bits again and leaves the Ethertype register as it is.
    if (Enable == TRUE) {
        ToviVz10xUpdateMacRegister(Handle, kCtrlExt, 0, kCtrlExtCmTag);
        Write(Handle, kCmTagControl, (Read(Handle, kCmTagControl) & kCmTagKeep) | kCmTagOn);
        // The value is ORed into the upper half and the lower half is kept: 0x00001234 becomes
        // 0x88861234.
        ToviVz10xUpdateMacRegister(Handle, kCmTagEthertype, 0, kCmTagEthertypeValue);
        return TOVI_SUCCESS;
    }
    ToviVz10xUpdateMacRegister(Handle, kCtrlExt, kCtrlExtCmTag, 0);
    Write(Handle, kCmTagControl, Read(Handle, kCmTagControl) & kCmTagKeep);
    return TOVI_SUCCESS;
}
