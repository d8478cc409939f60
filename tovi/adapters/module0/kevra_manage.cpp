/*
 * Lets the driver talk to the adapter's management firmware through a RAM window and a control
 * register. A command is laid out in the window as little-endian dwords, then a pending bit is set
 * and later polled until it clears, so the window must be filled before that bit is raised. On top
 * of this handshake sit a DHCP payload sender, a firmware loader and a generic command exchange
 * that reads the reply back from the same window. Other routines read mode registers and a cookie
 * to decide on transmit filtering and pass-through, or access the flex window byte by byte.
 */
#include "tovi/adapters/module0/kevra_manage.h"

#include <algorithm>
#include <array>
#include <span>

#include "common/little_endian.h"
#include "tovi/adapters/module0/kevra_api.h"
#include "tovi/adapters/module0/kevra_osdep.h"
#include "tovi/adapters/module0/kevra_trace.h"
#include "tovi/src/os_i.h"

namespace {

constexpr UINT32 kFwResetStatus = 0x1500;
constexpr UINT32 kFwResetDone = 1u << 18;

constexpr UINT32 kManc = 0x5820;
constexpr UINT32 kMancFlexEnabled = 1u << 0;
// Both bits are compared together, so pass-through needs exactly 01; a value of 11 does not count
// as on.
constexpr UINT32 kMancPassThroughBits = 0x3;
constexpr UINT32 kMancPassThroughOn = 0x1;
constexpr UINT32 kMancReceiveManagement = 1u << 17;
constexpr UINT32 kMancFlexBusy = 1u << 30;

constexpr UINT32 kFactps = 0x5B30;
constexpr UINT32 kFactpsClockGated = 1u << 29;

constexpr UINT32 kFwsm = 0x5B54;
constexpr UINT32 kFwsmModeMask = 0x7u << 1;
constexpr UINT32 kFwsmModeShift = 1;
constexpr UINT32 kFwsmModePassThrough = 2;
constexpr UINT32 kFwsmModeManageability = 3;
constexpr UINT32 kFwsmModeLoadable = 4;
constexpr UINT32 kFwsmLoadReady = 1u << 15;

constexpr UINT32 kHostIfRam = 0x8800;
constexpr UINT32 kCookieOffset = 0x6F0;  // within the RAM window: 0x8EF0
constexpr UINT32 kCookieBytes = 16;
constexpr UINT32 kCookieSignature = 0x58524251;  // "QBRX", first character in the low byte
constexpr UINT8 kCookieFilterTx = 0x01;

constexpr UINT32 kHicr = 0x8F00;
constexpr UINT32 kHicrEnabled = 1u << 0;
constexpr UINT32 kHicrCommandPending = 1u << 1;
constexpr UINT32 kHicrStatusValid = 1u << 2;
constexpr UINT32 kHicrFwResetRequest = 1u << 6;
constexpr UINT32 kHicrFwResetConfirm = 1u << 7;
constexpr UINT32 kHicrMemoryBase = 1u << 9;

constexpr UINT32 kHostIfPageSelect = 0x8F40;
constexpr UINT32 kPageSelectEnable = 0x10000;
constexpr UINT32 kPageWords = 256;
constexpr UINT32 kPageStride = 1024;
// 65536 bytes make 64 pages of 1024. The highest page offset is 63 * 1024 = 64512, which stays
// below kPageSelectEnable and so never carries into that bit.
constexpr UINT32 kMaxFirmwareBytes = 65536;

// Poll counts, not times. With AwaitRegister's default delay of 1 ms they amount to roughly that
// many milliseconds; the flex wait passes its own longer delay.
constexpr UINT32 kCommandPolls = 500;
constexpr UINT32 kEnablePolls = 10;
constexpr UINT32 kFwResetPolls = 1000;
constexpr UINT32 kFwModePolls = 500;
constexpr UINT32 kFwStartPolls = 500;
constexpr UINT32 kFlexBusyPolls = 10;
constexpr UINT32 kFlexBusyPollMs = 5;
constexpr UINT32 kFlexWindowBytes = 2048;

constexpr UINT16 kNvmInitControl2 = 0x000F;
constexpr UINT16 kNvmManageabilityMask = 0x6000;
constexpr UINT16 kNvmManageabilityPassThrough = 0x4000;

// Masks before shifting, so the result is the bare mode number: a register value of 0x8006 gives
// 0x6 >> 1 = 3.
UINT32 FwsmMode(kevra_hw* hw) {
    return (kevra_read_reg(hw, kFwsm) & kFwsmModeMask) >> kFwsmModeShift;
}

// Polls `reg` every `delay_ms` milliseconds, at most `polls` times, until `done` holds for its value.
template <typename Done>
bool AwaitRegister(kevra_hw* hw, UINT32 reg, UINT32 polls, Done done, UINT32 delay_ms = 1) {
    // The register is read before the first delay, so a condition that already holds costs no
    // sleep.
    for (UINT32 i = 0; i < polls; ++i) {
        if (done(kevra_read_reg(hw, reg))) return true;
        ToviDelayMilliseconds(delay_ms);
    }
    return false;
}

bool CommandDone(UINT32 hicr) {
    return (hicr & kHicrCommandPending) == 0;
}

// The flex window is only touched while the firmware is not busy with it.
bool AwaitFlexIdle(kevra_hw* hw) {
    // Ten polls 5 ms apart bound the wait to about 50 ms. The flex routines call this for each
    // byte access, so the bound applies per access and not to the whole transfer.
    return AwaitRegister(
        hw, kManc, kFlexBusyPolls, [](UINT32 manc) { return (manc & kMancFlexBusy) == 0; }, kFlexBusyPollMs);
}

bool ManageabilityClockRunning(kevra_hw* hw) {
    return (kevra_read_reg(hw, kFactps) & kFactpsClockGated) == 0;
}

// The sum is widened to 64 bits because a large offset could wrap in 32: 0xFFFFFFFF + 2 would
// become 1 and pass. Offset 2047 with length 1 is the last range accepted; an empty range is
// refused.
bool FlexRangeValid(UINT32 offset, UINT32 length) {
    return length != 0 && UINT64{offset} + length <= kFlexWindowBytes;
}

// Gives the mapped address for 8-bit access, whereas the command paths write whole dwords. It does
// no bounds check, so callers run FlexRangeValid first.
UINT8* FlexByte(kevra_hw* hw, UINT32 offset) {
    return hw->hw_addr + kHostIfRam + offset;
}

// Places each field at a fixed byte position, so the checksum and the register writes work on the
// same bytes whatever the host's byte order.
std::array<UINT8, sizeof(kevra_host_mng_command_header)> HeaderBytes(const kevra_host_mng_command_header& hdr) {
    std::array<UINT8, sizeof(kevra_host_mng_command_header)> bytes{};
    bytes[0] = hdr.command_id;
    bytes[1] = hdr.checksum;
    le::Write16(bytes, 2, hdr.reserved1);
    le::Write16(bytes, 4, hdr.reserved2);
    le::Write16(bytes, 6, hdr.command_length);
    return bytes;
}

// Decodes from the raw bytes by position and leaves them untouched, since the caller still needs
// them for the checksum.
kevra_host_mng_dhcp_cookie CookieFrom(std::span<const UINT8, kCookieBytes> bytes) {
    kevra_host_mng_dhcp_cookie cookie{};
    cookie.signature = le::Read32Or(bytes, 0);
    cookie.status = bytes[4];
    cookie.reserved0 = bytes[5];
    cookie.vlan_id = le::Read16Or(bytes, 6);
    cookie.reserved1 = le::Read32Or(bytes, 8);
    cookie.reserved2 = le::Read16Or(bytes, 12);
    cookie.reserved3 = bytes[14];
    cookie.checksum = bytes[15];
    return cookie;
}

}  // namespace

