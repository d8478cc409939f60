// Generic adapter support the modules share: the adapter slot search and
// the empty function table, and the records of the transmit-buffer pool,
// the register window in configuration space, the one-time-programmable
// area and the transmit offloads.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_records.h"
#include "tovi/src/os_i.h"
#include "tovi/src/tovicodes.h"

typedef struct _TOVI_ADAPTER_STRUCTURE TOVI_ADAPTER_STRUCTURE;

// ---- transmit-buffer pool ------------------------------------------------------
typedef struct _TOVI_TX_BUFFER {
    TOVI_PHYSICAL_ADDRESS PhysicalAddress;
    void* VirtualAddress;
    UINT32 UseCount;             // 0: free
    UINT32 OwnedByQueuePlusOne;  // 0: no owner
} TOVI_TX_BUFFER;

typedef struct _TOVI_BLAST_INFO {
    UINT32 PacketIndex;
    UINT32 PacketsPerBuffer;
    UINT32 MaxPacketSize;
} TOVI_BLAST_INFO;

typedef struct _TOVI_TX_CONTROL {
    TOVI_TX_BUFFER* Buffers;  // null: no pool
    UINT32 Count;
    UINT32 Index;
    UINT32 Size;
    TOVI_SPIN_LOCK SpinLock;
    TOVI_BLAST_INFO* BlastAllocInfo;
} TOVI_TX_CONTROL;

// ---- register window in configuration space ----------------------------------------
typedef struct _TOVI_PCI_CSR_IO_MODE_INFORMATION {
    TOVI_REGISTER PciIoAddrOffset;  // 0: not configured
    TOVI_REGISTER PciIoDataOffset;
    UINT32 PciIoAddrEnMask;
    TOVI_SPIN_LOCK SpinLock;
} TOVI_PCI_CSR_IO_MODE_INFORMATION;

// ---- one-time-programmable area -------------------------------------------------------
typedef struct _TOVI_OTP_INFORMATION {
    UINT8 AccessUnitSizeInBytes;
    UINT16 SizeInAccessUnits;
    UINT8 AccessUnitsPerLockBit;
    UINT32 OneBitWriteTimeoutUs;
} TOVI_OTP_INFORMATION;

// ---- transmit offloads ------------------------------------------------------------------
typedef struct _TOVI_IPSEC_SA_INFO {
    UINT32 Key[4];
    UINT32 Salt;
    UINT32 IpAddress[4];  // IPv6, or IPv4 in the last word
    UINT32 SpiValue;
    UINT32 ProtocolType;
    UINT32 TcpSequenceNo;
    UINT32 SequenceNumber;
    UINT8 Delete;
    BOOLEAN IpType;
} TOVI_IPSEC_SA_INFO;

typedef struct _TOVI_IPSEC_INFO {
    TOVI_IPSEC_SA_INFO* SaInfo;  // owned by the module
    UINT16 NoOfSaToInit;
    UINT8 CurrentSa;
    BOOLEAN EnableTxIpSec;
    BOOLEAN EnableRxIpSec;
    BOOLEAN DeleteAll;
    BOOLEAN DescriptorOnly;
} TOVI_IPSEC_INFO;

typedef struct _TOVI_TSO_INFO {
    UINT32 Mss;
} TOVI_TSO_INFO;

typedef struct _TOVI_PACKET_CONTEXT_INFO {
    UINT16 PacketType;
    UINT16 MacLength;
    UINT16 IpHeaderLength;
    UINT16 IpPacketType;
    UINT16 L4HeaderLength;
    UINT16 L4PacketType;
    BOOLEAN SnapIndication;
    UINT16 TcpChecksumOffset;
    UINT16 TcpChecksumStart;
    UINT32 Mss;
    UINT16 PayLength;
    UINT16 Ipv4ChecksumOffset;
    UINT8 EspTrailerLength;
    BOOLEAN UpdatedContext;
    UINT16 FcoeFrameLength;
} TOVI_PACKET_CONTEXT_INFO;

// ---- adapter slots ----------------------------------------------------------------------
// Takes the first free entry of Global_ToviAdapters for a zero-filled
// adapter with its private block and the location. No free entry:
// 0xC86A2002 and *Adapter null; a block that cannot be allocated:
// 0xC86A2013, *Adapter null and the entry left free.
TOVI_STATUS _ToviFindAvailableAdapterStructure(_TOVI_DEVICE_LOCATION Location, TOVI_ADAPTER_STRUCTURE** Adapter);
// Empties all 291 slots of the adapter's function table.
void _ToviInitAdapterDefaultFunctions(TOVI_ADAPTER_STRUCTURE* Adapter);
