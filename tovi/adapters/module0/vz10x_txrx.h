// Module 0's data path: descriptor rings, queues, transmit and receive, offload fields and receive filters.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <span>

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/devicegen_i_pool.h"

// ---- queue control records ------------------------------------------------------------------------------------
// One per queue, in the interface record's arrays. Callers outside the module get byte copies, so the field order
// and the 72 bytes are fixed.
typedef struct _KEVRA_TX_CONTROL_STRUCT {
    TOVI_PHYSICAL_ADDRESS TxDescPhysical;
    TOVI_GENERIC_DESCRIPTOR* TxDescVirtual;  // null: the queue has no ring
    UINT32 TxDescCount;                      // a multiple of 8
    UINT32 TxOldestUsedDesc;
    UINT32 TxNextAvailDesc;  // the module's copy of the tail register
    UINT32 TxNumDescAvail;
    UINT32 HeadOffset;
    UINT32 TailOffset;
    TOVI_PHYSICAL_ADDRESS TxHeadPhysical;
    UINT32* TxHeadVirtual;  // null: no head write-back word
    TOVI_DESCRIPTOR_TYPE DescriptorType;
    UINT32* BufferIndex;  // per descriptor: its pool buffer, or TOVI_NO_TRANSMIT_BUFFER
} KEVRA_TX_CONTROL_STRUCT;

typedef struct _KEVRA_RX_CONTROL_STRUCT {
    TOVI_PHYSICAL_ADDRESS RxDescPhysical;
    TOVI_GENERIC_DESCRIPTOR* RxDescVirtual;  // null: the queue has no ring
    TOVI_GENERIC_DESCRIPTOR* RxDescStored;   // per descriptor: its image when last re-armed
    UINT32 RxDescCount;                      // a multiple of 8
    UINT32 RxDescTailIndex;                  // the next descriptor the hardware should complete
    UINT32 RxDescDoneCount;
    UINT64* RxBuffersPhysical;
    UINT8** RxBuffersVirtual;
    UINT32 RxNumBuffers;
    UINT32 HeadOffset;
    UINT32 TailOffset;
    TOVI_DESCRIPTOR_TYPE DescriptorType;
} KEVRA_RX_CONTROL_STRUCT;

inline constexpr UINT32 VZ10X_CONTROL_STRUCTURE_BYTES = 72;
static_assert(sizeof(_KEVRA_TX_CONTROL_STRUCT) == VZ10X_CONTROL_STRUCTURE_BYTES);
static_assert(sizeof(_KEVRA_RX_CONTROL_STRUCT) == VZ10X_CONTROL_STRUCTURE_BYTES);
static_assert(offsetof(_KEVRA_TX_CONTROL_STRUCT, BufferIndex) == 64);
static_assert(offsetof(_KEVRA_RX_CONTROL_STRUCT, DescriptorType) == 68);

// ---- per-queue registers ----------------------------------------------------------------------------------------
enum class Vz10xQueueRegister : UINT32 {
    BaseLow = 0x00,
    BaseHigh = 0x04,
    Length = 0x08,
    Srrctl = 0x0C,  // receive only
    Head = 0x10,
    Tail = 0x18,
    Control = 0x28,            // bit 25: queue enable
    HeadWritebackLow = 0x38,   // TDWBAL, transmit only
    HeadWritebackHigh = 0x3C,  // TDWBAH, transmit only
};

inline constexpr UINT32 VZ10X_QUEUE_ENABLE = 1u << 25;

constexpr UINT32 Vz10xQueueRegisterOffset(TOVI_MAC_TYPE Type, bool Transmit, UINT32 Queue,
                                          Vz10xQueueRegister Register) {
    if (Transmit && Type == 1) {
        if (Register == Vz10xQueueRegister::Head) return 0x0430;
        if (Register == Vz10xQueueRegister::Tail) return 0x0438;
    }
    const UINT32 block =
        Queue <= 3 ? (Transmit ? 0x3800 : 0x2800) + 0x100 * Queue : (Transmit ? 0xE000 : 0xC000) + 0x40 * Queue;
    return block + static_cast<UINT32>(Register);
}