// Returns the two's complement of the byte sum, so adding the result to the bytes gives zero
// modulo 256. Bytes 0x10 and 0x20 sum to 0x30 and yield 0xD0. A null buffer yields 0, which a real
// buffer can yield too.
UINT8 kevra_calculate_checksum(UINT8* buffer, UINT32 length) {
    KevraTraceEntry("kevra_calculate_checksum");
    if (buffer == nullptr) return 0;
    UINT8 sum = 0;
    for (const UINT8 byte : std::span<const UINT8>(buffer, length)) sum = static_cast<UINT8>(sum + byte);
    return static_cast<UINT8>(0 - sum);
}

// Synchronous exchange: the buffer supplies the command and, on success, is overwritten with a
// reply of the same length. On failure it keeps the command, because the copy back comes last.
INT32 kevra_host_interface_command(kevra_hw* hw, UINT32* buffer, UINT32 length) {
    constexpr char kName[] = "kevra_host_interface_command";
    KevraTraceEntry(kName);
    // A caller given success would take its own command for the reply.
    if (!hw->mac.arc_subsystem_valid) {
        KevraReport("%s: Hardware doesn't support host interface command.\n", kName);
        return KEVRA_ERR_HOST_INTERFACE_COMMAND;
    }
    if (!hw->mac.asf_firmware_present) {
        KevraReport("%s: Firmware is not present.\n", kName);
        return KEVRA_ERR_HOST_INTERFACE_COMMAND;
    }
    // The window is accessed in whole dwords, so a length such as 6 is refused rather than
    // rounded.
    if (length == 0 || length % 4 != 0 || length > KEVRA_HI_MAX_BLOCK_BYTE_LENGTH) {
        KevraReport("%s: Buffer length failure.\n", kName);
        return KEVRA_ERR_HOST_INTERFACE_COMMAND;
    }
    const UINT32 hicr = kevra_read_reg(hw, kHicr);
    if ((hicr & kHicrEnabled) == 0) {
        KevraReport("%s: KEVRA_HOST_EN bit disabled.\n", kName);
        return KEVRA_ERR_HOST_INTERFACE_COMMAND;
    }
    const std::span<UINT32> words(buffer, length / 4);
    for (size_t i = 0; i < words.size(); ++i) kevra_write_reg(hw, kHostIfRam + static_cast<UINT32>(4 * i), words[i]);
    kevra_write_reg(hw, kHicr, hicr | kHicrCommandPending);

    // The predicate stores every value it reads, so the status check below uses the same reading
    // that showed the pending bit clear, without another register access.
    UINT32 last = 0;
    const bool done =
        AwaitRegister(hw, kHicr, kCommandPolls, [&last](UINT32 value) { return CommandDone(last = value); });
    if (!done || (last & kHicrStatusValid) == 0) {
        KevraReport("%s: Command has failed with no status valid.\n", kName);
        return KEVRA_ERR_HOST_INTERFACE_COMMAND;
    }
    for (size_t i = 0; i < words.size(); ++i) words[i] = kevra_read_reg(hw, kHostIfRam + static_cast<UINT32>(4 * i));
    return KEVRA_SUCCESS;
}

