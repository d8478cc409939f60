/*
 * Asks the kernel client and the attestation client for live settings and writes them as text into
 * the caller's buffer. A getter sends a request over the handle GetterClient supplies, checks the
 * reply's length and contents, and only then formats the value. Kernel requests share one exchange
 * that has already reported its failure on return; the attestation path silences the exchange and
 * chooses the printed line and the status itself. A failed exchange is returned as an error status
 * and not turned into a text.
 */
#include "telvis/getfeature_kernel.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "common/errorlist.h"
#include "common/little_endian.h"
#include "common/string_list.h"
#include "common/vobi_api.h"
#include "common/vobi_devids.h"
#include "common/vrask.h"
#include "telvis/getfeature.h"
#include "telvis/getfeature_values.h"
#include "telvis/plat_info.h"
#include "telvis/telvis_errorhandler.h"
#include "telvis/telvis_stringlist.h"
#include "telvis/vobi_exchange.h"
#include "telvis/vrask_client.h"

namespace {

constexpr uint32_t kUnused = 40;
// plat_info's TELVIS_STATUS_UNEXPECTED_RESULT (a reply too short for a
// field): its header redefines the kernel client's codes, so it cannot be
// included beside vrask_client.h.
constexpr uint32_t kUnexpectedResult = TELVIS_STATUS_UNEXPECTED_RESULT;
constexpr uint32_t kWordFormat = 71;  // "0x%08X"

// Values of the reply header's result byte. Two of them end as errors, while kSlotUnused is a
// valid answer with a text of its own.
constexpr UINT8 kSlotInvalidIndex = 0xE4;
constexpr UINT8 kSlotInUse = 0xE5;
constexpr UINT8 kSlotUnused = 0xE6;
constexpr size_t kValueOffset = 4;                           // slot and C-link replies
// The order fixes the order of the words handed back, which GetAutobistFeature unpacks by
// position. Both words are there only if the reply has at least 16 bytes.
constexpr std::array<size_t, 2> kSelfTestOffsets = {8, 12};  // the valid word, the state word
constexpr std::array<size_t, 1> kClinkOffsets = {kValueOffset};
constexpr size_t kOemTagLength = 4;
constexpr uint8_t kManageabilityBit = 0x04;

using getfeature_values::Compose;
using getfeature_values::EnabledText;
using getfeature_values::TelvisText;
using getfeature_values::Text;
using getfeature_values::UnknownText;

using getfeature_values::Fail;

// One kernel-client request; a failure has been reported by the exchange.
uint32_t KernelExchange(std::span<const UINT8> request, UINT32 minimum, UINT32 errorCode, VraskBytes& reply) {
    // Required by the exchange but not passed on; the callers bound their reads by the reply's own
    // size.
    UINT32 received = 0;
    return VraskExchange(GetterClient(VOBI_CLIENT_KERNEL), request, minimum, errorCode, reply, received);
}

// The u32 words at `offsets` of the reply to a body-less request; 32 when
// the reply ends before one of them.
template <size_t N>
uint32_t HeaderRequestWords(UINT8 group, UINT8 command, UINT32 minimum, const std::array<size_t, N>& offsets,
                            std::array<uint32_t, N>& words) {
    VraskBytes reply;
    const uint32_t status =
        KernelExchange(VraskHeaderRequest(group, command), minimum, TELVIS_ERROR_KERNEL_CLIENT, reply);
    if (status != STATUS_SUCCESS) return status;
    // A reply that ends early can leave the first words already stored, so callers look at `words`
    // only after success.
    for (size_t i = 0; i < N; ++i) {
        const std::optional<uint32_t> word = le::Read32(reply, offsets[i]);
        if (!word) return Fail(kUnexpectedResult);
        words[i] = *word;
    }
    return STATUS_SUCCESS;
}

// The rule's data, within the reply and its length byte.
uint32_t RuleData(UINT32 rule, VraskBytes& reply, std::span<const UINT8>& data) {
    const uint32_t status =
        KernelExchange(VraskRuleRequest(rule), VRASK_RULE_MIN_LENGTH, TELVIS_ERROR_UPDATE_CLIENT, reply);
    if (status != STATUS_SUCCESS) return status;
    const std::optional<std::span<const UINT8>> held = VraskRuleData(reply);
    // The length byte claims more data than the reply holds, or there is no length byte to read.
    if (!held) return Fail(kUnexpectedResult);
    // The span points into `reply`, so the caller must keep that buffer alive and unchanged for as
    // long as it uses the data.
    data = *held;
    return STATUS_SUCCESS;
}

uint32_t SlotValue(char* value, UINT8 slot) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    VraskBytes reply;
    const uint32_t status =
        KernelExchange(VraskSlotRequest(slot), VRASK_SLOT_MIN_LENGTH, TELVIS_ERROR_KERNEL_CLIENT, reply);
    if (status != STATUS_SUCCESS) return status;
    // The result byte lies inside the header, so the length is checked before it is indexed.
    if (reply.size() < sizeof(_VRASK_HEADER)) return Fail(kUnexpectedResult);
    // Judged before the value word, because for these results the word is not used. Other results
    // go on to the read below.
    switch (reply[offsetof(_VRASK_HEADER, result)]) {
        case kSlotInvalidIndex:
            return Fail(TELVIS_ERROR_SLOT_INVALID_INDEX);
        case kSlotInUse:
            return Fail(TELVIS_ERROR_SLOT_IN_USE);
        case kSlotUnused:
            // An empty slot is an answer, not a failure, so the caller gets a text and normally a
            // success status.
            return TelvisText(value, kUnused);
        default:
            break;
    }
    // Little-endian: bytes 34 12 00 00 are shown as 0x00001234.
    const std::optional<uint32_t> word = le::Read32(reply, kValueOffset);
    if (!word) return Fail(kUnexpectedResult);
    return Compose(value, GetTelvisString(kWordFormat), static_cast<unsigned>(*word));
}