// ---- descriptors ------------------------------------------------------------------------------------------------
// Access types of _ToviFetchGenericDescriptor and _ToviReturnGenericDescriptor.
inline constexpr UINT32 VZ10X_DESC_ALL_QUADWORDS = 0;
inline constexpr UINT32 VZ10X_DESC_ALL_DWORDS = 1;
inline constexpr UINT32 VZ10X_DESC_LOWPART_AS_QUADWORD_HIGHPART_AS_DWORDS = 2;

enum class Vz10xDescriptorGeneration { Legacy, Extended, Advanced };

// What a queue's DescriptorType means on an adapter type.
constexpr Vz10xDescriptorGeneration Vz10xGenerationOf(TOVI_MAC_TYPE Type, TOVI_DESCRIPTOR_TYPE DescriptorType) {
    if (Type < 20 || DescriptorType != TOVI_DESCRIPTOR_ADVANCED) return Vz10xDescriptorGeneration::Legacy;
    return Type < 60 ? Vz10xDescriptorGeneration::Extended : Vz10xDescriptorGeneration::Advanced;
}

// Every bit is named (reserved ones too) so that a value-initialised descriptor is all zero. d0..d3 are the
// little-endian dwords at bytes 0, 4, 8 and 12.
struct Vz10xLegacyTxDescriptor {
    UINT64 BufferAddress;
    UINT32 Length : 16;
    UINT32 ChecksumOffset : 8;
    UINT32 EndOfPacket : 1;
    UINT32 InsertFcs : 1;
    UINT32 Reserved26 : 1;
    UINT32 ReportStatus : 1;
    UINT32 Reserved28 : 2;
    UINT32 InsertVlan : 1;
    UINT32 Reserved31 : 1;
    UINT32 Status : 4;  // bit 0: done
    UINT32 StatusHigh : 4;
    UINT32 ChecksumStart : 8;
    UINT32 VlanTag : 16;
};

// Kind 1.
struct Vz10xExtendedTxDataDescriptor {
    UINT64 BufferAddress;
    UINT32 Length : 20;
    UINT32 Kind : 4;
    UINT32 EndOfPacket : 1;
    UINT32 InsertFcs : 1;
    UINT32 Segmentation : 1;
    UINT32 ReportStatus : 1;
    UINT32 LinkSecurity : 1;
    UINT32 Extended : 1;
    UINT32 Reserved30 : 2;
    UINT32 Status : 4;  // bit 0: done
    UINT32 TimestampRequest : 1;
    UINT32 StatusHigh : 3;
    UINT32 InsertIpChecksum : 1;
    UINT32 InsertL4Checksum : 1;
    UINT32 Reserved10 : 6;
    UINT32 Reserved16 : 16;
};

// Kind 0.
struct Vz10xExtendedTxContextDescriptor {
    UINT32 Ipcss : 8;
    UINT32 Ipcso : 8;
    UINT32 Ipcse : 16;
    UINT32 Tucss : 8;
    UINT32 Tucso : 8;
    UINT32 Tucse : 16;
    UINT32 PayloadLength : 20;
    UINT32 Kind : 4;
    UINT32 Tcp : 1;
    UINT32 Ipv4 : 1;
    UINT32 Segmentation : 1;
    UINT32 Reserved27 : 2;
    UINT32 Extended : 1;
    UINT32 Snap : 1;
    UINT32 Reserved31 : 1;
    UINT32 Status : 8;
    UINT32 HdrLength : 8;
    UINT32 Mss : 16;
};

