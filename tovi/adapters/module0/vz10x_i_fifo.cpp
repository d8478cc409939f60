// The controllers' on-chip packet buffer read and written dword by dword for diagnostics, and their descriptor
// caches read, in each family's layout. Offsets exchanged with callers are dwords from the start of the whole buffer
// (or cache); sizes are bytes. Every call re-reads the size registers.
#include "tovi/adapters/module0/vz10x_i_fifo.h"

#include <array>

#include "tovi/adapters/module0/vz10x_eeprom.h"
#include "tovi/adapters/module0/vz10x_i.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/devicegen_i_registers.h"
#include "tovi/src/tovicodes.h"

namespace {

constexpr TOVI_STATUS kBadArgument = TOVI_INVALID_PARAMETER;

constexpr UINT32 kPba = 0x1000;
constexpr UINT32 kRxBufferSize = 0x2404;
constexpr UINT32 kTxBufferSize = 0x3404;
constexpr UINT32 kSwitchBufferSize = 0x3004;
constexpr UINT32 kFifoAccess = 0x3100;
constexpr UINT32 kFifoData = 0x3110;
constexpr UINT32 kFifoPage = 0x3400;
constexpr UINT32 kFifoWindow = 0x10000;
constexpr UINT32 kFunctionEnables = 0x5B30;
constexpr UINT32 kRxCachePage = 0x25FC;
constexpr UINT32 kTxCachePage = 0x35FC;
constexpr UINT32 kRxCacheWindow = 0x6000;
constexpr UINT32 kTxCacheWindow = 0x7000;

// These two bits go into kFifoAccess together with an address and a region select: bit 30 loads
// the addressed line into the data registers, bit 31 stores the data registers back to it.
constexpr UINT32 kReadRequest = 0x40000000;
constexpr UINT32 kWriteCommit = 0x80000000;
// The region select sits at bit 19 and up: transmit is 1 << 19 and switch is 2 << 19. The address
// masks further down stop at bit 17 or lower, so an address cannot spill into the select.
constexpr UINT32 kTxSelect = 0x80000;
constexpr UINT32 kSwitchSelect = 0x100000;
constexpr UINT32 kSelectShift = 19;
// The access control works on lines of 16 bytes. The low four address bits are cleared here, and
// the dword within the line is chosen by which of the four data registers is used.
constexpr UINT32 kLineMask = ~UINT32{0xF};
constexpr UINT32 kLineDwordMask = 3;
constexpr UINT32 kKb = 1024;

constexpr UINT32 kPbaRxMask = 0x3FF;
constexpr UINT32 kVth9lanLargestFifo = 0x5800;
constexpr UINT32 kPagedFifoType = 60;
constexpr UINT32 kPageShift = 12;
constexpr UINT32 kPageOffsetMask = 0xFFF;

constexpr UINT32 kYelvanAddressMask = 0xFFFF;
// Reads keep the writes' 18 bits: the ports' buffers lie one after another above 64 KB, and 16 bits would read
// another port's line than the one a write of the same dword reached.
constexpr UINT32 kVz123AddressMask = 0x3FFFF;
// Unlike the sizes around it this is a dword offset: the range query hands it out as the end
// without dividing by 4.
constexpr UINT32 kVz123RxMngEnd = 0x9200;
constexpr UINT32 kVz123SizeCodeShift = 8;
constexpr UINT32 kVz123SizeCodeMask = 0xF;
// Indexed by the size code, in kilobytes. Receive and transmit have tables of equal length, so one
// decoder with one bounds check serves both.
constexpr std::array<UINT32, 11> kVz123RxKb = {36, 72, 144, 1, 2, 4, 8, 16, 35, 70, 140};
constexpr std::array<UINT32, 11> kVz123TxKb = {20, 40, 80, 1, 2, 4, 8, 16, 19, 38, 76};
// The EEPROM word holding each port's receive size code, and the function-enable bit that adds it to the combined
// receive buffer.
constexpr std::array<UINT32, 4> kVz123PortSizeWords = {0x13, 0x93, 0xD3, 0x113};
constexpr std::array<UINT32, 4> kVz123PortEnableBits = {1u << 2, 1u << 8, 1u << 12, 1u << 16};

constexpr UINT32 kVz126FieldMask = 0x3F;
constexpr UINT32 kVz126FieldBits = 6;
constexpr UINT32 kVz126MngTxShift = 24;
constexpr UINT32 kVz126AddressMask = 0x3FFF0;
constexpr UINT32 kVz126DataMask = 0xC;

// A cache page is 1024 dwords, a 4 KB window. On types 64 and above each LAN port's part starts
// 768 dwords after the previous one, so a port's part can straddle two pages.
constexpr UINT32 kCachePageDwords = 1024;
constexpr UINT32 kCachePageSelect = 3;
constexpr UINT32 kCachePortDwords = 768;

UINT32 Read(TOVI_ADAPTER_HANDLE Handle, UINT32 Register) {
    // Returns the register value itself, with no status, which lets the size helpers use it inside
    // expressions.
    return _ToviReadMacReg(Handle, Register);
}

TOVI_MAC_TYPE TypeOf(TOVI_ADAPTER_HANDLE Handle) {
    // The cast relies on a checked handle: the exported functions that lead here call
    // _ToviIsHandleValid first.
    return static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->ToviMacType;
}

// Sizes are whole kilobytes and so multiples of 4: a dword offset compared with size / 4 cannot wrap.
bool Beyond(UINT32 DwordOffset, UINT32 Size) {
    return DwordOffset >= Size / 4;
}

// Turns a byte range into the half-open dword range callers receive. It always succeeds, so a
// range query can fill both results and return in one statement.
TOVI_STATUS Range(UINT32 StartByte, UINT32 EndByte, UINT32* StartDword, UINT32* EndDword) {
    *StartDword = StartByte / 4;
    *EndDword = EndByte / 4;
    return TOVI_SUCCESS;
}

UINT32 DataRegister(UINT32 DwordOffset) {
    // The low two bits of the dword offset pick one of four consecutive registers: dword 5 gives 5
    // & 3 = 1, so 0x3114. Using the whole-buffer offset works in any region because regions are
    // whole kilobytes and so start on a line boundary.
    return kFifoData + 4 * (DwordOffset & kLineDwordMask);
}

// The line `Access` (address and region select) loaded, then its dword read.
TOVI_STATUS ReadLineDword(TOVI_ADAPTER_HANDLE Handle, UINT32 Access, UINT32 DataReg, UINT32* Value) {
    (void)ToviWriteMacRegister32(Handle, kFifoAccess, Access | kReadRequest);
    // The load request has to come first, since the data registers hold whichever line was
    // requested last. The status returned is that of this read alone.
    return ToviReadMacRegister32(Handle, DataReg, Value);
}

// The line loaded, one dword replaced, the line stored back.
TOVI_STATUS WriteLineDword(TOVI_ADAPTER_HANDLE Handle, UINT32 Access, UINT32 DataReg, UINT32 Data) {
    (void)ToviWriteMacRegister32(Handle, kFifoAccess, Access | kReadRequest);
    (void)ToviWriteMacRegister32(Handle, DataReg, Data);
    // The commit stores the whole line, which is why the line was loaded before one data register
    // was changed: without that load the other three dwords would be overwritten with data from an
    // earlier line. The status returned is the commit's.
    return ToviWriteMacRegister32(Handle, kFifoAccess, Access | kWriteCommit);
}

// ---- Vz10x ----

UINT32 PbaRxBytes(UINT32 Pba) {
    // The register packs both sizes in kilobytes, receive in the low 10 bits and transmit in the
    // upper half. 0x00140022 gives 34 KB (34816 bytes) of receive and 20 KB (20480 bytes) of
    // transmit.
    return (Pba & kPbaRxMask) * kKb;
}
UINT32 PbaTxBytes(UINT32 Pba) {
    return (Pba >> 16) * kKb;
}

// The window register of a type-60 byte address, its page written first.
UINT32 SelectPage(TOVI_ADAPTER_HANDLE Handle, UINT32 Byte) {
    (void)ToviWriteMacRegister32(Handle, kFifoPage, Byte >> kPageShift);
    // Byte address 0x5678 writes page 5 and yields register 0x10678. The result holds only until
    // another page is selected, so it has to be used before the next call.
    return kFifoWindow + (Byte & kPageOffsetMask);
}

// ---- Yelvan ----

struct YelvanSizes {
    // The regions lie in the buffer in the order of these fields, in bytes. The access word and
    // the range query both depend on that order.
    UINT32 rx;
    UINT32 tx;
    UINT32 sw;
    UINT32 Total() const { return rx + tx + sw; }
};

UINT32 PairKb(UINT32 Value, UINT32 Mask) {
    // Each size register holds two kilobyte counts, one in the low bits of each half, and the
    // region is their sum. With mask 0x7F, 0x00200040 gives 32 + 64 = 96 KB.
    return ((Value & Mask) + ((Value >> 16) & Mask)) * kKb;
}

YelvanSizes YelvanSizesOf(TOVI_ADAPTER_HANDLE Handle) {
    return {PairKb(Read(Handle, kRxBufferSize), 0x7F), PairKb(Read(Handle, kTxBufferSize), 0x3F),
            PairKb(Read(Handle, kSwitchBufferSize), 0x1F)};
}

// The access control word (select and 16-bit line address) of a byte in the buffer.
UINT32 YelvanAccess(const YelvanSizes& Sizes, UINT32 Byte) {
    UINT32 select = 0;
    UINT32 address = 0;
    if (Byte < Sizes.rx) {
        address = Byte & kLineMask;
    } else if (Byte < Sizes.rx + Sizes.tx) {
        address = (Byte - Sizes.rx) & kLineMask;
        select = kTxSelect;
    } else {
        // The switch region's address is the byte's own: the data register picks the dword.
        address = Byte - (Sizes.rx + Sizes.tx);
        select = kSwitchSelect;
    }
    // The mask is applied before the select is merged, keeping the address to its 16 bits and
    // clear of the select and command bits.
    return select | (address & kYelvanAddressMask);
}

// ---- VZ123 ----

UINT32 Vz123Decode(UINT32 Code, const std::array<UINT32, 11>& Table) {
    // Codes are not in size order: for receive, 0 means 36 KB, 2 means 144 KB and 3 means 1 KB. A
    // code past the table gives 0 bytes, so that buffer counts as empty.
    return Code < Table.size() ? Table[Code] * kKb : 0;
}

UINT32 Vz123RxBytes(TOVI_ADAPTER_HANDLE Handle) {
    // The whole register is taken as the code, without a mask, so a value of 11 or more decodes to
    // 0.
    return Vz123Decode(Read(Handle, kRxBufferSize), kVz123RxKb);
}
UINT32 Vz123TxBytes(TOVI_ADAPTER_HANDLE Handle) {
    return Vz123Decode(Read(Handle, kTxBufferSize), kVz123TxKb);
}

// ---- vz126 ----

struct Vz126Regions {
    // RX, RX_MNG, TX, TX_MNG: their bytes, end to end in this order.
    std::array<UINT32, 4> bytes;
    // This sum is the upper limit for accesses, and also the position at which a type without a
    // region gets its empty range.
    UINT32 Total() const { return bytes[0] + bytes[1] + bytes[2] + bytes[3]; }
};

UINT32 Vz126Field(UINT32 Value, UINT32 Field) {
    // Fields are 6 bits wide and packed from bit 0. A receive register of 0x85 holds 5 in field 0
    // and 2 in field 1, which is 5 KB of RX and 2 KB of RX_MNG.
    return (Value >> (kVz126FieldBits * Field)) & kVz126FieldMask;
}

Vz126Regions Vz126RegionsOf(TOVI_ADAPTER_HANDLE Handle) {
    const UINT32 rx = Read(Handle, kRxBufferSize);
    const UINT32 tx = Read(Handle, kTxBufferSize);
    // Four transmit fields are added into one TX region. The management transmit size is the next
    // 6 bits, from bit 24, and stays a region of its own.
    const UINT32 txKb = Vz126Field(tx, 0) + Vz126Field(tx, 1) + Vz126Field(tx, 2) + Vz126Field(tx, 3);
    return {{Vz126Field(rx, 0) * kKb, Vz126Field(rx, 1) * kKb, txKb * kKb,
             ((tx >> kVz126MngTxShift) & kVz126FieldMask) * kKb}};
}

// The region of each FIFO type in the layout, or none (SWITCH and unknown types).
int Vz126RegionOf(TOVI_FIFO_TYPE FifoType) {
    // The results index Vz126Regions::bytes, so they must follow the end-to-end order of that
    // array.
    switch (FifoType) {
        case TOVI_FIFO_RECEIVE:
            return 0;
        case TOVI_FIFO_RECEIVE_MANAGEABILITY:
            return 1;
        case TOVI_FIFO_TRANSMIT:
            return 2;
        case TOVI_FIFO_TRANSMIT_MANAGEABILITY:
            return 3;
        default:
            return -1;
    }
}

// ---- descriptor caches ----

UINT32 CacheRxBytesPerQueue(TOVI_MAC_TYPE Type) {
    // These must agree with the receive shares in _ToviVz10xGetDescriptorCacheSize, because the
    // transmit part is taken to begin where the receive queues end. Types 61 and 63 have no cache
    // here and give 0.
    if (Type == 60) return 1024;
    if (Type == 62) return 512;
    return Type >= 64 ? 256 : 0;
}

UINT32 CacheRxEndBytes(TOVI_ADAPTER_HANDLE Handle) {
    // Receive queues come first in the caller's view of the cache, so this is both the receive
    // size and the byte offset of the transmit part.
    return ToviGetRxQueueCount(Handle) * CacheRxBytesPerQueue(TypeOf(Handle));
}

TOVI_STATUS ReadCacheDword(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT32 PageRegister, UINT32 Window,
                           UINT32* Value) {
    const TOVI_MAC_TYPE type = TypeOf(Handle);
    if (type < 60) {
        (void)ToviReadMacRegister32(Handle, Window + 4 * Index, Value);
        return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    }
    UINT32 i = Index;
    // From type 64 on the window is shared between ports, so a port's index is moved to its own
    // part first. Port 2, index 10 becomes 1546: page 1, dword 522, register offset 0x828 in the
    // window.
    if (type >= 64) i += kCachePortDwords * _ToviVz10xGetLanPort(Handle);
    const auto page = static_cast<UINT8>(i / kCachePageDwords);
    // The page number must be taken before this reduction. The page is then written into the low
    // two bits of the page register, the other bits being kept, and only after that does the
    // window show the wanted dword.
    i %= kCachePageDwords;
    (void)ToviWriteMacRegister32(Handle, PageRegister, (Read(Handle, PageRegister) & ~kCachePageSelect) | page);
    (void)ToviReadMacRegister32(Handle, Window + 4 * i, Value);
    return TOVI_SUCCESS;
}

}  // namespace

