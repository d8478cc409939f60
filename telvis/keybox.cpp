#include "telvis/keybox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "common/fileio.h"
#include "common/little_endian.h"
#include "common/safe_func_wrapper.h"
#include "common/vobi_api.h"
#include "telvis/getfeature_values.h"
#include "telvis/vobi_exchange.h"
#include "telvis/vrask_client.h"

namespace {

using Header = std::array<UINT8, sizeof(_KEYBOX_HEADER)>;

constexpr UINT32 kProvisioned = 127;     // of the tool's table: "Provisioned"
constexpr UINT32 kNotProvisioned = 128;  // "Not Provisioned"

// The keybox client's requests print nothing and wait 10 seconds.
constexpr VobiExchangeOptions kExchangeOptions{
    .printErrors = false, .noMemoryStatus = KEYBOX_STATUS_NO_MEMORY, .timeoutMs = KEYBOX_TIMEOUT_MS};
// The reply may fill the whole reply buffer.
constexpr UINT32 kWholeBuffer = std::numeric_limits<UINT32>::max();

struct FirmwareResult {
    UINT32 result;
    UINT32 status;
};
constexpr FirmwareResult kProvisionResults[] = {
    {.result = 0, .status = STATUS_SUCCESS},
    {.result = KEYBOX_FW_BAD_CRC, .status = KEYBOX_STATUS_BAD_CRC},
    {.result = KEYBOX_FW_BAD_MAGIC, .status = KEYBOX_STATUS_BAD_MAGIC},
    {.result = KEYBOX_FW_CEK_INVALID, .status = KEYBOX_STATUS_CEK_INVALID},
    {.result = KEYBOX_FW_CEK_NOT_AVAILABLE, .status = KEYBOX_STATUS_CEK_NOT_AVAILABLE},
    {.result = KEYBOX_FW_AFTER_EOM, .status = KEYBOX_STATUS_AFTER_EOM},
    {.result = KEYBOX_FW_UNKNOWN_ERROR, .status = KEYBOX_STATUS_UNKNOWN_ERROR},
};

// What a reply is checked against, in this order.
struct ReplyChecks {
    UINT32 command;
    UINT32 badVersion;
    UINT32 badCommand;
    UINT32 badLength;  // also a reply shorter than the header
    // The provisioning reply is copied whole into the header record, so a
    // longer one fails the bounded copy; the query takes the header's bytes.
    bool copiesWholeReply;
};
constexpr ReplyChecks kProvisionChecks{.command = KEYBOX_COMMAND_PROVISION,
                                       .badVersion = KEYBOX_STATUS_PROVISION_VERSION,
                                       .badCommand = KEYBOX_STATUS_PROVISION_COMMAND,
                                       .badLength = KEYBOX_STATUS_PROVISION_LENGTH,
                                       .copiesWholeReply = true};
constexpr ReplyChecks kQueryChecks{.command = KEYBOX_COMMAND_QUERY,
                                   .badVersion = KEYBOX_STATUS_QUERY_VERSION,
                                   .badCommand = KEYBOX_STATUS_QUERY_COMMAND,
                                   .badLength = KEYBOX_STATUS_QUERY_LENGTH,
                                   .copiesWholeReply = false};

// The provisioning request, which holds the keybox: wiped however the
// request ends.
struct ProvisionRequest {
    std::array<UINT8, KEYBOX_PROVISION_REQUEST_SIZE> bytes{};
    ProvisionRequest() = default;
    ProvisionRequest(const ProvisionRequest&) = delete;
    ProvisionRequest& operator=(const ProvisionRequest&) = delete;
    ~ProvisionRequest() { explicit_bzero(bytes.data(), bytes.size()); }
    std::span<UINT8> Keybox() { return std::span(bytes).subspan(sizeof(_KEYBOX_HEADER)); }
};

void PutHeader(std::span<UINT8> message, UINT32 command, UINT32 length) {
    le::Write32(message, offsetof(_KEYBOX_HEADER, version), KEYBOX_INTERFACE_VERSION);
    le::Write32(message, offsetof(_KEYBOX_HEADER, command), command);
    le::Write32(message, offsetof(_KEYBOX_HEADER, status), 0);
    le::Write32(message, offsetof(_KEYBOX_HEADER, length), length);
}

// Reads the keybox file into `keybox` (144 bytes). The size is the opened
// file's own, so a file that changes between a look and the read cannot
// pass; a FIFO or device named by mistake is refused, never waited on.
UINT32 ReadKeyboxFile(const char* path, std::span<UINT8> keybox) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return KEYBOX_STATUS_OPEN_FAILED;
    OwnedFile file(::fdopen(fd, "rb"));
    if (!file) {
        ::close(fd);
        return KEYBOX_STATUS_OPEN_FAILED;
    }
    // Unbuffered, so that no copy of the keybox stays in the stream's buffer.
    if (std::setvbuf(file.get(), nullptr, _IONBF, 0) != 0) return KEYBOX_STATUS_OPEN_FAILED;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(KEYBOX_FILE_SIZE)) {
        return KEYBOX_STATUS_FILE_SIZE;
    }
    const std::span<UINT8> parts[] = {keybox.first(KEYBOX_FILE_FIRST_PART), keybox.subspan(KEYBOX_FILE_FIRST_PART)};
    for (const std::span<UINT8> part : parts) {
        int32_t count = 0;
        const UINT32 status = FileRead(file.get(), part.data(), static_cast<UINT32>(part.size()), &count);
        if (status != STATUS_SUCCESS || count != static_cast<int32_t>(part.size())) return KEYBOX_STATUS_FILE_SIZE;
    }
    return STATUS_SUCCESS;
}