// Gate to pass before writing a new command into the window: the interface must be enabled and the
// previous command finished, or its contents would be overwritten while still in use.
INT32 kevra_mng_enable_host_if_generic(kevra_hw* hw) {
    constexpr char kName[] = "kevra_mng_enable_host_if_generic";
    KevraTraceEntry(kName);
    if (!hw->mac.arc_subsystem_valid) {
        KevraReport("%s: ARC subsystem not valid.\n", kName);
        return KEVRA_ERR_HOST_INTERFACE_COMMAND;
    }
    if ((kevra_read_reg(hw, kHicr) & kHicrEnabled) == 0) {
        KevraReport("%s: KEVRA_HOST_EN bit disabled.\n", kName);
        return KEVRA_ERR_HOST_INTERFACE_COMMAND;
    }
    // A command still pending (the DHCP command does not wait for its own) must finish first.
    if (!AwaitRegister(hw, kHicr, kEnablePolls, CommandDone)) {
        KevraReport("%s: Previous command timeout failed .\n", kName);
        return KEVRA_ERR_HOST_INTERFACE_COMMAND;
    }
    return KEVRA_SUCCESS;
}

// Copies bytes into the window at any offset and adds each data byte to *sum, which the caller
// must initialise. Padding and preserved bytes are not added. With offset 6 and length 5, two
// bytes go into the upper half of the dword at 4, and the other three into the dword at 8 with one
// zero byte after them.
INT32 kevra_mng_host_if_write_generic(kevra_hw* hw, UINT8* buffer, UINT16 length, UINT16 offset, UINT8* sum) {
    KevraTraceEntry("kevra_mng_host_if_write_generic");
    // Widening the offset keeps the 16-bit values from being judged by a truncated sum.
    if (length == 0 || UINT32{offset} + length > KEVRA_HI_MAX_MNG_DATA_LENGTH) return KEVRA_ERR_PARAM;
    std::span<const UINT8> rest(buffer, length);
    UINT32 dword_offset = kHostIfRam + (offset & ~3u);
    const auto add = [sum](UINT8 byte) { *sum = static_cast<UINT8>(*sum + byte); };

    if (const UINT32 lead = offset % 4u; lead != 0) {
        std::array<UINT8, 4> bytes{};
        // The dword is read first because the bytes below the start offset belong to earlier
        // content and must be written back unchanged.
        le::Write32(bytes, 0, kevra_read_reg(hw, dword_offset));
        UINT32 at = lead;
        for (; at < bytes.size() && !rest.empty(); ++at, rest = rest.subspan(1)) {
            bytes[at] = rest.front();
            add(rest.front());
        }
        kevra_write_reg(hw, dword_offset, le::Read32Or(bytes, 0));
        dword_offset += 4;
    }
    while (!rest.empty()) {
        std::array<UINT8, 4> bytes{};  // a last group shorter than 4 is padded with zero bytes
        const size_t count = std::min<size_t>(bytes.size(), rest.size());
        for (size_t i = 0; i < count; ++i) {
            bytes[i] = rest[i];
            add(rest[i]);
        }
        rest = rest.subspan(count);
        kevra_write_reg(hw, dword_offset, le::Read32Or(bytes, 0));
        dword_offset += 4;
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_mng_write_cmd_header_generic(kevra_hw* hw, kevra_host_mng_command_header* hdr) {
    KevraTraceEntry("kevra_mng_write_cmd_header_generic");
    // The checksum byte holds the data's running sum here, so the new checksum covers header and data.
    auto bytes = HeaderBytes(*hdr);
    // If the header bytes without the checksum sum to H and the data to S, this stores -(H + S),
    // so header and data together sum to zero. The caller's hdr is changed, so a second call with
    // the same header would no longer start from the data sum.
    hdr->checksum = kevra_calculate_checksum(bytes.data(), static_cast<UINT32>(bytes.size()));
    // Serialised again because the first array still holds the data sum in its checksum byte.
    bytes = HeaderBytes(*hdr);
    for (UINT32 at = 0; at < bytes.size(); at += 4) {
        kevra_write_reg(hw, kHostIfRam + at, le::Read32Or(bytes, at));
        kevra_write_flush(hw);
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_mng_write_dhcp_info_generic(kevra_hw* hw, UINT8* buffer, UINT16 length) {
    KevraTraceEntry("kevra_mng_write_dhcp_info_generic");
    kevra_host_mng_command_header hdr{};
    hdr.command_id = KEVRA_MNG_DHCP_TX_PAYLOAD_CMD;
    hdr.command_length = length;

    INT32 status = kevra_mng_enable_host_if_generic(hw);
    if (status != KEVRA_SUCCESS) return status;
    // The payload goes in right behind the space for the header, and its sum collects in the
    // zero-initialised checksum field. The header must follow the data because its checksum
    // depends on that sum. A zero length is refused here, before a header is written or the
    // command raised.
    status = kevra_mng_host_if_write_generic(hw, buffer, length, sizeof(hdr), &hdr.checksum);
    if (status != KEVRA_SUCCESS) return status;
    (void)kevra_mng_write_cmd_header_generic(hw, &hdr);
    // Completion is left to the next command's enable step.
    kevra_write_reg(hw, kHicr, kevra_read_reg(hw, kHicr) | kHicrCommandPending);
    return KEVRA_SUCCESS;
}

BOOLEAN kevra_check_mng_mode_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_check_mng_mode_generic");
    return FwsmMode(hw) == kFwsmModeManageability ? TRUE : FALSE;
}

BOOLEAN kevra_enable_tx_pkt_filtering_generic(kevra_hw* hw) {
    KevraTraceEntry("kevra_enable_tx_pkt_filtering_generic");
    // Starts from filtering on; only a failed precondition or a valid cookie with the transmit bit
    // clear turns it off. The flag in hw->mac matches the returned value on every path.
    hw->mac.tx_pkt_filtering = TRUE;
    if (!kevra_check_mng_mode(hw) || kevra_mng_enable_host_if_generic(hw) != KEVRA_SUCCESS) {
        hw->mac.tx_pkt_filtering = FALSE;
        return FALSE;
    }
    std::array<UINT8, kCookieBytes> bytes{};
    for (UINT32 at = 0; at < kCookieBytes; at += 4) {
        le::Write32(bytes, at, kevra_read_reg(hw, kHostIfRam + kCookieOffset + at));
    }
    hw->mng_cookie = CookieFrom(bytes);
    const UINT8 kept = hw->mng_cookie.checksum;
    hw->mng_cookie.checksum = 0;
    // The checksum is calculated with its own byte as zero, so that byte is cleared in the raw
    // copy as well; leaving it in would change the sum. The stored cookie therefore keeps a
    // checksum of 0.
    bytes[kCookieBytes - 1] = 0;
    // A cookie that cannot be trusted keeps filtering on.
    if (kept != kevra_calculate_checksum(bytes.data(), kCookieBytes) || hw->mng_cookie.signature != kCookieSignature) {
        return TRUE;
    }
    if ((hw->mng_cookie.status & kCookieFilterTx) == 0) hw->mac.tx_pkt_filtering = FALSE;
    return hw->mac.tx_pkt_filtering;
}

// Firmware presence and the receive-management bit are required in each case. After that the
// source of the mode depends on the hardware: the firmware mode register, an NVM word for two MAC
// types, or the management control register itself.
BOOLEAN kevra_enable_mng_pass_thru(kevra_hw* hw) {
    KevraTraceEntry("kevra_enable_mng_pass_thru");
    if (!hw->mac.asf_firmware_present) return FALSE;
    const UINT32 manc = kevra_read_reg(hw, kManc);
    if ((manc & kMancReceiveManagement) == 0) return FALSE;

    if (hw->mac.has_fwsm) {
        const UINT32 mode = FwsmMode(hw);
        return ManageabilityClockRunning(hw) && mode == kFwsmModePassThrough ? TRUE : FALSE;
    }
    if (hw->mac.type == kevra_VZ114 || hw->mac.type == kevra_VZ115) {
        const bool clocked = ManageabilityClockRunning(hw);
        UINT16 word = 0;  // an unread word counts as 0
        (void)kevra_read_nvm(hw, kNvmInitControl2, 1, &word);
        // Of the two masked bits only the higher may be set: 0x5000 masks to 0x4000 and matches,
        // while 0x6000 does not.
        return clocked && (word & kNvmManageabilityMask) == kNvmManageabilityPassThrough ? TRUE : FALSE;
    }
    return (manc & kMancPassThroughBits) == kMancPassThroughOn ? TRUE : FALSE;
}

INT32 kevra_flex_write(kevra_hw* hw, UINT32 offset, UINT8* buffer, UINT32 length) {
    KevraTraceEntry("kevra_flex_write");
    if (!hw->mac.asf_firmware_present) return KEVRA_ERR_MAC_INIT;
    if (!FlexRangeValid(offset, length)) return KEVRA_ERR_PARAM;
    if ((kevra_read_reg(hw, kManc) & kMancFlexEnabled) == 0) return KEVRA_ERR_HOST_INTERFACE_COMMAND;
    const std::span<const UINT8> bytes(buffer, length);
    // Idle is awaited again before every byte, so a timeout part way returns an error with the
    // earlier bytes already written.
    for (UINT32 i = 0; i < length; ++i) {
        if (!AwaitFlexIdle(hw)) return KEVRA_ERR_HOST_INTERFACE_COMMAND;
        (void)ToviWriteRegister8(FlexByte(hw, offset + i), bytes[i]);
    }
    return KEVRA_SUCCESS;
}

INT32 kevra_flex_read(kevra_hw* hw, UINT32 offset, UINT8* buffer, UINT32 length) {
    constexpr char kName[] = "kevra_flex_read";
    KevraTraceEntry(kName);
    if (!hw->mac.asf_firmware_present) return KEVRA_ERR_HOST_INTERFACE_COMMAND;
    if (!hw->mac.arc_subsystem_valid) {
        KevraReport("%s: Flex Manageability registers and ARC subsystem not enabled.\n", kName);
        return KEVRA_ERR_HOST_INTERFACE_COMMAND;
    }
    if (!FlexRangeValid(offset, length)) return KEVRA_ERR_PARAM;
    if ((kevra_read_reg(hw, kManc) & kMancFlexEnabled) == 0) return KEVRA_ERR_HOST_INTERFACE_COMMAND;
    const std::span<UINT8> bytes(buffer, length);
    // Each byte costs two waits and two reads, and the second overwrites the first. A timeout can
    // leave the buffer partly filled.
    for (UINT32 i = 0; i < length; ++i) {
        // The first read of a byte may still see the firmware's previous value; the second one counts.
        for (int pass = 0; pass < 2; ++pass) {
            if (!AwaitFlexIdle(hw)) return KEVRA_ERR_HOST_INTERFACE_COMMAND;
            bytes[i] = ToviReadRegister8(FlexByte(hw, offset + i));
        }
    }
    return KEVRA_SUCCESS;
}

// Order matters here: check the preconditions, reset the firmware, wait until it reports a
// loadable mode, copy the image page by page, then raise the pending bit to start it. A failure
// after the reset request returns without undoing the reset.
INT32 kevra_load_firmware(kevra_hw* hw, UINT32* buffer, UINT32 length) {
    constexpr char kName[] = "kevra_load_firmware";
    KevraTraceEntry(kName);
    if (hw->mac.type < kevra_vz126) {
        KevraReport("%s: Hardware doesn't support loading FW by the driver\n", kName);
        return KEVRA_ERR_CONFIG;
    }
    const UINT32 hicr = kevra_read_reg(hw, kHicr);
    if ((hicr & kHicrEnabled) == 0) {
        KevraReport("%s: KEVRA_HOST_EN bit disabled.\n", kName);
        return KEVRA_ERR_CONFIG;
    }
    if ((hicr & kHicrMemoryBase) == 0) {
        KevraReport("%s: KEVRA_HICR_MEMORY_BASE_EN bit disabled.\n", kName);
        return KEVRA_ERR_CONFIG;
    }
    if (length == 0 || length % 4 != 0 || length > kMaxFirmwareBytes) {
        KevraReport("%s: Buffer length failure.\n", kName);
        return KEVRA_ERR_INVALID_ARGUMENT;
    }

    (void)kevra_read_reg(hw, kFwResetStatus);
    // The reset is requested in one write and confirmed in a second that keeps the request bit
    // set.
    kevra_write_reg(hw, kHicr, hicr | kHicrFwResetRequest);
    kevra_write_reg(hw, kHicr, hicr | kHicrFwResetRequest | kHicrFwResetConfirm);
    kevra_write_flush(hw);
    if (!AwaitRegister(hw, kFwResetStatus, kFwResetPolls, [](UINT32 value) { return (value & kFwResetDone) != 0; })) {
        KevraReport("%s: FW reset failed.\n", kName);
        return KEVRA_ERR_HOST_INTERFACE_COMMAND;
    }
    // Both the ready bit and the loadable mode must appear in the same reading.
    const auto loadable = [](UINT32 fwsm) {
        return (fwsm & kFwsmLoadReady) != 0 && (fwsm & kFwsmModeMask) >> kFwsmModeShift == kFwsmModeLoadable;
    };
    if (!AwaitRegister(hw, kFwsm, kFwModePolls, loadable)) {
        KevraReport("%s: FW reset failed.\n", kName);
        return KEVRA_ERR_HOST_INTERFACE_COMMAND;
    }

    const std::span<const UINT32> words(buffer, length / 4);
    for (UINT32 j = 0; j < words.size(); ++j) {
        // The page is switched only at the first word of each 256-word page. Word 300 lies in page
        // 1, selected with 0x10000 + 1024 = 0x10400, and is written at 0x8800 + 4 * 44 = 0x88B0.
        if (j % kPageWords == 0)
            kevra_write_reg(hw, kHostIfPageSelect, kPageSelectEnable + j / kPageWords * kPageStride);
        kevra_write_reg(hw, kHostIfRam + 4 * (j % kPageWords), words[j]);
    }

    // Read afresh because the value held in hicr dates from before the reset.
    kevra_write_reg(hw, kHicr, kevra_read_reg(hw, kHicr) | kHicrCommandPending);
    if (!AwaitRegister(hw, kHicr, kFwStartPolls, CommandDone)) {
        KevraReport("%s: New FW did not start within timeout period.\n", kName);
        return KEVRA_ERR_HOST_INTERFACE_COMMAND;
    }
    return KEVRA_SUCCESS;
}