// ---- Vz10x: the buffer in a 64 KB register window (types below 64 but 62) ----

UINT32 ToviVz10xGetFifoSize(TOVI_ADAPTER_HANDLE Handle) {
    // The reads and writes of this family take their limit from here, so an invalid handle leaves
    // no offset in range.
    if (!_ToviIsHandleValid(Handle)) return 0;
    const UINT32 pba = Read(Handle, kPba);
    const UINT32 size = PbaRxBytes(pba) + PbaTxBytes(pba);
    const kevra_hw* hw = ToviVz10xSharedCode(static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle));
    // For this MAC the reported size is capped at 0x5800 bytes, 22 KB, whatever the register adds
    // up to; dword offsets from 5632 up are then refused by the read and the write. Without shared
    // code no cap applies.
    if (hw != nullptr && hw->mac.type == kevra_vth9lan && size > kVth9lanLargestFifo) return kVth9lanLargestFifo;
    return size;
}

TOVI_STATUS _ToviVz10xGetFifoRange(TOVI_ADAPTER_HANDLE Handle, TOVI_FIFO_TYPE FifoType, UINT32* StartDword,
                                   UINT32* EndDword) {
    if (!_ToviIsHandleValid(Handle) || StartDword == nullptr || EndDword == nullptr) return kBadArgument;
    const UINT32 pba = Read(Handle, kPba);
    const UINT32 rx = PbaRxBytes(pba);
    if (FifoType == TOVI_FIFO_RECEIVE) return Range(0, rx, StartDword, EndDword);
    // Any type other than receive gets the transmit range, which starts where receive ends.
    return Range(rx, rx + PbaTxBytes(pba), StartDword, EndDword);
}