// ---- the attestation client --------------------------------------------------------

constexpr uint32_t kReKeyQuery = 0x00030000;
constexpr uint32_t kGroupIdQuery = 0x00010005;
constexpr size_t kAttestationRequestLength = 32;
// Both words must be zero for a reply to count as accepted; AttestationWord checks them before it
// reads the value.
constexpr size_t kStatusOffsets[] = {12, 24};
constexpr size_t kReKeyFlagsOffset = 32;
constexpr size_t kGroupIdOffset = 36;
constexpr uint32_t kReKeyNeededBit = 1u << 6;

std::array<UINT8, kAttestationRequestLength> AttestationRequest(uint32_t query) {
    // Zeroed first, since the writes below leave gaps, such as bytes 2 and 3, that would otherwise
    // be sent with undefined contents. Only `query` differs between requests.
    std::array<UINT8, kAttestationRequestLength> request{};
    le::Write16(request, 0, 0x0300);
    le::Write32(request, 4, 0x14000000);
    le::Write32(request, 8, 16);
    le::Write32(request, 16, query);
    return request;
}

// The line printed and the status returned for each failing step.
struct StepReport {
    uint32_t line;
    std::optional<uint32_t> status;  // nullopt: the transport's
};

StepReport ReportOf(VobiExchangeStep step) {
    // The printed line and the returned status can differ: a failed receive prints
    // STATUS_VOBI_SEND but returns kUnexpectedResult.
    switch (step) {
        case VobiExchangeStep::kConnect:
            return {TELVIS_ERROR_KERNEL_CLIENT, std::nullopt};
        case VobiExchangeStep::kLength:
            return {TELVIS_STATUS_LENGTH_TOO_SMALL, TELVIS_STATUS_LENGTH_TOO_SMALL};
        case VobiExchangeStep::kMemory:
            return {STATUS_VOBI_SEND, TELVIS_STATUS_NO_MEMORY};
        case VobiExchangeStep::kSend:
            return {STATUS_VOBI_SEND, STATUS_VOBI_SEND};
        case VobiExchangeStep::kReceive:
            return {STATUS_VOBI_SEND, kUnexpectedResult};
        // kNone is no failing step; it is listed so that the switch covers it, and it shares the
        // general result below.
        case VobiExchangeStep::kEmpty:
        case VobiExchangeStep::kNone:
            break;
    }
    return {kUnexpectedResult, kUnexpectedResult};
}

uint32_t Unexpected() {
    PrintClientError(kUnexpectedResult);
    return kUnexpectedResult;
}

// The u32 at `offset` of the attestation client's answer to `query`, read
// only from an accepted reply that holds it.
uint32_t AttestationWord(uint32_t query, size_t offset, uint32_t& word) {
    VOBI_CLIENT_HANDLE& handle = GetterClient(VOBI_CLIENT_ATTESTATION);
    std::vector<UINT8> reply;
    // Filled in by the exchange and consulted only when the status shows a failure.
    VobiExchangeStep failed = VobiExchangeStep::kNone;
    // printErrors is off so that the exchange stays silent and the one line printed is the one
    // ReportOf chooses.
    const uint32_t status =
        VobiExchange(handle, GuidList[VOBI_CLIENT_ATTESTATION], AttestationRequest(query), ATTESTATION_MIN_LENGTH,
                     VOBI_DEFAULT_RECEIVE_SIZE, 0, reply, {.printErrors = false}, &failed);
    if (status != STATUS_SUCCESS) {
        const StepReport report = ReportOf(failed);
        PrintClientError(report.line);
        // Only a failed connect has no status of its own, and there the exchange's status is
        // passed through.
        return report.status.value_or(status);
    }
    for (size_t at : kStatusOffsets) {
        const std::optional<uint32_t> field = le::Read32(reply, at);
        // A reply too short for a status word is treated like one that carries an error.
        if (!field || *field != 0) return Unexpected();
    }
    const std::optional<uint32_t> field = le::Read32(reply, offset);
    if (!field) return Unexpected();
    // Written only at the very end, so after a failure the caller's variable still has its old
    // value.
    word = *field;
    return STATUS_SUCCESS;
}

}  // namespace

