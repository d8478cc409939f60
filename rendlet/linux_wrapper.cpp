/*
 * Exchanges messages with the device's firmware to query it, send it an update image and save its
 * restore point to a file, and reads firmware status registers from PCI configuration space.
 * Update-client operations share the global connection fwuclt: they connect if needed, send a
 * request, check the reply's type and status, and leave their result in g_fwuError. Update ends by
 * sending END without reading the answer; Rendle_QueryStatus_Get_Response must then be polled over
 * the same connection to collect it. GetOemID and the first attempt of GetPartVersion use separate
 * slots that are opened and closed for one exchange. Connection, cached parameters and error code
 * are plain globals, so one operation has to finish before another starts.
 */
#include "rendlet/linux_wrapper.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "common/display.h"
#include "common/errorlist.h"
#include "common/fw_status_registers.h"
#include "common/little_endian.h"
#include "common/string_list.h"
#include "common/timer.h"
#include "common/vrask.h"
#include "machine/machine.h"
#include "rendlet/common.h"
#include "rendlet/platform_check.h"

// The code decides whether this connection is open by its connected member, which starts at zero
// here; fd is -1 so that it names no real descriptor.
_VOBI_CLIENT_HANDLE fwuclt = {.fd = -1};
// Message limit seen by the latest _sendVobiCmd. _CheckFwuEndErrorStatus sizes its receive buffer
// from it, so zero there means no command has gone out yet.
uint32_t g_VobiMaxBuffersize = 0;
// Copied as it stands into the START message that Update sends.
uint32_t g_ignore = 0;

// This and the values below are a snapshot of the last version reply that _getParamsFromVOBI
// accepted. They survive closing the connection and change only with the next accepted reply.
uint32_t g_sku = 0;
uint32_t g_hwSku = 0;
uint32_t g_vendor = 0;
uint32_t g_lastStatus = 0;
_FWU_VERSION g_ver = {};
uint16_t g_interfaces = 0;
uint32_t g_DataFormatVersion = 0;
uint32_t g_lastResetType = 0;