TOVI_STATUS _ToviVz10xReadFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value) {
    if (!_ToviIsHandleValid(Handle) || Value == nullptr) return kBadArgument;
    // The check comes before the multiplication by 4 and before any window access, so a refused
    // offset never selects a page or reaches registers outside the window.
    if (Beyond(DwordOffset, ToviVz10xGetFifoSize(Handle))) return kBadArgument;
    const UINT32 byte = 4 * DwordOffset;
    if (TypeOf(Handle) != kPagedFifoType) return ToviReadMacRegister32(Handle, kFifoWindow + byte, Value);
    return ToviReadMacRegister32(Handle, SelectPage(Handle, byte), Value);
}

TOVI_STATUS _ToviVz10xWriteFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Data) {
    if (!_ToviIsHandleValid(Handle)) return kBadArgument;
    if (Beyond(DwordOffset, ToviVz10xGetFifoSize(Handle))) return kBadArgument;
    const UINT32 byte = 4 * DwordOffset;
    if (TypeOf(Handle) != kPagedFifoType) return ToviWriteMacRegister32(Handle, kFifoWindow + byte, Data);
    // The paged window takes whole 16-byte lines: the other three dwords are read back and written with it.
    const UINT32 line = SelectPage(Handle, byte) & kLineMask;
    const UINT32 own = DwordOffset & kLineDwordMask;
    std::array<UINT32, 4> dwords{};
    for (UINT32 k = 0; k < dwords.size(); ++k) {
        if (k == own) {
            dwords[k] = Data;
        } else {
            (void)ToviReadMacRegister32(Handle, line + 4 * k, &dwords[k]);
        }
    }
    TOVI_STATUS status = TOVI_SUCCESS;
    // All four dwords go out in ascending order, and only once the neighbours have been read. The
    // status kept is that of the last write.
    for (UINT32 k = 0; k < dwords.size(); ++k) status = ToviWriteMacRegister32(Handle, line + 4 * k, dwords[k]);
    return status;
}

