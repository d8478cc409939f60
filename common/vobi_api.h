// The host-interface transport: one connection to one firmware client over
// the host-interface driver's device node, moving whole messages. Message
// formats belong to the client protocols; nothing here prints.
//
// One request: VobiConnectClient (on failure VobiUninitialize and report),
// GetBufferSize against the size the request needs, VobiSendMessage,
// VobiReceiveMessage, VobiUninitialize.
#pragma once

#include "common/vobi_devids.h"
#include "common/zelm_types.h"

// One connection, owned by the caller. A zero-initialised handle is a valid
// closed handle: descriptors 0, 1 and 2 are never closed.
struct _VOBI_CLIENT_HANDLE {
    VOBI_GUID clientGuid;   // the client connected to
    UINT8 protocolVersion;  // from the connect reply
    UINT8 reserved[3];
    UINT32 maxMessageLength;  // from the connect reply
    int fd;                   // -1 when closed
    UINT32 connected;         // 1 after a successful connect
};
using VOBI_CLIENT_HANDLE = _VOBI_CLIENT_HANDLE;

inline constexpr char VOBI_DEVICE_NODE[] = "/dev/yro";
inline constexpr char VOBI_DEVICE_NODE_FALLBACK[] = "/dev/yro0";
// The driver's connect request (read-write, 16 bytes): the client identifier
// in; the maximum message length (u32), protocol version (u8) and three
// reserved bytes out.
inline constexpr unsigned long VOBI_IOCTL_CONNECT_CLIENT = 0xC0104801UL;
inline constexpr UINT32 VOBI_DEFAULT_RECEIVE_SIZE = 2048;
inline constexpr UINT32 VOBI_DEFAULT_TIMEOUT_MS = 10000;

// Connects `handle` to the client, first disconnecting it when connected.
// 0; 21 the device could not be opened or refused the client; 39 no handle,
// no device node, or the device stayed absent over three opens.
UINT32 VobiConnectClient(VOBI_GUID clientGuid, VOBI_CLIENT_HANDLE* handle);

// Writes one message of `length` bytes: 0 when all were written, else 28;
// 39 for a null handle or buffer. `timeout` has no effect.
UINT32 VobiSendMessage(VOBI_CLIENT_HANDLE* handle, const void* buffer, UINT32 length, UINT32 timeout);

// Waits up to `timeoutMs` (0: 10 seconds) for one reply and reads it with a
// single read of at most *length bytes into `buffer`; a longer reply is cut.
// `buffer` must hold *length bytes, and 2048 bytes when *length is 0 (the
// capacity then read). On return *length is the count read (0 after an
// empty or failed read; unchanged after a time-out or failed wait).
// 0; 31 time-out; 28 the wait failed; 41 read error, or an empty reply when
// *length was not 0; 39 for a null handle, buffer or length.
UINT32 VobiReceiveMessage(VOBI_CLIENT_HANDLE* handle, void* buffer, UINT32* length, UINT32 timeoutMs);

// Closes the descriptor (never 0, 1 or 2) and clears the handle to closed
// (fd -1). Always 0.
UINT32 VobiUninitialize(VOBI_CLIENT_HANDLE* handle);

// The connected client's maximum message length; 0 for a null handle.
UINT32 GetBufferSize(const VOBI_CLIENT_HANDLE* handle);

// The host-interface driver module's version, as four parts in order.
// 0; 21 when the version cannot be read, or when it reads 0.0.x.y with x and
// y both non-zero.
UINT32 GetVobiVersion(UINT16 version[4]);

// Chooses among several host-interface devices on other systems; Linux has
// one, so nothing happens.
void SetVobiDevice(UINT32 device);