// Kind 3.
struct Vz10xAdvancedTxDataDescriptor {
    UINT64 BufferAddress;
    UINT32 Length : 16;
    UINT32 Reserved16 : 2;
    UINT32 LinkSecurity : 1;
    UINT32 TimestampRequest : 1;
    UINT32 Kind : 4;
    UINT32 EndOfPacket : 1;
    UINT32 InsertFcs : 1;
    UINT32 Reserved26 : 1;
    UINT32 ReportStatus : 1;
    UINT32 Reserved28 : 1;
    UINT32 Extended : 1;
    UINT32 Reserved30 : 1;
    UINT32 Segmentation : 1;
    UINT32 Status : 4;  // bit 0: done
    UINT32 Reserved4 : 3;
    UINT32 CmTag : 1;
    UINT32 InsertIpChecksum : 1;
    UINT32 InsertL4Checksum : 1;
    UINT32 Ipsec : 1;
    UINT32 Reserved11 : 3;
    UINT32 PayloadLength : 18;
};

// Kind 2.
struct Vz10xAdvancedTxContextDescriptor {
    UINT32 IpHeaderLength : 9;
    UINT32 MacHeaderLength : 7;
    UINT32 VlanTag : 16;
    UINT32 IpsecSaIndex : 8;
    UINT32 Reserved8 : 24;
    UINT32 EspTrailerLength : 9;
    UINT32 Snap : 1;
    UINT32 Ipv4 : 1;
    UINT32 L4Type : 2;  // 1 TCP, 2 SCTP
    UINT32 IpsecEsp : 1;
    UINT32 IpsecEncryption : 1;
    UINT32 Reserved15 : 5;
    UINT32 Kind : 4;
    UINT32 Reserved24 : 5;
    UINT32 Extended : 1;
    UINT32 Reserved30 : 2;
    UINT32 Reserved0 : 8;
    UINT32 L4HeaderLength : 8;
    UINT32 Mss : 16;
};

// A receive descriptor as the module arms it; the header address is used by the advanced generation only.
struct Vz10xRxReadDescriptor {
    UINT64 BufferAddress;
    UINT64 HeaderAddress;
};

// A legacy receive descriptor as the hardware writes it back.
struct Vz10xLegacyRxDescriptor {
    UINT64 BufferAddress;
    UINT32 Length : 16;
    UINT32 Checksum : 16;
    UINT32 Done : 1;
    UINT32 EndOfPacket : 1;
    UINT32 Status2 : 1;
    UINT32 Vlan : 1;
    UINT32 Status4 : 4;
    UINT32 Errors : 8;
    UINT32 VlanTag : 16;
};

// An extended or advanced receive descriptor as the hardware writes it back.
struct Vz10xWritebackRxDescriptor {
    UINT32 RssType : 4;     // types 64 and above
    UINT32 PacketType : 3;  // type 62
    UINT32 Reserved7 : 5;
    UINT32 Ipsec : 2;  // type 62
    UINT32 Reserved14 : 1;
    UINT32 PacketTypeValid : 1;  // type 62
    UINT32 Reserved16 : 8;
    UINT32 LinkSecurity : 1;  // types 52 to 55
    UINT32 Reserved25 : 4;
    UINT32 LinkSecurityError : 2;  // types 52 to 55
    UINT32 Reserved31 : 1;
    UINT32 RssHash;
    UINT32 Done : 1;
    UINT32 EndOfPacket : 1;
    UINT32 Status2 : 15;
    UINT32 SecurityProcessed : 1;  // type 62
    UINT32 Status18 : 6;
    UINT32 Errors : 8;  // bits 3-4 are the security error on type 62
    UINT32 Length : 16;
    UINT32 VlanTag : 16;
};

static_assert(sizeof(Vz10xLegacyTxDescriptor) == sizeof(TOVI_GENERIC_DESCRIPTOR));
static_assert(sizeof(Vz10xExtendedTxDataDescriptor) == sizeof(TOVI_GENERIC_DESCRIPTOR));
static_assert(sizeof(Vz10xExtendedTxContextDescriptor) == sizeof(TOVI_GENERIC_DESCRIPTOR));
static_assert(sizeof(Vz10xAdvancedTxDataDescriptor) == sizeof(TOVI_GENERIC_DESCRIPTOR));
static_assert(sizeof(Vz10xAdvancedTxContextDescriptor) == sizeof(TOVI_GENERIC_DESCRIPTOR));
static_assert(sizeof(Vz10xRxReadDescriptor) == sizeof(TOVI_GENERIC_DESCRIPTOR));
static_assert(sizeof(Vz10xLegacyRxDescriptor) == sizeof(TOVI_GENERIC_DESCRIPTOR));
static_assert(sizeof(Vz10xWritebackRxDescriptor) == sizeof(TOVI_GENERIC_DESCRIPTOR));