// ---- Yelvan: receive, transmit and switch regions through the access control (type 62) ----

UINT32 _ToviYelvanGetFifoSize(TOVI_ADAPTER_HANDLE Handle) {
    if (!_ToviIsHandleValid(Handle)) return 0;
    return YelvanSizesOf(Handle).Total();
}

TOVI_STATUS _ToviYelvanGetFifoRange(TOVI_ADAPTER_HANDLE Handle, TOVI_FIFO_TYPE FifoType, UINT32* StartDword,
                                    UINT32* EndDword) {
    if (!_ToviIsHandleValid(Handle) || StartDword == nullptr || EndDword == nullptr) return kBadArgument;
    const YelvanSizes sizes = YelvanSizesOf(Handle);
    if (FifoType == TOVI_FIFO_RECEIVE) return Range(0, sizes.rx, StartDword, EndDword);
    // The switch region runs to the end of the buffer. Types other than receive and switch fall
    // through to transmit.
    if (FifoType == TOVI_FIFO_SWITCH) return Range(sizes.rx + sizes.tx, sizes.Total(), StartDword, EndDword);
    return Range(sizes.rx, sizes.rx + sizes.tx, StartDword, EndDword);
}

TOVI_STATUS _ToviYelvanReadFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value) {
    if (!_ToviIsHandleValid(Handle) || Value == nullptr) return kBadArgument;
    const YelvanSizes sizes = YelvanSizesOf(Handle);
    if (Beyond(DwordOffset, sizes.Total())) return kBadArgument;
    // The sizes read for the range check are also used to place the byte in its region, so both
    // steps see the same layout.
    return ReadLineDword(Handle, YelvanAccess(sizes, 4 * DwordOffset), DataRegister(DwordOffset), Value);
}