namespace {

// The information-tool style exchanges connect their own slot per client.
std::array<_VOBI_CLIENT_HANDLE, VOBI_GUID_COUNT> VobiClients = [] {
    // Value-initialised handles would carry descriptor 0, which is a valid one, so each is set to
    // -1 before first use.
    std::array<_VOBI_CLIENT_HANDLE, VOBI_GUID_COUNT> handles{};
    for (auto& handle : handles) handle.fd = -1;
    return handles;
}();

// Statuses of the information tool's tables, printed by its style of exchange.
constexpr uint32_t kOemIdExchangeError = 563;
constexpr uint32_t kPartVersionExchangeError = 558;
constexpr uint32_t kMessageLengthTooSmall = 43;
constexpr uint32_t kNoMemory = 25;
constexpr uint32_t kCommonErrorPrefix = 85;  // "\nError %d: "

// Characters in the printed identifier without the terminator: 8+4+4+4+12 hex digits and 4 hyphens
// make 36.
constexpr uint32_t kOemIdTextLength = 36;
constexpr uint32_t kEndWaitMs = 100;

// Whether the last poll collected the end reply.
bool s_endReplyCollected = false;

// Storing and returning the same code lets callers write "return Fail(x)" and keeps g_fwuError
// equal to the returned value.
uint32_t Fail(uint32_t code) {
    g_fwuError = code;
    return code;
}

void CloseFwu() {
    VobiUninitialize(&fwuclt);
}

// Fails and closes the update-client connection.
uint32_t FailClosed(uint32_t code) {
    // The close comes first so that the code stored afterwards is the one that remains. A call
    // such as FailClosed(g_fwuError) is fine too, because the argument is copied before the close
    // runs.
    CloseFwu();
    return Fail(code);
}

// Overwrites g_fwuError as well, so an error from an earlier operation does not linger after a
// good one.
uint32_t Succeed() {
    return Fail(FWU_SUCCESS);
}

// Closes fwuclt when the scope ends, whatever path it takes.
struct CloseAtEnd {
    // Declaring the copy constructor suppresses the implicit default constructor, so it has to be
    // requested. Copies are deleted because each one would close the connection again.
    CloseAtEnd() = default;
    CloseAtEnd(const CloseAtEnd&) = delete;
    CloseAtEnd& operator=(const CloseAtEnd&) = delete;
    ~CloseAtEnd() { CloseFwu(); }
};

// Clears bytes that held a secret, whatever path leaves the scope.
class WipeAtEnd {
public:
    // Keeps just the address, so the guarded object must outlive this one. Declaring the guard
    // after the object ensures that, since locals are destroyed in reverse order.
    WipeAtEnd(void* bytes, size_t length) : bytes_(bytes), length_(length) {}
    WipeAtEnd(const WipeAtEnd&) = delete;
    WipeAtEnd& operator=(const WipeAtEnd&) = delete;
    // A plain memset on memory that is about to die may be optimised away; explicit_bzero may not.
    ~WipeAtEnd() { explicit_bzero(bytes_, length_); }

private:
    void* bytes_;
    size_t length_;
};

// A zero-filled buffer, or false when there is no memory for it.
bool Allocate(std::vector<uint8_t>& buffer, size_t length) {
    try {
        // assign sets each byte, so a vector that is reused keeps nothing of its old contents.
        buffer.assign(length, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A message record laid over received bytes; the caller has checked that
// they hold it.
template <typename T>
T ReadRecord(std::span<const uint8_t> bytes, size_t offset) {
    // Copying avoids the alignment and aliasing trouble of casting the byte pointer, and needs T
    // to be trivially copyable. The bounds are not tested here: offset plus sizeof(T) must lie
    // within bytes.
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// When fwuclt is closed: connect it and read the parameters.
uint32_t EnsureConnection() {
    // An open connection is reused without asking the firmware again, so the cached g_ values may
    // date from an earlier operation. Callers that need current values use Reconnect.
    if (fwuclt.connected != 0) return FWU_SUCCESS;
    if (_initializeVOBI(VOBI_CLIENT_UPDATE, &fwuclt) == 0) return g_fwuError;
    if (_getParamsFromVOBI() == 0) return g_fwuError;
    return FWU_SUCCESS;
}

// A reconnect with a fresh parameter read, even when the connection is open.
uint32_t Reconnect() {
    if (_initializeVOBI(VOBI_CLIENT_UPDATE, &fwuclt) == 0) return g_fwuError;
    if (_getParamsFromVOBI() == 0) return g_fwuError;
    return FWU_SUCCESS;
}

// The exchange as the update tool's operations use it: the reply zero-filled
// first, its type checked. `error` is the operation's code for an exchange
// that fails.
template <typename Reply>
uint32_t Exchange(const void* request, uint32_t requestLength, Reply& reply, uint32_t error) {
    // _sendVobiCmd returns success without copying when the reply has an unexpected length. The
    // zeros set here are then what the caller's type check sees, so stale data cannot pass as an
    // answer.
    reply = Reply{};
    return _sendVobiCmd(&fwuclt, request, requestLength, &reply, sizeof reply, FWU_SEND_TIMEOUT_MS, error);
}

// The error line of the information tool's style of exchange.
void PrintExchangeError(uint32_t code) {
    TextOutput(MSG_ERROR, GetCommonString(kCommonErrorPrefix), static_cast<int>(code));
    TextOutput(MSG_ERROR, "%s\n", GetErrorString(code));
}

// One request and one reply on a slot of VobiClients, closed again. The
// reply's length comes back in `received`; failures are printed.
uint32_t SlotExchange(size_t index, std::span<const uint8_t> request, uint32_t minimumLength, uint32_t errorCode,
                      std::vector<uint8_t>& reply, uint32_t& received) {
    // Each exit below closes the handle, so a slot is never left open between calls. Results are
    // returned as statuses; g_fwuError is not set here.
    _VOBI_CLIENT_HANDLE& handle = VobiClients[index];
    uint32_t status = VobiConnectClient(GuidList[index], &handle);
    if (status != STATUS_SUCCESS) {
        VobiUninitialize(&handle);
        PrintExchangeError(errorCode);
        return status;
    }
    const uint32_t maxLength = GetBufferSize(&handle);
    // This compares the largest message the connection allows, not what arrives. Callers still
    // have to check `received` before reading the reply.
    if (maxLength < minimumLength) {
        PrintExchangeError(kMessageLengthTooSmall);
        VobiUninitialize(&handle);
        return kMessageLengthTooSmall;
    }
    if (!Allocate(reply, maxLength)) {
        PrintExchangeError(kNoMemory);
        VobiUninitialize(&handle);
        return kNoMemory;
    }
    status = VobiSendMessage(&handle, request.data(), static_cast<uint32_t>(request.size()), FWU_SEND_TIMEOUT_MS);
    if (status == STATUS_SUCCESS) {
        // Goes in as the buffer's capacity and comes out as the number of bytes received. It is
        // left alone when the send fails.
        received = maxLength;
        status = VobiReceiveMessage(&handle, reply.data(), &received, 0);
    }
    // Closing before the status is examined lets the good and the failed exchange share one close.
    VobiUninitialize(&handle);
    if (status != STATUS_SUCCESS) {
        PrintExchangeError(errorCode);
        return status;
    }
    return STATUS_SUCCESS;
}

// Writes the whole image to a file created for it. A link or any file already
// at the path is refused rather than followed or overwritten.
uint32_t WriteNewFile(const char* path, std::span<const uint8_t> image) {
    // With O_CREAT, O_EXCL makes the existence test and the creation one atomic step, so a file
    // appearing just before the call still causes a refusal. The mode is further reduced by the
    // process's umask.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return FWU_FILE_OPEN_OR_READ;
    size_t done = 0;
    while (done < image.size()) {
        // write may accept fewer bytes than asked, so the loop continues from `done`. For 100
        // bytes with 60 accepted, the next call offers the 40 from offset 60.
        const ssize_t written = ::write(fd, image.data() + done, image.size() - done);
        // A signal that interrupts the call before anything is written is no failure; the same
        // range is tried again.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += static_cast<size_t>(written);
    }
    // Some file systems report a delayed write error only at close, so its result counts towards
    // success.
    const bool closed = ::close(fd) == 0;
    return done == image.size() && closed ? FWU_SUCCESS : FWU_FILE_WRITE_ERROR;
}

// The reply has room for four entries; a larger count would read past them.
bool CountFits(const _FWU_IPU_PARTITION_ATTRIBUTES& attributes) {
    return attributes.count <= FWU_IPU_MAX_PARTITIONS;
}

}  // namespace

// ---- connection -------------------------------------------------------------

uint32_t _initializeVOBI(uint32_t index, _VOBI_CLIENT_HANDLE* handle) {
    // Returns 1 for success and 0 for failure, with the reason in g_fwuError, unlike the functions
    // that return a code. The index is tested before GuidList is read, so an index out of range
    // never reaches the table.
    if (handle == nullptr || index >= VOBI_GUID_COUNT || VobiConnectClient(GuidList[index], handle) != STATUS_SUCCESS) {
        VobiUninitialize(handle);
        Fail(FWU_DRIVER_LOAD_FAILED);
        return 0;
    }
    return 1;
}

// A failure has two results: the returned value tells what went wrong in the exchange, while
// g_fwuError gets the caller's `error` code, or a fixed code for a small buffer or lack of memory.
// Each failure closes the handle, so the next operation has to connect again.
uint32_t _sendVobiCmd(_VOBI_CLIENT_HANDLE* handle, const void* request, uint32_t requestLength, void* reply,
                      uint32_t expectedLength, uint32_t timeout, uint32_t error) {
    const uint32_t maxLength = GetBufferSize(handle);
    // A limit of 3 bytes or less cannot hold even the 4-byte type word that begins a request.
    if (maxLength <= 3) {
        g_fwuError = FWU_BUFFER_TOO_SMALL;
        VobiUninitialize(handle);
        return FWU_BUFFER_TOO_SMALL;
    }
    g_VobiMaxBuffersize = maxLength;
    uint32_t status = VobiSendMessage(handle, request, requestLength, timeout);
    if (status != STATUS_SUCCESS) {
        g_fwuError = error;
        VobiUninitialize(handle);
        return status;
    }
    std::vector<uint8_t> buffer;
    // The reply is received into a buffer of the connection's full message size, not into the
    // caller's record, so a reply longer than that record cannot overrun it.
    if (!Allocate(buffer, maxLength)) {
        g_fwuError = FWU_NO_MEMORY;
        VobiUninitialize(handle);
        return FWU_NO_MEMORY;
    }
    uint32_t received = maxLength;
    status = VobiReceiveMessage(handle, buffer.data(), &received, 0);
    if (status != STATUS_SUCCESS) {
        g_fwuError = error;
        VobiUninitialize(handle);
        return status;
    }
    // Only an exact length is copied; a shorter or longer reply leaves the caller's record
    // untouched. With a null reply pointer the handle is closed even if the length matches.
    if (received == expectedLength && reply != nullptr) {
        std::memcpy(reply, buffer.data(), expectedLength);
        return STATUS_SUCCESS;
    }
    // The caller's zero-filled reply then shows type 0, reported as 8722.
    VobiUninitialize(handle);
    return STATUS_SUCCESS;
}

// Returns 1 or 0 like _initializeVOBI, and leaves fwuclt closed on each failure, so
// EnsureConnection never keeps a connection whose parameters could not be read.
uint32_t _getParamsFromVOBI() {
    if (GetBufferSize(&fwuclt) < FWU_MIN_MESSAGE_LENGTH) {
        FailClosed(FWU_BUFFER_TOO_SMALL);
        return 0;
    }
    const uint32_t request = FWU_GET_VERSION;
    _FWU_GET_VERSION_REPLY reply;
    if (Exchange(&request, sizeof request, reply, FWU_GET_PARAMS_FAILED) != STATUS_SUCCESS) {
        // Exchange has already put the right code in g_fwuError, so here the connection is just
        // closed.
        CloseFwu();
        return 0;
    }
    if (reply.type != FWU_GET_VERSION_REPLY) {
        FailClosed(FWU_UNSUPPORTED_MESSAGE);
        return 0;
    }
    if (reply.status != 0) {
        FailClosed(FWU_GET_PARAMS_FAILED);
        return 0;
    }
    // The globals are assigned after the type and status checks have passed, so a rejected reply
    // leaves the earlier snapshot whole.
    g_sku = reply.sku;
    g_hwSku = reply.hwSku;
    g_vendor = reply.vendorId;
    g_lastStatus = reply.lastUpdateStatus;
    g_ver = reply.version;
    g_interfaces = reply.localUpdateInterfaces;
    g_DataFormatVersion = reply.dataFormatVersion;
    g_lastResetType = reply.lastResetType;
    Succeed();
    return 1;
}

// ---- queries -----------------------------------------------------------------

uint32_t GetLastStatus(uint32_t* status) {
    if (status == nullptr) return Fail(FWU_INVALID_POINTER);
    // An already open connection would give the status cached when it was made, so the parameters
    // are read afresh. The connection stays open after success.
    const uint32_t result = Reconnect();
    if (result != FWU_SUCCESS) return result;
    *status = g_lastStatus;
    return Succeed();
}

uint32_t GetLastUpdateResetType(uint32_t* type) {
    if (type == nullptr) return Fail(FWU_INVALID_POINTER);
    *type = 0;
    const uint32_t result = Reconnect();
    // Closes whether or not the reconnect worked. The value is still available below because it
    // was copied to g_lastResetType.
    CloseFwu();
    if (result != FWU_SUCCESS) return result;
    *type = g_lastResetType;
    return Succeed();
}

// May answer from the cached snapshot without sending anything when fwuclt is already open, and
// leaves the connection open.
uint32_t GetInterfaces(uint16_t* interfaces) {
    if (interfaces == nullptr) return Fail(FWU_INVALID_POINTER);
    const uint32_t result = EnsureConnection();
    if (result != FWU_SUCCESS) return result;
    *interfaces = g_interfaces;
    return Succeed();
}

// Asks the firmware again instead of using g_ver. The outputs are written together after the
// checks, so a failure leaves them unchanged; success leaves the connection open.
uint32_t _GetFwVersion(uint16_t* major, uint16_t* minor, uint16_t* hotfix, uint16_t* build) {
    if (major == nullptr || minor == nullptr || hotfix == nullptr || build == nullptr) {
        return Fail(FWU_INVALID_POINTER);
    }
    const uint32_t result = EnsureConnection();
    if (result != FWU_SUCCESS) return result;
    if (GetBufferSize(&fwuclt) < FWU_VERSION_REPLY_LENGTH) return FailClosed(FWU_BUFFER_TOO_SMALL);
    const uint32_t request = FWU_GET_VERSION;
    _FWU_GET_VERSION_REPLY reply;
    if (Exchange(&request, sizeof request, reply, FWU_DISPLAY_FW_VERSION_FAILED) != STATUS_SUCCESS) {
        return FailClosed(g_fwuError);
    }
    if (reply.type != FWU_GET_VERSION_REPLY) return FailClosed(FWU_UNSUPPORTED_MESSAGE);
    if (reply.status != 0) return FailClosed(FWU_DISPLAY_FW_VERSION_FAILED);
    *major = reply.version.major;
    *minor = reply.version.minor;
    *hotfix = reply.version.hotfix;
    *build = reply.version.build;
    return Succeed();
}

uint32_t GetPlatformType(uint8_t platformType[4]) {
    if (platformType == nullptr) return Fail(FWU_INVALID_POINTER);
    const uint32_t result = EnsureConnection();
    if (result != FWU_SUCCESS) return result;
    // Declared once the connection is known to be open, so each return below closes it. A returned
    // g_fwuError is copied before this destructor runs.
    const CloseAtEnd close;
    // A reply longer than the connection's message limit could not arrive, so the request is not
    // sent at all.
    if (GetBufferSize(&fwuclt) < FWU_PLATFORM_TYPE_REPLY_LENGTH) return Fail(FWU_BUFFER_TOO_SMALL);
    const uint32_t request = FWU_GET_PLATFORM_TYPE;
    _FWU_PLATFORM_TYPE_REPLY reply;
    if (Exchange(&request, sizeof request, reply, FWU_GET_PLATFORM_TYPE_FAILED) != STATUS_SUCCESS) {
        return g_fwuError;
    }
    if (reply.type != FWU_GET_PLATFORM_TYPE_REPLY) return Fail(FWU_UNSUPPORTED_MESSAGE);
    if (reply.status != 0) return Fail(FWU_GET_PLATFORM_TYPE_FAILED);
    std::memcpy(platformType, reply.platformType, sizeof reply.platformType);
    return Succeed();
}

uint32_t GetFwType(uint32_t* type) {
    if (type == nullptr) return STATUS_NULL_ARGUMENT;
    uint8_t platformType[4] = {};
    const uint32_t result = GetPlatformType(platformType);
    if (result != FWU_SUCCESS) return result;
    // Only the low four bits select the type: 0x3F gives 15 and so type 2, 0x23 gives 3 and so
    // type 0, and 0x21 gives 1, which falls to the default, type 3.
    switch (platformType[1] & 0x0F) {
        case 2:
        case 15:
            *type = 2;
            break;
        case 3:
            *type = 0;
            break;
        case 4:
            *type = 1;
            break;
        default:
            *type = 3;
            break;
    }
    return FWU_SUCCESS;
}

uint32_t GetVqtSKU(uint32_t* sku) {
    if (sku == nullptr) return STATUS_NULL_ARGUMENT;
    uint8_t platformType[4] = {};
    const uint32_t result = GetPlatformType(platformType);
    if (result != FWU_SUCCESS) return result;
    const uint8_t skuClass = platformType[2];
    // A high nibble of 1 covers 16 to 31. The rest divides into below 16 or from 80 up (2) and 32
    // to 79 (0): 0x1A gives 1, 0x45 (69) gives 0 and 0x50 (80) gives 2.
    if (skuClass >> 4 == 1) {
        *sku = 1;
    } else if (skuClass < 16 || skuClass >= 80) {
        *sku = 2;
    } else {
        *sku = 0;
    }
    return FWU_SUCCESS;
}

// Returns 1 only when the firmware accepts the identifier. A 0 stands for a mismatch as well as
// for a failed exchange; g_fwuError tells them apart.
uint32_t VerifyOemId(const uint8_t oemId[16]) {
    if (EnsureConnection() != FWU_SUCCESS) return 0;
    const CloseAtEnd close;
    if (GetBufferSize(&fwuclt) < FWU_MIN_MESSAGE_LENGTH) {
        Fail(FWU_BUFFER_TOO_SMALL);
        return 0;
    }
    _FWU_VERIFY_OEM_ID_MSG request{.type = FWU_VERIFY_OEM_ID};
    // The initialiser zeroes the members it does not name, so a null pointer sends a zero
    // identifier instead of stray stack bytes.
    if (oemId != nullptr) std::memcpy(request.oemId, oemId, sizeof request.oemId);
    _FWU_REPLY_HEADER reply;
    if (Exchange(&request, sizeof request, reply, FWU_INTERNAL_ERROR) != STATUS_SUCCESS) {
        // Replaces whatever _sendVobiCmd stored, such as its no-memory code, so failed exchanges
        // are reported alike here.
        Fail(FWU_INTERNAL_ERROR);
        return 0;
    }
    if (reply.type != FWU_VERIFY_OEM_ID_REPLY) {
        Fail(FWU_UNSUPPORTED_MESSAGE);
        return 0;
    }
    if (reply.status == 0) {
        Succeed();
        return 1;
    }
    Fail(reply.status == FWU_STATUS_OEM_ID_MISMATCH ? FWU_OEM_ID_INCORRECT : FWU_INTERNAL_ERROR);
    return 0;
}

uint32_t GetOemID(char* text, uint32_t size) {
    // The text needs 36 characters and a terminator, so the smallest size accepted is 37.
    if (text == nullptr || size <= kOemIdTextLength) return STATUS_NULL_ARGUMENT;
    const uint32_t request = FWU_GET_OEM_ID;
    std::vector<uint8_t> reply;
    uint32_t received = 0;
    const uint32_t status =
        SlotExchange(VOBI_CLIENT_UPDATE, {reinterpret_cast<const uint8_t*>(&request), sizeof request},
                     FWU_OEM_ID_REPLY_LENGTH, kOemIdExchangeError, reply, received);
    if (status != STATUS_SUCCESS) return status;
    // A reply too short to hold the identifier is a failed exchange too.
    if (received < FWU_OEM_ID_REPLY_LENGTH) {
        PrintExchangeError(kOemIdExchangeError);
        return STATUS_NO_MESSAGE;
    }
    const auto id = ReadRecord<_FWU_OEM_ID_REPLY>(reply, 0);
    // Fields are padded with zeros to a fixed width, which keeps the text at 36 characters: a
    // data1 of 0x12AB prints as 000012ab.
    std::snprintf(text, kOemIdTextLength + 1, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", id.data1, id.data2,
                  id.data3, id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4], id.data4[5], id.data4[6],
                  id.data4[7]);
    return STATUS_SUCCESS;
}

uint32_t GetExtendedIpuPartitionAttributes(_FWU_IPU_PARTITION_ATTRIBUTES* record, uint32_t extended) {
    if (record == nullptr) return Fail(FWU_INVALID_POINTER);
    const uint32_t result = EnsureConnection();
    if (result != FWU_SUCCESS) return result;
    const CloseAtEnd close;
    if (GetBufferSize(&fwuclt) < FWU_IPU_ATTRIBUTES_REPLY_LENGTH) return Fail(FWU_BUFFER_TOO_SMALL);
    const _FWU_IPU_ATTRIBUTES_MSG request{.type = FWU_GET_IPU_ATTRIBUTES, .extended = extended};
    _FWU_IPU_ATTRIBUTES_REPLY reply;
    if (Exchange(&request, sizeof request, reply, FWU_GET_PARTITION_ATTRIBUTE_FAILED) != STATUS_SUCCESS) {
        return g_fwuError;
    }
    // The count is checked before the record is handed out, so a caller may loop over the entries
    // up to count. Wrong type, bad status and excessive count share one error code.
    if (reply.attributes.type != FWU_GET_IPU_ATTRIBUTES_REPLY || reply.attributes.status != 0 ||
        !CountFits(reply.attributes)) {
        return Fail(FWU_GET_PARTITION_ATTRIBUTE_FAILED);
    }
    *record = reply.attributes;
    return Succeed();
}

uint32_t GetIpuPartitionAttributes(_FWU_IPU_PARTITION_ATTRIBUTES* record) {
    return GetExtendedIpuPartitionAttributes(record, 0);
}

uint32_t GetRendleInfoStatus(uint8_t info[4]) {
    if (info == nullptr) return Fail(FWU_INVALID_POINTER);
    const uint32_t result = EnsureConnection();
    if (result != FWU_SUCCESS) return result;
    const CloseAtEnd close;
    if (GetBufferSize(&fwuclt) < FWU_UPDATE_INFO_STATUS_REPLY_LENGTH) return Fail(FWU_BUFFER_TOO_SMALL);
    // The request has a fixed length; apart from the type word written below, its bytes stay zero.
    std::array<uint8_t, FWU_UPDATE_INFO_STATUS_LENGTH> request{};
    le::Write32(request, 0, FWU_GET_UPDATE_INFO_STATUS);
    _FWU_UPDATE_INFO_STATUS_REPLY reply;
    if (Exchange(request.data(), static_cast<uint32_t>(request.size()), reply, FWU_GET_UPDATE_INFO_STATUS_FAILED) !=
        STATUS_SUCCESS) {
        return g_fwuError;
    }
    if (reply.type != FWU_GET_UPDATE_INFO_STATUS_REPLY || reply.status != 0) {
        return Fail(FWU_GET_UPDATE_INFO_STATUS_FAILED);
    }
    std::memcpy(info, reply.info, sizeof reply.info);
    return Succeed();
}

// Looks the tag up in the partition table the firmware returns, and the first matching entry wins.
// A short header and an absent tag both give FWU_UPDATE_FAILED with the outputs untouched.
uint32_t GetPartVersionVia_VRASK(uint32_t tag, uint16_t* major, uint16_t* minor, uint16_t* hotfix, uint16_t* build) {
    if (major == nullptr || minor == nullptr || hotfix == nullptr || build == nullptr) return STATUS_NULL_ARGUMENT;
    const _VRASK_HEADER request{.group = VRASK_GROUP_PARTITION, .command = VRASK_COMMAND_PARTITION_VERSION};
    std::vector<uint8_t> reply;
    uint32_t received = 0;
    const uint32_t status =
        SlotExchange(VOBI_CLIENT_KERNEL, {reinterpret_cast<const uint8_t*>(&request), sizeof request},
                     VRASK_PARTITION_VERSION_MIN_LENGTH, kPartVersionExchangeError, reply, received);
    if (status != STATUS_SUCCESS) return status;

    constexpr size_t kHeader = sizeof(_VRASK_PARTITION_VERSION_REPLY_HEADER);
    constexpr size_t kEntry = sizeof(_VRASK_PARTITION_VERSION_ENTRY);
    // Must precede the subtraction below: the lengths are unsigned, so a reply shorter than the
    // header would wrap round to a huge entry count.
    if (received < kHeader) return FWU_UPDATE_FAILED;
    // The count is the firmware's; only the entries the reply holds are read.
    const auto header = ReadRecord<_VRASK_PARTITION_VERSION_REPLY_HEADER>(reply, 0);
    // The division drops a trailing partial entry. If the header claims 5 entries but the bytes
    // hold two and a half, count becomes 2.
    const size_t count = std::min<size_t>(header.count, (received - kHeader) / kEntry);
    for (size_t i = 0; i < count; ++i) {
        const auto entry = ReadRecord<_VRASK_PARTITION_VERSION_ENTRY>(reply, kHeader + i * kEntry);
        if (entry.tag != tag) continue;
        *major = entry.major;
        *minor = entry.minor;
        *hotfix = entry.hotfix;
        *build = entry.build;
        return STATUS_SUCCESS;
    }
    return FWU_UPDATE_FAILED;
}

uint32_t GetPartVersion(uint32_t tag, uint16_t* major, uint16_t* minor, uint16_t* hotfix, uint16_t* build) {
    if (major == nullptr || minor == nullptr || hotfix == nullptr || build == nullptr) {
        return Fail(FWU_INVALID_POINTER);
    }
    // The kernel client is asked first. If that fails for whatever reason, an absent tag included,
    // the update client's attributes are searched instead, and the first attempt's status is
    // dropped.
    if (GetPartVersionVia_VRASK(tag, major, minor, hotfix, build) == STATUS_SUCCESS) return Succeed();

    const uint32_t result = EnsureConnection();
    if (result != FWU_SUCCESS) return result;
    const CloseAtEnd close;
    if (GetBufferSize(&fwuclt) < FWU_IPU_ATTRIBUTES_REPLY_LENGTH) return Fail(FWU_BUFFER_TOO_SMALL);
    const _FWU_IPU_ATTRIBUTES_MSG request{.type = FWU_GET_IPU_ATTRIBUTES, .extended = 1};
    _FWU_IPU_ATTRIBUTES_REPLY reply;
    if (Exchange(&request, sizeof request, reply, FWU_DISPLAY_PARTITION_VERSION_FAILED) != STATUS_SUCCESS) {
        return g_fwuError;
    }
    const _FWU_IPU_PARTITION_ATTRIBUTES& attributes = reply.attributes;
    if (attributes.type != FWU_GET_IPU_ATTRIBUTES_REPLY) return Fail(FWU_UNSUPPORTED_MESSAGE);
    // The count must be checked before the loop below uses it as its bound on a fixed array.
    if (attributes.status != 0 || !CountFits(attributes)) return Fail(FWU_DISPLAY_PARTITION_VERSION_FAILED);
    for (uint32_t i = 0; i < attributes.count; ++i) {
        const _FWU_IPU_PARTITION_ENTRY& entry = attributes.entries[i];
        if (entry.tag != tag) continue;
        *major = entry.version.major;
        *minor = entry.version.minor;
        *hotfix = entry.version.hotfix;
        *build = entry.version.build;
        return Succeed();
    }
    // The exchange itself was good; the firmware just listed no partition with this tag.
    return Fail(FWU_BINARY_NOT_PRESENT);
}

// ---- update -------------------------------------------------------------------

uint32_t Update(const uint8_t* buffer, uint32_t length, uint32_t jarkLength, const char* password, uint32_t partial,
                uint32_t partitionTag, uint32_t reserved, const uint8_t* oemId, uint32_t flags,
                FWU_SEND_STATUS_CALLBACK callback) {
    // Widened before adding, as a 32-bit sum could wrap: 0xFFFFFFFF plus 1 would become 0. The
    // buffer must hold length bytes followed directly by jarkLength bytes, since they are sent as
    // one run.
    const uint64_t total = uint64_t{length} + jarkLength;
    // A null buffer is accepted when both lengths are zero; no DATA message is then sent, just
    // START and END.
    if (buffer == nullptr && total != 0) return Fail(FWU_INVALID_POINTER);
    if (fwuclt.connected == 0 && (_initializeVOBI(VOBI_CLIENT_UPDATE, &fwuclt) == 0 || _getParamsFromVOBI() == 0)) {
        return Fail(FWU_DRIVER_LOAD_FAILED);
    }
    const uint32_t maxLength = GetBufferSize(&fwuclt);
    if (maxLength < FWU_MIN_MESSAGE_LENGTH) return FailClosed(FWU_BUFFER_TOO_SMALL);
    std::vector<uint8_t> message;
    // Taken before START so that a failure of this allocation comes before the firmware has been
    // told to begin.
    if (!Allocate(message, maxLength)) return FailClosed(FWU_NO_MEMORY);

    {
        _FWU_START_MSG start{};
        // The password lives in this message only; it is gone once START is.
        const WipeAtEnd wipe(&start, sizeof start);
        start.type = FWU_START;
        start.length = length;
        start.jarkLength = jarkLength;
        start.partial = static_cast<uint8_t>(partial);
        if (password != nullptr) {
            // strnlen stops at the field's limit even if no terminator comes earlier. The
            // terminator is not copied; passwordLength tells the firmware where the password ends.
            const size_t passwordLength = strnlen(password, FWU_PASSWORD_MAX_LENGTH);
            start.passwordLength = static_cast<uint8_t>(passwordLength);
            std::memcpy(start.password, password, passwordLength);
        }
        start.partitionTag = partitionTag;
        start.reserved = reserved;
        start.flags = flags;
        if (oemId != nullptr) std::memcpy(start.oemId, oemId, sizeof start.oemId);
        start.ignore = g_ignore;

        std::array<uint8_t, FWU_START_REPLY_LENGTH> replyBytes{};
        if (_sendVobiCmd(&fwuclt, &start, sizeof start, replyBytes.data(), FWU_START_REPLY_LENGTH, FWU_SEND_TIMEOUT_MS,
                         FWU_NO_RESPONSE) != STATUS_SUCCESS) {
            return FailClosed(g_fwuError);
        }
        const auto reply = ReadRecord<_FWU_REPLY_HEADER>(replyBytes, 0);
        if (reply.type != FWU_START_REPLY) return FailClosed(FWU_UNSUPPORTED_MESSAGE);
        // The firmware's status is read as a signed number and translated into one of this
        // program's update codes.
        if (reply.status != 0) return FailClosed(FromQarToFwuErrorCode(static_cast<int32_t>(reply.status)));
    }

    // The buffer is zeroed once: the byte after a shorter last chunk is what
    // the chunk before left there.
    const uint32_t chunkMax = maxLength - FWU_DATA_HEADER_LENGTH;
    le::Write32(message, 0, FWU_DATA);
    for (uint64_t sent = 0; sent < total;) {
        // Full chunks go first and the remainder last: with a chunkMax of 2000 and a total of 4500
        // the chunks are 2000, 2000 and 500.
        const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(chunkMax, total - sent));
        le::Write32(message, 4, chunk);
        std::memcpy(message.data() + FWU_DATA_CHUNK_OFFSET, buffer + sent, chunk);
        _FWU_REPLY_HEADER reply;
        if (Exchange(message.data(), chunk + FWU_DATA_HEADER_LENGTH, reply, FWU_NO_RESPONSE) != STATUS_SUCCESS) {
            return FailClosed(g_fwuError);
        }
        // Each chunk waits for its acknowledgement before the next overwrites the message buffer.
        // `sent`, and with it the progress given to the callback, advances only after that.
        if (reply.type != FWU_DATA_REPLY) return FailClosed(FWU_UNSUPPORTED_MESSAGE);
        sent += chunk;
        if (callback != nullptr) callback(static_cast<float>(sent), static_cast<float>(total));
    }

    const uint32_t end = FWU_END;
    // Sent without reading a reply, and the connection stays open so that a later poll can collect
    // it. Success from here on means END was sent, not that the firmware applied the image.
    if (VobiSendMessage(&fwuclt, &end, sizeof end, FWU_SEND_TIMEOUT_MS) != STATUS_SUCCESS) {
        return FailClosed(FWU_NO_RESPONSE);
    }
    SleepInMilliseconds(kEndWaitMs);
    return Succeed();
}

// Returns either the firmware's own end status or one of the FW_STATUS_ values made here. The
// caller tells "nothing yet" from a final result by comparing with FW_STATUS_NO_END_REPLY.
uint32_t _CheckFwuEndErrorStatus(uint32_t* resetType) {
    std::vector<uint8_t> buffer;
    if (resetType == nullptr || g_VobiMaxBuffersize == 0 || !Allocate(buffer, g_VobiMaxBuffersize)) {
        CloseFwu();
        return static_cast<uint32_t>(FW_STATUS_NO_MEMORY);
    }
    uint32_t received = std::min<uint32_t>(FWU_END_REPLY_LENGTH, g_VobiMaxBuffersize);
    if (VobiReceiveMessage(&fwuclt, buffer.data(), &received, 0) != STATUS_SUCCESS) {
        // The connection is left open on purpose, so that the next poll can try to receive the
        // reply again.
        return static_cast<uint32_t>(FW_STATUS_NO_END_REPLY);
    }
    // The exact length is required before the record is read, so ReadRecord stays within the
    // received bytes.
    if (received != FWU_END_REPLY_LENGTH) return static_cast<uint32_t>(FW_STATUS_BAD_END_REPLY_LENGTH);
    const auto reply = ReadRecord<_FWU_END_REPLY>(buffer, 0);
    *resetType = reply.resetType;
    return reply.status;
}

uint32_t Rendle_QueryStatus_Get_Response(uint32_t* state, uint32_t* reserved, uint32_t* progress, uint32_t* lastStatus,
                                         uint32_t* resetType) {
    if (state == nullptr || reserved == nullptr || progress == nullptr || lastStatus == nullptr ||
        resetType == nullptr) {
        return Fail(FWU_INVALID_POINTER);
    }
    *resetType = 0;
    // Cleared at the start of each poll, so the flag describes this poll and not an earlier one.
    s_endReplyCollected = false;
    // Connects without reading the parameters, because polling uses none of the cached values.
    if (fwuclt.connected == 0 && _initializeVOBI(VOBI_CLIENT_UPDATE, &fwuclt) == 0) {
        *lastStatus = static_cast<uint32_t>(FW_STATUS_CONNECT_FAILED);
        return Fail(FWU_DRIVER_LOAD_FAILED);
    }
    uint32_t fwsts2 = 0;
    // State and progress come from a status register, not from a message, so a poll during the
    // update does not consume the pending END reply.
    if (ReadFwStatusRegValue(2, &fwsts2) != STATUS_SUCCESS) return FailClosed(FWU_NO_RESPONSE);

    *state = Fwsts2State(fwsts2);
    if (*state == FW_STATE_UPDATE) {
        const uint32_t percent = Fwsts2Progress(fwsts2);
        // Any other percentage is ordinary progress and is reported directly. The end-pending
        // value means the firmware has moved on to its answer, so control falls through to collect
        // it.
        if (percent != FW_PROGRESS_END_PENDING) {
            *lastStatus = 0;
            *progress = percent;
            *reserved = 0;
            if (percent == FW_PROGRESS_COMPLETE) CloseFwu();
            return Succeed();
        }
    }
    // The update has ended: collect its result. Nothing received yet keeps
    // the connection for the next poll.
    const uint32_t result = _CheckFwuEndErrorStatus(resetType);
    *lastStatus = result;
    const uint32_t error = FromQarToFwuErrorCode(static_cast<int32_t>(result));
    // No reply yet: the connection stays open and s_endReplyCollected stays false. While the state
    // is still updating, progress is reported as end-pending.
    if (result == static_cast<uint32_t>(FW_STATUS_NO_END_REPLY)) {
        if (*state == FW_STATE_UPDATE) {
            *progress = FW_PROGRESS_END_PENDING;
            *reserved = 0;
        }
        return Fail(error);
    }
    // Any other result, including a reply of the wrong length, is final and ends the collecting.
    s_endReplyCollected = true;
    // The helper may already have closed the connection when it could not get its buffer.
    if (fwuclt.connected != 0) CloseFwu();
    // Fail serves here just to store and return the translated result, whatever it is.
    return Fail(error);
}

// Lets a caller tell a final result from a poll that merely found no reply, as both come back as a
// code from Rendle_QueryStatus_Get_Response.
bool PollCollectedEndReply() {
    return s_endReplyCollected;
}

// ---- status registers ------------------------------------------------------------

uint32_t RendleCheckPowerSource(uint32_t* source) {
    if (source == nullptr) return Fail(FWU_INVALID_POINTER);
    *source = POWER_SOURCE_UNKNOWN;
    uint32_t fwsts1 = 0;
    if (ReadFwStatusRegValue(1, &fwsts1) != STATUS_SUCCESS) return Fail(FWU_NO_RESPONSE);
    // Values other than the two known sources are reported as unknown instead of being passed on
    // raw.
    const uint32_t bits = Fwsts1PowerSource(fwsts1);
    *source = bits == POWER_SOURCE_AC || bits == POWER_SOURCE_DC ? bits : POWER_SOURCE_UNKNOWN;
    return Succeed();
}

// An offset of 0 marks a register number that has no register. The value is written only after a
// complete read.
uint32_t ReadFwStatusRegValue(uint32_t number, uint32_t* value) {
    const uint32_t offset = FwStatusRegisterOffset(number);
    if (value == nullptr || offset == 0) return STATUS_NULL_ARGUMENT;
    std::array<uint8_t, 4> bytes{};
    // The comparison is made in signed arithmetic so that a negative result counts as a failure;
    // converted to unsigned it would look like a very long read. Fewer than 4 bytes is rejected as
    // well.
    if (pci_sysfs_read_config(bytes.data(), offset, bytes.size()) < static_cast<ssize_t>(bytes.size())) {
        return STATUS_NULL_ARGUMENT;
    }
    *value = le::Read32Or(bytes, 0);
    return STATUS_SUCCESS;
}

// ---- restore point ------------------------------------------------------------

uint32_t SaveRestorePoint(const char* path) {
    // The status value itself is not used; the call serves as a check that the firmware answers,
    // before the path is looked at.
    uint32_t lastStatus = 0;
    const uint32_t status = GetLastStatus(&lastStatus);
    if (status != FWU_SUCCESS) return status;
    if (path == nullptr || *path == '\0') return Fail(FWU_RESTORE_POINT_IMAGE_FAILURE);
    // Refuses an existing file before the download starts. WriteNewFile repeats the test when it
    // creates the file, which covers one that appears meanwhile or cannot be opened for reading.
    if (FILE* existing = std::fopen(path, "rb")) {
        std::fclose(existing);
        return Fail(FWU_FILE_EXISTS);
    }

    const uint32_t result = EnsureConnection();
    if (result != FWU_SUCCESS) return result;
    std::vector<uint8_t> image;
    {
        // The inner block ends the connection as soon as the image is complete, before the file is
        // written.
        const CloseAtEnd close;
        const uint32_t request = FWU_GET_RESTORE_POINT_SIZE;
        _FWU_RESTORE_POINT_SIZE_REPLY sizeReply;
        if (Exchange(&request, sizeof request, sizeReply, FWU_RESTORE_POINT_IMAGE_FAILURE) != STATUS_SUCCESS) {
            return g_fwuError;
        }
        if (sizeReply.type != FWU_GET_RESTORE_POINT_SIZE_REPLY) return Fail(FWU_UNSUPPORTED_MESSAGE);
        const uint32_t size = sizeReply.size;
        // The size comes from the firmware and is bounded before it is used for an allocation.
        if (sizeReply.status != 0 || size == 0 || size > FWU_RESTORE_POINT_MAX_SIZE) {
            return Fail(FWU_RESTORE_POINT_IMAGE_FAILURE);
        }
        const uint32_t maxLength = GetBufferSize(&fwuclt);
        std::vector<uint8_t> message;
        if (!Allocate(image, size) || !Allocate(message, maxLength)) return Fail(FWU_NO_MEMORY);

        for (uint32_t received = 0; received < size;) {
            std::fill(message.begin(), message.end(), 0);
            const uint32_t dataRequest = FWU_GET_RESTORE_POINT_DATA;
            if (VobiSendMessage(&fwuclt, &dataRequest, sizeof dataRequest, FWU_SEND_TIMEOUT_MS) != STATUS_SUCCESS) {
                return Fail(FWU_RESTORE_POINT_IMAGE_FAILURE);
            }
            // Reset on each pass, because the receive call replaces the capacity with the length
            // of the last reply.
            uint32_t length = maxLength;
            if (VobiReceiveMessage(&fwuclt, message.data(), &length, 0) != STATUS_SUCCESS ||
                length < FWU_RESTORE_POINT_DATA_HEADER_LENGTH) {
                return Fail(FWU_RESTORE_POINT_IMAGE_FAILURE);
            }
            const auto piece = ReadRecord<_FWU_RESTORE_POINT_DATA_REPLY>(message, 0);
            // The piece must follow what came before, fit the image and lie
            // within the bytes this reply actually carried.
            const uint32_t carried = length - FWU_RESTORE_POINT_DATA_HEADER_LENGTH;
            // Since received is below size, size - received cannot wrap: with 900 of 1000 bytes
            // held, a piece of 200 exceeds the remaining 100 and is refused. A zero length is
            // refused too, as it would keep the loop running without progress.
            if (piece.type != FWU_GET_RESTORE_POINT_DATA_REPLY || piece.status != 0 || piece.offset != received ||
                piece.length == 0 || piece.length > size - received || piece.length > carried) {
                return Fail(FWU_RESTORE_POINT_IMAGE_FAILURE);
            }
            std::memcpy(image.data() + received, message.data() + FWU_RESTORE_POINT_DATA_HEADER_LENGTH, piece.length);
            received += piece.length;
        }
    }
    // Reached only with the whole image in memory, so a broken transfer never creates the file.
    const uint32_t written = WriteNewFile(path, image);
    if (written != FWU_SUCCESS) return Fail(written);
    return Succeed();
}

namespace linux_wrapper_testing {

// Closes the connections and returns the state defined here to its initial values; g_fwuError is
// not among them.
void ResetState() {
    VobiUninitialize(&fwuclt);
    for (auto& handle : VobiClients) VobiUninitialize(&handle);
    g_VobiMaxBuffersize = 0;
    g_ignore = 0;
    g_sku = g_hwSku = g_vendor = g_lastStatus = 0;
    g_ver = {};
    g_interfaces = 0;
    g_DataFormatVersion = 0;
    g_lastResetType = 0;
    s_endReplyCollected = false;
}

}  // namespace linux_wrapper_testing