// The four dwords of a layout, as the hardware sees them.
template <typename Layout>
constexpr std::array<UINT32, 4> Vz10xDwords(const Layout& Descriptor) {
    return std::bit_cast<std::array<UINT32, 4>>(Descriptor);
}
template <typename Layout>
constexpr Layout Vz10xLayout(const std::array<UINT32, 4>& Dwords) {
    return std::bit_cast<Layout>(Dwords);
}
template <typename Layout>
TOVI_GENERIC_DESCRIPTOR Vz10xToGeneric(const Layout& Descriptor) {
    return std::bit_cast<TOVI_GENERIC_DESCRIPTOR>(Descriptor);
}
template <typename Layout>
Layout Vz10xFromGeneric(const TOVI_GENERIC_DESCRIPTOR& Descriptor) {
    return std::bit_cast<Layout>(Descriptor);
}

// Transmit descriptor kinds, told apart by d2 & 0x20F00000.
enum class Vz10xTxDescriptorKind { Legacy, ExtendedContext, ExtendedData, AdvancedContext, AdvancedData };
inline constexpr UINT32 VZ10X_TX_KIND_MASK = 0x20F00000;

constexpr Vz10xTxDescriptorKind Vz10xTxKindOf(UINT32 D2) {
    switch (D2 & VZ10X_TX_KIND_MASK) {
        case 0x20000000:
            return Vz10xTxDescriptorKind::ExtendedContext;
        case 0x20100000:
            return Vz10xTxDescriptorKind::ExtendedData;
        case 0x20200000:
            return Vz10xTxDescriptorKind::AdvancedContext;
        case 0x20300000:
            return Vz10xTxDescriptorKind::AdvancedData;
        default:
            return Vz10xTxDescriptorKind::Legacy;
    }
}
inline Vz10xTxDescriptorKind Vz10xTxKindOf(const TOVI_GENERIC_DESCRIPTOR& Descriptor) {
    return Vz10xTxKindOf(Descriptor.HighPart.LowDword);
}

// The receive status word of a written-back descriptor, before the security and RSS checks add theirs: set to 1 at
// end of packet, with the error bits in bits 1-7 (error bit 3 has no flag); legacy also ORs a VLAN packet's tag into
// bits 16-31 whatever end of packet says; types 20 to 59 clear the word of an unfinished packet.
void Vz10xFillReceiveStatusWord(TOVI_MAC_TYPE Type, TOVI_DESCRIPTOR_TYPE DescriptorType,
                                const TOVI_GENERIC_DESCRIPTOR& Descriptor, UINT32* StatusWord);

// ---- shared by the data path ----------------------------------------------------------------------------------
// The queue records of an adapter; empty while the array is absent.
std::span<_KEVRA_TX_CONTROL_STRUCT> Vz10xTxQueues(TOVI_ADAPTER_HANDLE Handle);
std::span<_KEVRA_RX_CONTROL_STRUCT> Vz10xRxQueues(TOVI_ADAPTER_HANDLE Handle);
// The size of every receive buffer and transmit pool buffer: min(largest DMA block, 16384).
UINT32 Vz10xDataBufferSize();

// ---- receive buffer sizes ----------------------------------------------------------------------------------------
inline constexpr UINT32 VZ10X_LARGEST_RX_BUFFER = 16384;