TOVI_STATUS _ToviYelvanWriteFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Data) {
    if (!_ToviIsHandleValid(Handle)) return kBadArgument;
    const YelvanSizes sizes = YelvanSizesOf(Handle);
    if (Beyond(DwordOffset, sizes.Total())) return kBadArgument;
    return WriteLineDword(Handle, YelvanAccess(sizes, 4 * DwordOffset), DataRegister(DwordOffset), Data);
}

// ---- VZ123: one receive and one transmit buffer per LAN port (types 64-67) ----

UINT32 _ToviVZ123GetFifoSize(TOVI_ADAPTER_HANDLE Handle) {
    if (!_ToviIsHandleValid(Handle)) return 0;
    // Covers only the receive and transmit buffers of one port; the other ports' buffers are not
    // part of the offsets callers use.
    return Vz123RxBytes(Handle) + Vz123TxBytes(Handle);
}

// The receive bytes of every port whose function is enabled, the management receive region beginning after them.
UINT32 _ToviVZ123GetCombinedRxFifoSize(TOVI_ADAPTER_HANDLE Handle) {
    // Each port has its own enable bit: a value of 0x104 has bits 2 and 8 set, so ports 0 and 1
    // are added. The sizes come from the EEPROM because the size register gives only this port's
    // own.
    const UINT32 enables = Read(Handle, kFunctionEnables);
    UINT32 combined = 0;
    for (UINT32 port = 0; port < kVz123PortEnableBits.size(); ++port) {
        if ((enables & kVz123PortEnableBits[port]) != 0) combined += _ToviVZ123DecodeRxFifoSizeFromEeprom(Handle, port);
    }
    return combined;
}