uint32_t GetBrxGlobalState(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    VraskBytes reply;
    std::span<const UINT8> data;
    const uint32_t status = RuleData(VRASK_RULE_MANAGEABILITY_STATE, reply, data);
    if (status != STATUS_SUCCESS) return status;
    // A rule may carry no data, and the next line needs one byte. Only bit 2 of it counts: 0x06
    // gives "Enabled", 0x03 "Disabled".
    if (data.empty()) return Fail(kUnexpectedResult);
    return EnabledText(value, (data[0] & kManageabilityBit) != 0);
}

uint32_t GetOemTagFeature(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    VraskBytes reply;
    std::span<const UINT8> data;
    const uint32_t status = RuleData(VRASK_RULE_OEM_TAG, reply, data);
    if (status != STATUS_SUCCESS) return status;
    // The length must match exactly; longer data is rejected too. After this check the four-byte
    // read cannot run short.
    if (data.size() != kOemTagLength) return Fail(kUnexpectedResult);
    return Compose(value, GetTelvisString(kWordFormat), static_cast<unsigned>(le::Read32Or(data, 0)));
}

// The slot number goes into the request as it stands, counted from 1.
uint32_t GetSlot1SysIndIDFeature(char* value) {
    return SlotValue(value, 1);
}

uint32_t GetSlot2SysIndIDFeature(char* value) {
    return SlotValue(value, 2);
}

uint32_t GetSlot3SysIndIDFeature(char* value) {
    return SlotValue(value, 3);
}

uint32_t GetAutobistFeature(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    std::array<uint32_t, 2> words{};
    const uint32_t status = HeaderRequestWords(VRASK_GROUP_SELF_TEST, VRASK_COMMAND_GET_SELF_TEST,
                                               VRASK_SELF_TEST_MIN_LENGTH, kSelfTestOffsets, words);
    if (status != STATUS_SUCCESS) return status;
    const auto [valid, state] = words;
    // Unless the first word is exactly 1 the state word is not looked at. The row then shows the
    // unknown text and is not an error.
    if (valid != 1) return UnknownText(value);
    // Only bit 0 matters: a state of 3 reads "Enabled", 2 reads "Disabled".
    return EnabledText(value, (state & 1) != 0);
}

uint32_t GetClinkAllowedStateFeature(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    std::array<uint32_t, 1> state{};
    const uint32_t status =
        HeaderRequestWords(VRASK_GROUP_CLINK, VRASK_COMMAND_GET_CLINK, VRASK_CLINK_MIN_LENGTH, kClinkOffsets, state);
    if (status != STATUS_SUCCESS) return status;
    // 0 and 1 are the known states; 2 and above give the unknown text and do not pass for
    // "Enabled".
    if (state[0] > 1) return UnknownText(value);
    return EnabledText(value, state[0] == 1);
}

uint32_t GetReKeyNeeded(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    uint32_t flags = 0;
    const uint32_t status = AttestationWord(kReKeyQuery, kReKeyFlagsOffset, flags);
    if (status != STATUS_SUCCESS) return status;
    // The mask is 0x40, so flags of 0x41 give "True" and 0x3F gives "False".
    return Text(value, (flags & kReKeyNeededBit) != 0 ? "True" : "False");
}

uint32_t GetQattestGid(char* value) {
    if (value == nullptr) return STATUS_NULL_ARGUMENT;
    // The unknown text goes in first, so the buffer already holds something printable if the query
    // fails, even though the failure status is returned.
    uint32_t status = UnknownText(value);
    if (status != STATUS_SUCCESS) return status;
    uint32_t group = 0;
    status = AttestationWord(kGroupIdQuery, kGroupIdOffset, group);
    if (status != STATUS_SUCCESS) return status;
    // Without zero padding, unlike the eight-digit words above: 0x2B shows as "0x2B".
    return Compose(value, "0x%X", static_cast<unsigned>(group));
}