// RCTL with bits 26 and 5 set and, on types below 60 or for buffers below 4 KB, the buffer-size bits of RxSize.
constexpr UINT32 Vz10xRctlForBufferSize(TOVI_MAC_TYPE Type, UINT32 Rctl, UINT32 RxSize) {
    constexpr UINT32 kStripCrc = 1u << 26;
    constexpr UINT32 kLongPackets = 1u << 5;
    constexpr UINT32 kSizeExtension = 1u << 25;
    struct SizeBits {
        UINT32 size;
        UINT32 bits;
    };
    constexpr std::array<SizeBits, 6> kSizes = {{
        {2048, 0x00000000},
        {512, 0x00020000},
        {1024, 0x00010000},
        {4096, 0x02030000},
        {8192, 0x02020000},
        {16384, 0x02010000},
    }};
    constexpr UINT32 kOtherSize = 0x00030000;
    Rctl |= kStripCrc | kLongPackets;
    if (Type >= 60 && RxSize >= 4096) return Rctl;
    Rctl &= ~kSizeExtension;
    UINT32 bits = kOtherSize;
    for (const SizeBits& entry : kSizes) {
        if (entry.size == RxSize) bits = entry.bits;
    }
    return Rctl | bits;
}

// SRRCTL of a queue on types 60 and above: the packet-buffer size in KB above 2 KB, bits 8-13 and 25-26 cleared, the
// descriptor type from bit 25 and bit 31.
constexpr UINT32 Vz10xSrrctlForBufferSize(UINT32 Srrctl, UINT32 RxSize, TOVI_DESCRIPTOR_TYPE DescriptorType) {
    constexpr UINT32 kCleared = 0x00003F00 | 0x06000000;
    constexpr UINT32 kDropEnable = 1u << 31;
    if (RxSize > 2048) Srrctl |= RxSize / 1024;
    Srrctl &= ~kCleared;
    return Srrctl | static_cast<UINT32>(DescriptorType) << 25 | kDropEnable;
}

// ---- descriptor types ----------------------------------------------------------------------------------------
TOVI_DESCRIPTOR_TYPE _ToviVz10xGetRxDescriptorType(TOVI_ADAPTER_HANDLE Handle);
TOVI_DESCRIPTOR_TYPE _ToviVz10xGetTxDescriptorType(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xSetRxDescriptorType(TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_TYPE Type);
TOVI_STATUS _ToviVz10xSetTxDescriptorType(TOVI_ADAPTER_HANDLE Handle, TOVI_DESCRIPTOR_TYPE Type);

// ---- rings --------------------------------------------------------------------------------------------------------
// Amounts 0 and 0xFFFFFFFF take the defaults. A ring larger than the largest DMA block is refused with
// 0xC86A2013 before anything is allocated.
TOVI_STATUS ToviVz10xAllocateTransmitResources(TOVI_ADAPTER_HANDLE Handle, UINT32 AllocationAmount, void* CustomData);
TOVI_STATUS _ToviVz10xAllocateTransmitResourcesPerQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                                        void* CustomData, _KEVRA_TX_CONTROL_STRUCT* TxControl);
TOVI_STATUS _ToviVz10xFreeTransmitResourcesPerQueue(TOVI_ADAPTER_HANDLE Handle, _KEVRA_TX_CONTROL_STRUCT* TxControl);
TOVI_STATUS ToviVz10xFreeTransmitResources(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS ToviVz10xAllocateReceiveResources(TOVI_ADAPTER_HANDLE Handle, UINT32 AllocationAmount, void* CustomData);
TOVI_STATUS _ToviVz10xAllocateReceiveResourcesPerQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 AllocationAmount,
                                                       void* CustomData, UINT32 Queue);
TOVI_STATUS _ToviVz10xFreeReceiveResourcesPerQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue);
TOVI_STATUS ToviVz10xFreeReceiveResources(TOVI_ADAPTER_HANDLE Handle);
// Set-up of a queue without a ring does nothing.
void _ToviVz10xSetupTransmitStructuresPerQueue(TOVI_ADAPTER_HANDLE Adapter, _KEVRA_TX_CONTROL_STRUCT* TxControl,
                                               UINT32 Queue);
void _ToviVz10xSetupTransmitStructures(TOVI_ADAPTER_HANDLE Adapter);
void _ToviVz10xSetupReceiveStructuresPerQueue(TOVI_ADAPTER_HANDLE Adapter, _KEVRA_RX_CONTROL_STRUCT* RxControl,
                                              UINT32 Queue);