UINT32 _ToviVZ123DecodeRxFifoSizeFromEeprom(TOVI_ADAPTER_HANDLE Handle, UINT32 Port) {
    const UINT32 word = Port < kVz123PortSizeWords.size() ? kVz123PortSizeWords[Port] : 0;
    // A word that cannot be read counts as 0.
    UINT16 value = 0;
    if (ToviReadEeprom16(Handle, word, &value) != TOVI_SUCCESS) value = 0;
    // The code is the low four bits of the word's high byte. A word of 0x0203 has code 2, which is
    // 144 KB or 147456 bytes; codes 11 to 15 give 0.
    return Vz123Decode((value >> kVz123SizeCodeShift) & kVz123SizeCodeMask, kVz123RxKb);
}

UINT32 _ToviVZ123GetRxFifoSize(TOVI_ADAPTER_HANDLE Handle) {
    return Vz123RxBytes(Handle);
}

UINT32 _ToviVZ123GetTxFifoSize(TOVI_ADAPTER_HANDLE Handle) {
    return Vz123TxBytes(Handle);
}

TOVI_STATUS _ToviVZ123GetFifoRange(TOVI_ADAPTER_HANDLE Handle, TOVI_FIFO_TYPE FifoType, UINT32* StartDword,
                                   UINT32* EndDword) {
    if (!_ToviIsHandleValid(Handle) || StartDword == nullptr || EndDword == nullptr) return kBadArgument;
    const UINT32 rx = Vz123RxBytes(Handle);
    if (FifoType == TOVI_FIFO_RECEIVE) return Range(0, rx, StartDword, EndDword);
    // This range is measured from the start of the receive memory of all ports, not from this
    // port's buffer, so it begins after the combined receive size. The selected read adds no port
    // offset for this type for the same reason.
    if (FifoType == TOVI_FIFO_RECEIVE_MANAGEABILITY) {
        *StartDword = _ToviVZ123GetCombinedRxFifoSize(Handle) / 4;
        *EndDword = kVz123RxMngEnd;
        return TOVI_SUCCESS;
    }
    *StartDword = rx / 4;
    *EndDword = rx / 4 + Vz123TxBytes(Handle) / 4;
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVZ123WriteFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Data) {
    if (!_ToviIsHandleValid(Handle)) return kBadArgument;
    const UINT32 rx = Vz123RxBytes(Handle);
    const UINT32 tx = Vz123TxBytes(Handle);
    if (Beyond(DwordOffset, rx + tx)) return kBadArgument;
    const UINT32 byte = 4 * DwordOffset;
    const kevra_hw* hw = ToviVz10xSharedCode(static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle));
    const UINT32 function = hw != nullptr ? hw->bus.func : 0;
    // The line address is the function's share of the memory plus the line in the port's own
    // buffer. With 36 KB of receive, function 1 and byte 0x24 this is 0x9000 + 0x20 = 0x9020. With
    // 20 KB of transmit, byte 0x9010 gives 0x5010 with the transmit select, 0x85010.
    const UINT32 access = byte < rx ? (rx * function + (byte & kLineMask)) & kVz123AddressMask
                                    : kTxSelect | ((tx * function + ((byte - rx) & kLineMask)) & kVz123AddressMask);
    return WriteLineDword(Handle, access, DataRegister(DwordOffset), Data);
}