// One request to the keybox client on HciClient; the reply's header into
// `header` when it is one.
UINT32 KeyboxExchange(std::span<const UINT8> request, const ReplyChecks& checks, Header& header) {
    std::vector<UINT8> reply;
    const UINT32 status =
        VobiExchange(HciClient, GuidList[VOBI_CLIENT_KEYBOX], request, 0, kWholeBuffer, 0, reply, kExchangeOptions);
    if (status != STATUS_SUCCESS) return status;
    const size_t copy = checks.copiesWholeReply ? reply.size() : std::min(reply.size(), header.size());
    const UINT32 copied =
        ByteCopy(header.data(), static_cast<UINT32>(header.size()), reply.data(), static_cast<UINT32>(copy));
    if (copied != STATUS_SUCCESS) return copied;
    if (reply.size() < header.size()) return checks.badLength;
    if (le::Read32Or(header, offsetof(_KEYBOX_HEADER, version), 0) != KEYBOX_INTERFACE_VERSION) {
        return checks.badVersion;
    }
    if (le::Read32Or(header, offsetof(_KEYBOX_HEADER, command), 0) != (checks.command | KEYBOX_RESPONSE_FLAG)) {
        return checks.badCommand;
    }
    if (le::Read32Or(header, offsetof(_KEYBOX_HEADER, length), 0) != 0) return checks.badLength;
    return STATUS_SUCCESS;
}

UINT32 FirmwareStatus(const Header& header) {
    return le::Read32Or(header, offsetof(_KEYBOX_HEADER, status), 0);
}

}  // namespace

UINT32 ProvisionKeybox(const char* path) {
    if (path == nullptr) return STATUS_FAILURE;
    ProvisionRequest request;
    const UINT32 read = ReadKeyboxFile(path, request.Keybox());
    if (read != STATUS_SUCCESS) return read;
    PutHeader(request.bytes, KEYBOX_COMMAND_PROVISION, static_cast<UINT32>(KEYBOX_FILE_SIZE));

    Header header{};
    const UINT32 status = KeyboxExchange(request.bytes, kProvisionChecks, header);
    if (status != STATUS_SUCCESS) return status;
    const UINT32 result = FirmwareStatus(header);
    for (const FirmwareResult& row : kProvisionResults) {
        if (row.result == result) return row.status;
    }
    return KEYBOX_STATUS_PROVISION_STATUS;
}

UINT32 IsKeyboxProvisioned() {
    Header request{};
    PutHeader(request, KEYBOX_COMMAND_QUERY, 0);
    Header header{};
    const UINT32 status = KeyboxExchange(request, kQueryChecks, header);
    if (status != STATUS_SUCCESS) return status;
    return FirmwareStatus(header) == 0 ? STATUS_SUCCESS : KEYBOX_STATUS_NOT_PROVISIONED;
}

UINT32 GetKeyboxProv(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    switch (IsKeyboxProvisioned()) {
        case STATUS_SUCCESS:
            return getfeature_values::TelvisText(value, kProvisioned);
        case KEYBOX_STATUS_NOT_PROVISIONED:
            return getfeature_values::TelvisText(value, kNotProvisioned);
        default:
            return getfeature_values::UnknownText(value);
    }
}