void _ToviVz10xSetupReceiveStructures(TOVI_ADAPTER_HANDLE Adapter);
// The ring registers of a receive queue, by family: types below 20, 20 to 59, 60 to 63, 64 and above.
void _ToviVz10xSetupReceiveRegistersPerQueue(TOVI_ADAPTER_HANDLE Adapter, _KEVRA_RX_CONTROL_STRUCT* RxControl,
                                             UINT32 Queue);
void _ToviVz111SetupReceiveRegistersPerQueue(TOVI_ADAPTER_HANDLE Adapter, _KEVRA_RX_CONTROL_STRUCT* RxControl,
                                             UINT32 Queue);
void _ToviVz121SetupReceiveRegistersPerQueue(TOVI_ADAPTER_HANDLE Adapter, _KEVRA_RX_CONTROL_STRUCT* RxControl,
                                             UINT32 Queue);
void _ToviVz123SetupReceiveRegistersPerQueue(TOVI_ADAPTER_HANDLE Adapter, _KEVRA_RX_CONTROL_STRUCT* RxControl,
                                             UINT32 Queue);
TOVI_STATUS _ToviVz10xSetupRxDefaultsOnQueue(TOVI_ADAPTER_HANDLE Adapter, UINT32 Queue);
TOVI_STATUS _ToviVz10xSetupRxDefaults(TOVI_ADAPTER_HANDLE Adapter);
TOVI_STATUS _ToviVz10xSetupTxDefaults(TOVI_ADAPTER_HANDLE Adapter);
TOVI_STATUS _ToviVz10xSetupTxRxResources(TOVI_ADAPTER_HANDLE Adapter);
TOVI_STATUS _ToviVz10xResetAllTransmitBuffers(TOVI_ADAPTER_HANDLE Handle);

// ---- queues, units and control records ------------------------------------------------------------------------
// Without a TxControl/RxControl array the record copies, the allocation amounts and the pointer answer
// 0xC86A2014; a queue not below the count answers 1.
UINT32 _ToviVz10xGetTxQueueCount(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviVz10xGetRxQueueCount(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviVz10xGetCurrentTxQueue(TOVI_ADAPTER_HANDLE Handle);
UINT32 _ToviVz10xGetCurrentRxQueue(TOVI_ADAPTER_HANDLE Handle);
// 1 on an adapter of one transmit queue, though the queue is selected and enabled.
TOVI_STATUS _ToviVz10xSetCurrentTxQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber);
TOVI_STATUS _ToviVz10xSetCurrentRxQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber);
BOOLEAN _ToviVz10xIsQueueEnabled(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, BOOLEAN Transmit);
TOVI_STATUS _ToviVz10xDisableRxQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue);
TOVI_STATUS ToviVz10xSetTransmitUnit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS ToviVz10xSetReceiveUnit(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviVz10xSetResourceCalculationMethod(TOVI_ADAPTER_HANDLE Handle, TOVI_RESOURCE_METHOD Method,
                                                   BOOLEAN Transmit);
UINT32 _ToviVz10xGetSupportedResourceMethods(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
TOVI_STATUS _ToviVz10xGetTxResourceAllocationAmount(TOVI_ADAPTER_HANDLE Handle, UINT32* Count);
TOVI_STATUS _ToviVz10xGetRxResourceAllocationAmount(TOVI_ADAPTER_HANDLE Handle, UINT32* Count);
// The 72 bytes of a record, pointers included.
TOVI_STATUS ToviVz10xGetTxControlStructure(TOVI_ADAPTER_HANDLE Handle, void* TxControl);
TOVI_STATUS _ToviVz10xGetTxControlStructureForQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, void* TxControl);
TOVI_STATUS ToviVz10xGetRxControlStructure(TOVI_ADAPTER_HANDLE Handle, void* RxControl);
TOVI_STATUS _ToviVz10xGetRxControlStructureForQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 QueueNumber, void* RxControl);
TOVI_STATUS ToviVz10xGetTxControlPointer(TOVI_ADAPTER_HANDLE Handle, _KEVRA_TX_CONTROL_STRUCT** TxControl);