TOVI_STATUS _ToviVZ123ReadSelectedFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, TOVI_FIFO_TYPE FifoType,
                                         UINT32* Value) {
    if (!_ToviIsHandleValid(Handle) || Value == nullptr) return kBadArgument;
    const UINT32 rx = Vz123RxBytes(Handle);
    const UINT32 tx = Vz123TxBytes(Handle);
    if (Beyond(DwordOffset, rx + tx)) return kBadArgument;
    const UINT32 byte = 4 * DwordOffset;
    const UINT32 port = _ToviVz10xGetLanPort(Handle);
    UINT32 address = 0;
    UINT32 select = 0;
    if (FifoType == TOVI_FIFO_RECEIVE) {
        address = rx * port + (byte & kLineMask);
    } else if (FifoType == TOVI_FIFO_RECEIVE_MANAGEABILITY) {
        // No port offset is added: management offsets already count from the start of the shared
        // receive memory.
        address = byte & kLineMask;
    } else {
        // The offset still counts from the start of the port's receive buffer, so the receive size
        // is taken off first. _ToviVZ123ReadFifo32 asks for transmit only when the byte is at or
        // past that size.
        address = tx * port + ((byte - rx) & kLineMask);
        // The FIFO type's own numeric value becomes the select field, so this line depends on how
        // the enum is numbered.
        select = static_cast<UINT32>(FifoType) << kSelectShift;
    }
    return ReadLineDword(Handle, select | (address & kVz123AddressMask), DataRegister(DwordOffset), Value);
}

TOVI_STATUS _ToviVZ123ReadFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value) {
    if (!_ToviIsHandleValid(Handle) || Value == nullptr) return kBadArgument;
    if (Beyond(DwordOffset, _ToviVZ123GetFifoSize(Handle))) return kBadArgument;
    // The plain read derives the type from the offset and leaves the addressing to the selected
    // read. With 36 KB of receive, dwords up to 9215 are receive and 9216 is the first transmit
    // dword.
    const bool transmit = 4 * DwordOffset >= Vz123RxBytes(Handle);
    return _ToviVZ123ReadSelectedFifo32(Handle, DwordOffset, transmit ? TOVI_FIFO_TRANSMIT : TOVI_FIFO_RECEIVE, Value);
}

// ---- vz126: RX, RX_MNG, TX and TX_MNG end to end (types 68 and 69) ----

UINT32 _ToviVz126GetRxFifoSize(TOVI_ADAPTER_HANDLE Handle) {
    return Vz126RegionsOf(Handle).bytes[0];
}

UINT32 _ToviVz126GetMngRxFifoSize(TOVI_ADAPTER_HANDLE Handle) {
    return Vz126RegionsOf(Handle).bytes[1];
}

UINT32 _ToviVz126GetTxFifoSize(TOVI_ADAPTER_HANDLE Handle) {
    return Vz126RegionsOf(Handle).bytes[2];
}

UINT32 _ToviVz126GetMngTxFifoSize(TOVI_ADAPTER_HANDLE Handle) {
    return Vz126RegionsOf(Handle).bytes[3];
}

UINT32 _ToviVz126GetFifoSize(TOVI_ADAPTER_HANDLE Handle) {
    if (!_ToviIsHandleValid(Handle)) return 0;
    return Vz126RegionsOf(Handle).Total();
}

TOVI_STATUS _ToviVz126GetFifoRange(TOVI_ADAPTER_HANDLE Handle, TOVI_FIFO_TYPE FifoType, UINT32* StartDword,
                                   UINT32* EndDword) {
    if (!_ToviIsHandleValid(Handle) || StartDword == nullptr || EndDword == nullptr) return kBadArgument;
    const Vz126Regions regions = Vz126RegionsOf(Handle);
    const int region = Vz126RegionOf(FifoType);
    // A type without a region gets an empty range at the end of the buffer and still succeeds, so
    // a loop from start to end does nothing.
    if (region < 0) return Range(regions.Total(), regions.Total(), StartDword, EndDword);
    UINT32 start = 0;
    // The start is the sum of the regions before it: TX begins after RX and RX_MNG, and RX begins
    // at 0.
    for (int before = 0; before < region; ++before) start += regions.bytes[before];
    return Range(start, start + regions.bytes[region], StartDword, EndDword);
}

TOVI_STATUS _ToviVz126FifoAccess32(TOVI_ADAPTER_HANDLE Handle, BOOLEAN IsItFifoWrite, UINT32 DwordOffset,
                                   UINT32* Value) {
    if (!_ToviIsHandleValid(Handle) || Value == nullptr) return kBadArgument;
    // Past the last region nothing is accessed.
    if (Beyond(DwordOffset, Vz126RegionsOf(Handle).Total())) return kBadArgument;
    const UINT32 byte = 4 * DwordOffset;
    const UINT32 address = byte & kVz126AddressMask;
    const UINT32 data = kFifoData + (byte & kVz126DataMask);
    if (IsItFifoWrite) {
        (void)WriteLineDword(Handle, address, data, *Value);
    } else {
        (void)ReadLineDword(Handle, address, data, Value);
    }
    // Success here means that the arguments were accepted; the statuses of the register accesses
    // are not passed on.
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviVz126ReadFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32* Value) {
    return _ToviVz126FifoAccess32(Handle, FALSE, DwordOffset, Value);
}