// ---- transmit and receive, offloads, receive filters --------------------------------------------------------------
TOVI_STATUS ToviVz10xUpdateTxRxStatistics(TOVI_ADAPTER_HANDLE Handle, BOOLEAN TxStats, BOOLEAN RxStats);
void* _ToviVz10xGetCurrentRxHwBuffer(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue);
void* _ToviVz10xGetCurrentTxHwBuffer(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue);
UINT32 _ToviVz10xGetHwStatFailures(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xGetReceiveResourceCountOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* ResourceCount);
TOVI_STATUS _ToviVz10xGetTransmitDescriptorCountOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                        UINT32* ResourceCount);
TOVI_STATUS _ToviVz10xGiveCurrentRxResourceBackToHw(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue);
TOVI_STATUS _ToviVz10xLoadPackets(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                                  UINT32 PacketSize, UINT32* PacketCount);
TOVI_STATUS _ToviVz10xReceiveDataAndDescriptorOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                      UINT32* DataLength, UINT32* ReceiveFlags, void* RxDescriptor);
TOVI_STATUS _ToviVz10xReceiveDataOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32* DataLength,
                                         UINT32* ReceiveFlags);
TOVI_STATUS _ToviVz10xTransmitDataAndDescOnQueueAndConfirm(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                           UINT32 DataLength, UINT32 Timeout, UINT32* TransmitFlags,
                                                           void* TxDescriptor);
TOVI_STATUS _ToviVz10xTransmitDataAndDescriptorOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                       UINT32 DataLength, UINT32* TransmitFlags, void* TxDescriptor);
TOVI_STATUS _ToviVz10xTransmitDataOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength,
                                          UINT32* TransmitFlags);
TOVI_STATUS _ToviVz10xTransmitDataOnQueueAndConfirm(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                    UINT32 DataLength, UINT32 Timeout, UINT32* TransmitFlags);
TOVI_STATUS _ToviVz10xTransmitDescriptorOnQueue(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* TxDescriptor);
TOVI_STATUS _ToviVz10xTransmitPackets(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 BufferSize,
                                      UINT32 PacketSize, UINT32* PacketCount);
TOVI_STATUS _ToviVz10xSetOffloadMode(TOVI_ADAPTER_HANDLE Handle, TOVI_OFFLOAD_CAPABILITIES EnableOffloadMode);
TOVI_STATUS _ToviVz10xGetNoOfKqselPoolsSupported(TOVI_ADAPTER_HANDLE Handle, UINT32* Pools, UINT32* QueuesPerPool,
                                                 BOOLEAN* ContiguousQueuesInPool);
TOVI_STATUS _ToviVz10xGetRarEntry(TOVI_ADAPTER_HANDLE Handle, UINT32 RarEntryOffset, UINT8* MacAddress, UINT64* Vind,
                                  BOOLEAN* Av);
BOOLEAN _ToviVz10xIsVlanIdEnabled(TOVI_ADAPTER_HANDLE Handle, UINT32 VlanId);
TOVI_STATUS _ToviVz10xSetHwDceArbiterConfiguration(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable,
                                                   UINT32* NumberOfUserPriorities);
TOVI_STATUS _ToviVz10xSetHwMacAddressPacketClassification(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviVz10xSetPromiscuousMode(TOVI_ADAPTER_HANDLE Handle, TOVI_PROMISCUOUS_MODE Mode);
TOVI_STATUS _ToviVz10xSetRarEntry(TOVI_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 RarEntry);
TOVI_STATUS _ToviVz10xSetStoreBadPacket(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviVz10xSetupVlanFiltering(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);

// ---- transmit and receive: the parts not in a slot ----------------------------------------------------------------
// A queue's operations answer 0xC86A2014 without the record array or its ring and 1 for a queue not below the
// count; a head or tail register (or head write-back word) out of the ring gives 0xC86A2019, a count of 0.
TOVI_STATUS _ToviVz10xConfirmTransmit(TOVI_ADAPTER_HANDLE Handle, _KEVRA_TX_CONTROL_STRUCT* TxControl, UINT32 Timeout,
                                      UINT32 Queue);
void _ToviVz10xGiveRxDescToHardware(TOVI_ADAPTER_HANDLE Adapter, UINT32 Queue, UINT32 Index);
TOVI_STATUS ToviVz10xGetTransmitResourceCount(TOVI_ADAPTER_HANDLE Handle, UINT32* ResourceCount);
TOVI_STATUS ToviVz10xGetReceiveResourceCount(TOVI_ADAPTER_HANDLE Handle, UINT32* ResourceCount);

// ---- offload fields and modes ---------------------------------------------------------------------------------
// Descriptors are 16-byte images the caller posts afterwards; ContextUsed tells whether the context descriptor must
// be posted before the data descriptor.
TOVI_STATUS _ToviVz10xSetupHwOffloadInDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, TOVI_GENERIC_DESCRIPTOR* DataDesc,
                                           TOVI_GENERIC_DESCRIPTOR* ContextDesc, BOOLEAN* ContextUsed);
TOVI_STATUS _ToviVz10xSetupTxOffloadInDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, TOVI_GENERIC_DESCRIPTOR* DataDesc,
                                           TOVI_GENERIC_DESCRIPTOR* ContextDesc, BOOLEAN* ContextUsed);
TOVI_STATUS _ToviVz10xSetupExtDescTxOffload(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, TOVI_GENERIC_DESCRIPTOR* DataDesc,
                                            TOVI_GENERIC_DESCRIPTOR* ContextDesc);
TOVI_STATUS _ToviVz10xSetupAdvDescTxOffload(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, TOVI_GENERIC_DESCRIPTOR* DataDesc,
                                            TOVI_GENERIC_DESCRIPTOR* ContextDesc, BOOLEAN* ContextUsed);
TOVI_STATUS _ToviVz10xSetupTimeSyncInDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, TOVI_GENERIC_DESCRIPTOR* DataDesc);
TOVI_STATUS _ToviVz10xSetupIpSecInDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, TOVI_GENERIC_DESCRIPTOR* DataDesc,
                                       TOVI_GENERIC_DESCRIPTOR* ContextDesc);
TOVI_STATUS _ToviVz10xSetupMacSecInDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, TOVI_GENERIC_DESCRIPTOR* DataDesc);
TOVI_STATUS _ToviVz10xSetupCmTagOffloadInDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue,
                                              TOVI_GENERIC_DESCRIPTOR* DataDesc, TOVI_GENERIC_DESCRIPTOR* ContextDesc);
// Each ORs its bits into *StatusWord, or answers 0xC86A0005 and leaves it.
TOVI_STATUS _ToviVz10xCheckRssInRxDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, TOVI_GENERIC_DESCRIPTOR** RxDesc,
                                       UINT32* StatusWord);
TOVI_STATUS _ToviVz10xCheckIpSecInRxDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, TOVI_GENERIC_DESCRIPTOR** RxDesc,
                                         UINT32* StatusWord);
TOVI_STATUS _ToviVz10xCheckWirelokInRxDesc(TOVI_ADAPTER_HANDLE Handle, UINT32 Queue, TOVI_GENERIC_DESCRIPTOR** RxDesc,
                                           UINT32* StatusWord);
TOVI_STATUS _ToviVz10xEnableIpVer4RxChecksumOffloadMode(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xDisableIpVer4RxChecksumOffloadMode(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xEnableIpVer6RxChecksumOffloadMode(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xDisableIpVer6RxChecksumOffloadMode(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xEnableTcpUdpRxChecksumOffloadMode(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xDisableTcpUdpRxChecksumOffloadMode(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xEnableSctpRxChecksumOffloadMode(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xDisableSctpRxChecksumOffloadMode(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xEnableTsoOffloadMode(TOVI_ADAPTER_HANDLE Handle);