TOVI_STATUS _ToviVz126WriteFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, UINT32 Data) {
    // The address is that of the local parameter, which a write only reads from; the caller's data
    // is not changed.
    return _ToviVz126FifoAccess32(Handle, TRUE, DwordOffset, &Data);
}

// The type is left unnamed because the offset alone determines the region in this layout. The
// result is the same as that of _ToviVz126ReadFifo32 for the same offset.
TOVI_STATUS _ToviVz126ReadSelectedFifo32(TOVI_ADAPTER_HANDLE Handle, UINT32 DwordOffset, TOVI_FIFO_TYPE,
                                         UINT32* Value) {
    if (!_ToviIsHandleValid(Handle) || Value == nullptr) return kBadArgument;
    if (Beyond(DwordOffset, Vz126RegionsOf(Handle).Total())) return kBadArgument;
    (void)ReadLineDword(Handle, (4 * DwordOffset) & kVz126AddressMask, DataRegister(DwordOffset), Value);
    return TOVI_SUCCESS;
}

// ---- descriptor caches (types above 59) ----

UINT32 _ToviVz10xGetDescriptorCacheSize(TOVI_ADAPTER_HANDLE Handle) {
    if (!_ToviIsHandleValid(Handle)) return 0;
    const TOVI_MAC_TYPE type = TypeOf(Handle);
    const UINT32 tx = ToviGetTxQueueCount(Handle);
    const UINT32 rx = ToviGetRxQueueCount(Handle);
    // Types 60 and 62 give transmit and receive queues equal shares, while from 64 up a transmit
    // queue takes 384 bytes and a receive queue 256. Two of each on type 64 make 768 + 512 = 1280
    // bytes, or 320 dwords. Other types report 0, so every cache read on them is refused.
    if (type == 60) return 1024 * (tx + rx);
    if (type == 62) return 512 * (tx + rx);
    if (type >= 64) return 384 * tx + 256 * rx;
    return 0;
}

TOVI_STATUS _ToviVz10xGetDescriptorCacheRange(TOVI_ADAPTER_HANDLE Handle,
                                              TOVI_DESCRIPTOR_CACHE_TYPE DescriptorCacheType, UINT32* StartDword,
                                              UINT32* EndDword) {
    if (!_ToviIsHandleValid(Handle) || StartDword == nullptr || EndDword == nullptr) return kBadArgument;
    const UINT32 rxEnd = CacheRxEndBytes(Handle);
    if (DescriptorCacheType == TOVI_DESCRIPTOR_CACHE_RECEIVE) return Range(0, rxEnd, StartDword, EndDword);
    if (DescriptorCacheType == TOVI_DESCRIPTOR_CACHE_TRANSMIT) {
        // Transmit takes everything from the end of the receive queues to the end of the cache.
        // For a cache type that is neither receive nor transmit, the results are left untouched
        // and an error code is returned.
        return Range(rxEnd, _ToviVz10xGetDescriptorCacheSize(Handle), StartDword, EndDword);
    }
    return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
}

TOVI_STATUS _ToviVz10xReadDescriptorCache32(TOVI_ADAPTER_HANDLE Handle, UINT32 Index, UINT32* Value) {
    if (!_ToviIsHandleValid(Handle) || Value == nullptr) return kBadArgument;
    if (Beyond(Index, _ToviVz10xGetDescriptorCacheSize(Handle))) return kBadArgument;
    // Converted to dwords to match Index. Receive and transmit have separate windows that both
    // start at 0, so a transmit index is reduced by this amount: with 512 receive bytes the
    // boundary is 128, and index 130 reads transmit dword 2.
    const UINT32 rxEnd = CacheRxEndBytes(Handle) / 4;
    if (Index < rxEnd) return ReadCacheDword(Handle, Index, kRxCachePage, kRxCacheWindow, Value);
    return ReadCacheDword(Handle, Index - rxEnd, kTxCachePage, kTxCacheWindow, Value);
}
