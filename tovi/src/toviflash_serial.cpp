// The serial flash driven one clock edge at a time through two MAC registers.
#include "tovi/src/toviflash.h"

#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/os_i.h"
#include "tovi/src/toviflash_serial_i.h"

namespace {

// Opcodes are the first byte of each frame. The erase opcodes are not here because they differ by
// chip and come from the adapter's chip information.
constexpr UINT8 kProgramOpcode = 0x02;
constexpr UINT8 kReadOpcode = 0x03;
constexpr UINT8 kWriteDisableOpcode = 0x04;
constexpr UINT8 kReadStatusOpcode = 0x05;
constexpr UINT8 kWriteEnableOpcode = 0x06;
constexpr UINT8 kSstAutoIncrementOpcode = 0xAF;
constexpr UINT8 kStatusBusy = 0x01;
// What a frame's 24-bit address reaches.
constexpr UINT64 kAddressSpace = 0x1000000;

// Together these allow each erase command 100 * 100 ms = 10 seconds of waiting. The limit applies
// to one sector, not to a whole range, so a range of many sectors may take many times that.
constexpr UINT32 kErasePolls = 100;
constexpr UINT32 kErasePollMs = 100;
// As the Atmel image writer waits out each byte.
constexpr UINT32 kProgramPolls = 1000;
// The delays alone add up to 1000 * 5 us = 5 ms. Each poll also clocks 15 bits of a status frame
// at 2 us a bit, so the real limit is at least 35 ms.
constexpr UINT32 kProgramPollUs = 5;
constexpr UINT32 kSstByteUs = 2;

TOVI_STATUS HandleInvalid() {
    return ToviMakeCode(TOVI_ERR_INVALID_ADAPTER_HANDLE);
}

// The handle is cast without a test and every pin primitive goes through here, so callers must
// have checked the handle before they touch a pin.
const TOVI_SERIAL_FLASH_OFFSETS& Offsets(TOVI_ADAPTER_HANDLE Handle) {
    return static_cast<TOVI_ADAPTER_STRUCTURE*>(Handle)->FlashInfo.SerialFlashOffsets;
}

// Starts from 0 so that a read which stores nothing still gives a defined value. The status of the
// read is dropped.
UINT32 ReadRegister(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Offset) {
    UINT32 value = 0;
    ToviReadMacRegister32(Handle, Offset, &value);
    return value;
}

// Read-modify-write of `Bits`; a `Level` other than 0 or 1 rewrites the register as it is.
void SetBits(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Offset, UINT32 Bits, UINT32 Level) {
    // Chip select and clock are bits of one register, so the bits not named must be written back
    // as they were read. Nothing else may change the register between the read and the write.
    UINT32 value = ReadRegister(Handle, Offset);
    if (Level == 1) value |= Bits;
    if (Level == 0) value &= ~Bits;
    ToviWriteMacRegister32(Handle, Offset, value);
}

// A frame of the opcode and the address alone (a sector erase).
void SendAddressedFrame(TOVI_ADAPTER_HANDLE Handle, UINT8 Opcode, UINT64 Address) {
    _ToviSerialFlashSetCS(Handle, FALSE);
    _ToviSerialFlashClockOutCommand(Handle, Opcode);
    toviflash_serial::ClockOutAddress(Handle, Address);
    // The rising chip select is what makes the chip start the erase, so the wait for it can begin
    // only after this line.
    _ToviSerialFlashSetCS(Handle, TRUE);
}

// TRUE once status bit 0 is clear, polling `Polls` times after each wait.
template <typename Wait>
bool WaitUntilReady(TOVI_ADAPTER_HANDLE Handle, UINT32 Polls, Wait wait, UINT8& Status) {
    for (UINT32 poll = 0; poll < Polls; ++poll) {
        // The wait comes before the first status read, so even a chip that is ready at once costs
        // one full wait. After a failure, Status holds the last value read, which the erase loop
        // logs.
        wait();
        Status = _ToviSerialFlashReadStatusRegister(Handle);
        if ((Status & kStatusBusy) == 0) return true;
    }
    return false;
}

bool WaitOutErase(TOVI_ADAPTER_HANDLE Handle, UINT8& Status) {
    return WaitUntilReady(
        Handle, kErasePolls, [] { ToviDelayMilliseconds(kErasePollMs); }, Status);
}

// Sectors at Start, Start + SectorSize ... below End; a wide range cannot wrap around.
TOVI_STATUS EraseSectors(TOVI_ADAPTER_HANDLE Handle, UINT64 Start, UINT64 End, UINT8 Opcode, UINT32 SectorSize) {
    const TOVI_STATUS timeout = ToviMakeCode(TOVI_ERR_TIMEOUT);
    // Nothing is sent for an empty range, and it answers with the timeout code. This test comes
    // first, so an empty range with a sector size of 0 gives a timeout too.
    if (Start >= End) return timeout;
    // A chip without this erase would otherwise never leave the loop.
    if (SectorSize == 0) return ToviMakeCode(TOVI_ERR_NOT_IMPLEMENTED);
    // Frames carry 24-bit addresses: a sector beyond them would erase one at the chip's start.
    if (End > kAddressSpace) return TOVI_INVALID_PARAMETER;
    // Start is used as given, not aligned down, while a partly covered last sector is erased
    // whole: 0 to 0x1001 with sectors of 0x1000 sends frames for 0 and 0x1000.
    for (UINT64 address = Start; address < End; address += SectorSize) {
        ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Erasing Sector cmd(%x) range %d-%d\n", Opcode,
                             static_cast<int>(address), static_cast<int>(address + SectorSize));
        // The chip drops its write latch after every erase, so each sector needs a new enable. It
        // is sent only once the previous sector is ready, because a busy chip ignores it.
        _ToviSerialFlashWriteEnable(Handle);
        SendAddressedFrame(Handle, Opcode, address);
        UINT8 status = 0;
        const bool ready = WaitOutErase(Handle, status);
        ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Status Register = %08X\n", status);
        // The first sector that stays busy ends the run. Sectors before it stay erased and those
        // after it are not touched.
        if (!ready) {
            ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, "Timeout error on erase\n");
            return timeout;
        }
    }
    return TOVI_SUCCESS;
}

// One read frame from `Address` on, inside the interface's enable and disable.
TOVI_STATUS ReadFrom(TOVI_ADAPTER_HANDLE Handle, UINT64 Address, UINT8* Buffer, UINT64 Length) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // The handle is judged before the buffer, so a bad handle together with a null buffer reports
    // the handle.
    if (adapter == nullptr) return handleInvalid;
    if (Buffer == nullptr) return TOVI_INVALID_PARAMETER;
    // The pins must be switched over before chip select falls, and may be given back only after it
    // has risen, or the chip would miss part of the frame.
    toviflash_serial::EnableInterface(*adapter);
    _ToviSerialFlashSetCS(Handle, FALSE);
    _ToviSerialFlashClockOutCommand(Handle, kReadOpcode);
    toviflash_serial::ClockOutAddress(Handle, Address);
    // The chip moves on to the next address by itself while chip select stays low, so one address
    // serves any Length. With a Length of 0 the opcode and address still go out and the call
    // succeeds.
    for (UINT64 index = 0; index < Length; ++index) {
        Buffer[index] =
            index == 0 ? toviflash_serial::ClockInFirstByte(Handle) : toviflash_serial::ClockInNextByte(Handle);
    }
    _ToviSerialFlashSetCS(Handle, TRUE);
    toviflash_serial::DisableInterface(*adapter);
    return TOVI_SUCCESS;
}

TOVI_STATUS ReadByte(TOVI_ADAPTER_HANDLE Handle, UINT64 Address, UINT8* Value) {
    return ReadFrom(Handle, Address, Value, 1);
}

// The value's bytes, lowest first; each after the first waits out the one before and enables writes
// again, since the chip drops its write latch after every program.
template <typename Value>
TOVI_STATUS WriteBytes(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, Value Bytes) {
    // The loop enables writes only from the second byte on, so the caller must have sent the
    // enable for the first. It must also have switched the interface on, and must wait out the
    // last byte, which is sent but not polled here.
    const TOVI_STATUS handleInvalid = HandleInvalid();
    if (_ToviLiveAdapter(Handle) == nullptr) return handleInvalid;
    TOVI_STATUS status = TOVI_SUCCESS;
    for (UINT64 index = 0; index < sizeof(Value); ++index) {
        if (index > 0) {
            UINT8 chipStatus = 0;
            // This wait has to come before the enable, since a chip that is still programming
            // ignores it. On failure the earlier bytes are already written and the rest are not
            // sent.
            if (!WaitUntilReady(
                    Handle, kProgramPolls, [] { ToviDelayMicroseconds(kProgramPollUs); }, chipStatus)) {
                return ToviMakeCode(TOVI_ERR_FLASH_WRITE_FAILED);
            }
            _ToviSerialFlashWriteEnable(Handle);
        }
        // For 0x44332211 at 0x100 the shifts by 0, 8, 16 and 24 put 0x11 at 0x100, 0x22 at 0x101,
        // 0x33 at 0x102 and 0x44 at 0x103.
        status = ToviSerialWriteFlash8(Handle, static_cast<UINT32>(ByteIndex + index),
                                       static_cast<UINT8>(Bytes >> (8 * index)));
        if (status != TOVI_SUCCESS) return status;
    }
    return status;
}

// The large sectors when the chip has no small-sector erase, or has a large one and the image
// outgrows a small sector.
void PickSectors(const TOVI_FLASH_CHIP_INFORMATION& Chip, UINT32 ImageSize, UINT8& Opcode, UINT32& SectorSize) {
    // An erase opcode of 0 means the chip lacks that erase. With small sectors of 0x1000 and a
    // large erase present, an image of 0x1000 bytes takes the small ones and 0x1001 the large.
    // Without a large erase, the small one serves any size.
    const bool large = Chip.SmallSectorErase == 0 || (Chip.LargeSectorErase != 0 && Chip.SmallSectorSize < ImageSize);
    ToviMaskedDebugPrint(TOVI_DEBUG_FLASH, large ? "Running large sector erase\n" : "Running small sector erase\n");
    Opcode = large ? Chip.LargeSectorErase : Chip.SmallSectorErase;
    // Opcode and size must come from the same choice, or the loop would step by a different
    // distance than the chip erases. A chip with neither size yields 0, which EraseSectors
    // refuses.
    SectorSize = large ? Chip.LargeSectorSize : Chip.SmallSectorSize;
}

}  // namespace

// ---- framing shared with the identification ------------------------------------------------

namespace toviflash_serial {

void EnableInterface(TOVI_ADAPTER_STRUCTURE& Adapter) {
    // A null function means that the module has nothing to switch. Calls are not counted, so when
    // brackets are nested the inner disable already releases the pins for the outer one.
    const auto enable = Adapter.FlashInfo.SerialFlashOffsets._ToviEnableSerialFlashInterface;
    if (enable != nullptr) enable(&Adapter);
}

void DisableInterface(TOVI_ADAPTER_STRUCTURE& Adapter) {
    const auto disable = Adapter.FlashInfo.SerialFlashOffsets._ToviDisableSerialFlashInterface;
    if (disable != nullptr) disable(&Adapter);
}

void ClockOutAddress(TOVI_ADAPTER_HANDLE Handle, UINT64 Address) {
    // Address 0x123456 goes out as 0x12, 0x34, 0x56. Higher bits are dropped, so 0x1000000 would
    // reach the chip as 0; this is why EraseSectors checks the end of its range.
    for (int shift = 16; shift >= 0; shift -= 8)
        _ToviSerialFlashClockOutCommand(Handle, static_cast<UINT8>(Address >> shift));
}

UINT8 ClockInFirstByte(TOVI_ADAPTER_HANDLE Handle) {
    // The falling edge of the last command or address bit has already put bit 7 on SO. It is
    // sampled without a clock, and seven clocks bring the rest; an eighth would lose the top bit.
    UINT8 byte = static_cast<UINT8>(_ToviSerialFlashGetSO(Handle) & 1);
    for (int bit = 0; bit < 7; ++bit) byte = static_cast<UINT8>(byte << 1 | (_ToviSerialFlashClockInBit(Handle) & 1));
    return byte;
}

UINT8 ClockInNextByte(TOVI_ADAPTER_HANDLE Handle) {
    UINT8 byte = 0;
    // SO still shows the last bit of the previous byte here, so each of the eight bits needs a
    // clock before it is sampled. This is correct only after ClockInFirstByte within the same
    // frame.
    for (int bit = 0; bit < 8; ++bit) byte = static_cast<UINT8>(byte << 1 | (_ToviSerialFlashClockInBit(Handle) & 1));
    return byte;
}

void SendOpcodeFrame(TOVI_ADAPTER_HANDLE Handle, UINT8 Opcode) {
    _ToviSerialFlashSetCS(Handle, FALSE);
    _ToviSerialFlashClockOutCommand(Handle, Opcode);
    _ToviSerialFlashSetCS(Handle, TRUE);
}

}  // namespace toviflash_serial

// ---- primitives -----------------------------------------------------------------------------

void _ToviSerialFlashSetCS(TOVI_ADAPTER_HANDLE Handle, BOOLEAN High) {
    const TOVI_SERIAL_FLASH_CLOCK_REGISTER& clock = Offsets(Handle).FlashClockRegister;
    SetBits(Handle, clock.RegisterOffset, clock.Cs, High);
}

void _ToviSerialFlashSetSI(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Bit) {
    const TOVI_SERIAL_FLASH_DATA_REGISTER& data = Offsets(Handle).FlashDataRegister;
    SetBits(Handle, data.RegisterOffset, data.Si, Bit);
}

UINT8 _ToviSerialFlashGetSO(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_SERIAL_FLASH_DATA_REGISTER& data = Offsets(Handle).FlashDataRegister;
    // So is a mask in place and SoPosition the number of its bit, so the shift brings the level
    // down to 0 or 1.
    return static_cast<UINT8>((ReadRegister(Handle, data.RegisterOffset) & data.So) >> data.SoPosition);
}

void _ToviSerialFlashRaiseClock(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_SERIAL_FLASH_CLOCK_REGISTER& clock = Offsets(Handle).FlashClockRegister;
    SetBits(Handle, clock.RegisterOffset, clock.Sck, 1);
    // Each edge is held for a microsecond, so a bit takes at least 2 us and a byte 16 us. This
    // sets the pace of every frame.
    ToviDelayMicroseconds(1);
}

void _ToviSerialFlashLowerClock(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_SERIAL_FLASH_CLOCK_REGISTER& clock = Offsets(Handle).FlashClockRegister;
    SetBits(Handle, clock.RegisterOffset, clock.Sck, 0);
    ToviDelayMicroseconds(1);
}

void _ToviSerialFlashClockOutBit(TOVI_ADAPTER_HANDLE Handle, UINT8 Bit) {
    // SI must be settled before the clock rises, because the chip takes the bit on that edge. The
    // clock is left low, ready for the next bit.
    _ToviSerialFlashSetSI(Handle, Bit);
    _ToviSerialFlashRaiseClock(Handle);
    _ToviSerialFlashLowerClock(Handle);
}

void _ToviSerialFlashClockOutCommand(TOVI_ADAPTER_HANDLE Handle, UINT8 Byte) {
    // Sends the highest bit first: 0xA5 goes out as 1, 0, 1, 0, 0, 1, 0, 1. Address and data bytes
    // use this path as well as opcodes.
    for (int bit = 7; bit >= 0; --bit) _ToviSerialFlashClockOutBit(Handle, static_cast<UINT8>(Byte >> bit & 1));
}

UINT8 _ToviSerialFlashClockInBit(TOVI_ADAPTER_HANDLE Handle) {
    // The chip puts its next bit out on the falling edge, so SO is read only after the full pulse.
    _ToviSerialFlashRaiseClock(Handle);
    _ToviSerialFlashLowerClock(Handle);
    return _ToviSerialFlashGetSO(Handle);
}

void _ToviSerialFlashWriteEnable(TOVI_ADAPTER_HANDLE Handle) {
    // The enable goes out as two complete frames, so whoever counts frames sees two before each
    // erase or further byte. Setting a latch that is already set changes nothing.
    toviflash_serial::SendOpcodeFrame(Handle, kWriteEnableOpcode);
    toviflash_serial::SendOpcodeFrame(Handle, kWriteEnableOpcode);
}

void _ToviSerialFlashWriteDisable(TOVI_ADAPTER_HANDLE Handle) {
    toviflash_serial::SendOpcodeFrame(Handle, kWriteDisableOpcode);
}

UINT8 _ToviSerialFlashReadStatusRegister(TOVI_ADAPTER_HANDLE Handle) {
    // The status read is a frame of its own and must not be called while another is open: the chip
    // would take the opcode as more data, and the rising chip select would end the outer frame.
    _ToviSerialFlashSetCS(Handle, FALSE);
    _ToviSerialFlashClockOutCommand(Handle, kReadStatusOpcode);
    const UINT8 status = toviflash_serial::ClockInFirstByte(Handle);
    _ToviSerialFlashSetCS(Handle, TRUE);
    return status;
}

// ---- reads ----------------------------------------------------------------------------------

TOVI_STATUS ToviSerialReadFlash8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
    return ReadByte(Handle, ByteIndex, Value);
}

TOVI_STATUS ToviSerialReadFlash16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
    // A null output is refused here only for a live handle. A bad handle passes on to the byte
    // reads, which return the handle code, and Value is then never written.
    if (_ToviLiveAdapter(Handle) != nullptr && Value == nullptr) return TOVI_INVALID_PARAMETER;
    UINT8 low = 0;
    UINT8 high = 0;
    ReadByte(Handle, ByteIndex, &low);
    const TOVI_STATUS status = ReadByte(Handle, UINT64{ByteIndex} + 1, &high);
    // The byte at the lower address is the low one: 0x44 at 0x10 and 0x33 at 0x11 give 0x3344. The
    // caller's value stays as it was unless the second read succeeds.
    if (status == TOVI_SUCCESS) *Value = static_cast<UINT16>(high << 8 | low);
    return status;
}

TOVI_STATUS ToviSerialReadFlash32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
    if (_ToviLiveAdapter(Handle) != nullptr && Value == nullptr) return TOVI_INVALID_PARAMETER;
    UINT16 low = 0;
    UINT16 high = 0;
    ToviSerialReadFlash16(Handle, ByteIndex, &low);
    // Each half is two frames, so a word costs four, each with its own enable and disable. Halves
    // of 0x3344 at 0x10 and 0x1122 at 0x12 give 0x11223344.
    const TOVI_STATUS status = ToviSerialReadFlash16(Handle, static_cast<UINT32>(UINT64{ByteIndex} + 2), &high);
    if (status == TOVI_SUCCESS) *Value = UINT32{high} << 16 | low;
    return status;
}

TOVI_STATUS ToviSerialReadFlashImage(TOVI_ADAPTER_HANDLE Handle, UINT32 Length, UINT8* Buffer) {
    // Reads the whole image in one frame, which saves an opcode and address for each byte. Buffer
    // must have room for Length bytes.
    return ReadFrom(Handle, 0, Buffer, Length);
}

// ---- writes ---------------------------------------------------------------------------------

TOVI_STATUS ToviSerialWriteFlash8(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Value) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    // The caller must have enabled writes and switched the interface on. Success means that the
    // frame was sent, not that the byte is programmed: the chip starts when chip select rises and
    // is not polled here.
    if (_ToviLiveAdapter(Handle) == nullptr) return handleInvalid;
    _ToviSerialFlashSetCS(Handle, FALSE);
    _ToviSerialFlashClockOutCommand(Handle, kProgramOpcode);
    toviflash_serial::ClockOutAddress(Handle, ByteIndex);
    _ToviSerialFlashClockOutCommand(Handle, Value);
    _ToviSerialFlashSetCS(Handle, TRUE);
    return TOVI_SUCCESS;
}

TOVI_STATUS ToviSerialWriteFlash16(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Value) {
    return WriteBytes(Handle, ByteIndex, Value);
}

TOVI_STATUS ToviSerialWriteFlash32(TOVI_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Value) {
    return WriteBytes(Handle, ByteIndex, Value);
}

TOVI_STATUS _ToviAtmelSerialWriteFlashFirst8(TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT8 Value) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    if (_ToviLiveAdapter(Handle) == nullptr) return handleInvalid;
    // Chip select is left to the caller, who lowers it before this call and raises it after the
    // last byte. That rise ends the frame and starts the programming of all its bytes together.
    _ToviSerialFlashClockOutCommand(Handle, kProgramOpcode);
    toviflash_serial::ClockOutAddress(Handle, Address);
    _ToviSerialFlashClockOutCommand(Handle, Value);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviAtmelSerialWriteFlashNext8(TOVI_ADAPTER_HANDLE Handle, UINT8 Value) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    if (Handle == nullptr) return handleInvalid;
    // Only the data byte is sent, because the chip counts the address up within the open frame. It
    // belongs after _ToviAtmelSerialWriteFlashFirst8, before chip select rises.
    _ToviSerialFlashClockOutCommand(Handle, Value);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviSstSerialWriteFlashFirst8(TOVI_ADAPTER_HANDLE Handle, UINT32 Address, UINT8 Value) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    if (_ToviLiveAdapter(Handle) == nullptr) return handleInvalid;
    _ToviSerialFlashSetCS(Handle, FALSE);
    // Each byte of this stream is a closed frame, and only the first carries the address. One
    // write enable before it covers the whole stream, which the caller ends with a write disable.
    _ToviSerialFlashClockOutCommand(Handle, kSstAutoIncrementOpcode);
    toviflash_serial::ClockOutAddress(Handle, Address);
    _ToviSerialFlashClockOutCommand(Handle, Value);
    _ToviSerialFlashSetCS(Handle, TRUE);
    ToviDelayMicroseconds(kSstByteUs);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviSstSerialWriteFlashNext8(TOVI_ADAPTER_HANDLE Handle, UINT8 Value) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    if (Handle == nullptr) return handleInvalid;
    _ToviSerialFlashSetCS(Handle, FALSE);
    _ToviSerialFlashClockOutCommand(Handle, kSstAutoIncrementOpcode);
    _ToviSerialFlashClockOutCommand(Handle, Value);
    _ToviSerialFlashSetCS(Handle, TRUE);
    // A fixed wait takes the place of a status poll, so the next frame may follow as soon as this
    // returns.
    ToviDelayMicroseconds(kSstByteUs);
    return TOVI_SUCCESS;
}

// ---- erases ---------------------------------------------------------------------------------

TOVI_STATUS _ToviEraseFlashSectors(TOVI_ADAPTER_HANDLE Handle, UINT32 Length, UINT8 Opcode, UINT32 SectorSize) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    if (_ToviLiveAdapter(Handle) == nullptr) return handleInvalid;
    // Erases from address 0 and leaves the interface alone, so the caller must have switched it
    // on. Length is rounded up to whole sectors.
    return EraseSectors(Handle, 0, Length, Opcode, SectorSize);
}

TOVI_STATUS ToviEraseFlashSectorRange(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Length) {
    const TOVI_STATUS timeout = ToviMakeCode(TOVI_ERR_TIMEOUT);
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    // A dead handle gives the timeout code here, unlike the handle code of the reads and writes.
    if (adapter == nullptr) return timeout;
    const TOVI_FLASH_CHIP_INFORMATION& chip = adapter->FlashInfo.FlashChipInfo;
    // The small sectors win whenever the chip gives them a size, whatever the length, which
    // differs from the choice by image size in PickSectors.
    const bool small = chip.SmallSectorSize != 0;
    const UINT32 sectorSize = small ? chip.SmallSectorSize : chip.LargeSectorSize;
    const UINT8 opcode = small ? chip.SmallSectorErase : chip.LargeSectorErase;
    toviflash_serial::EnableInterface(*adapter);
    // The sum is made in 64 bits so that a range past the top is refused: 0xFFFFF000 + 0x2000 is
    // 0x100001000, where 32 bits would give 0x1000.
    const TOVI_STATUS status = EraseSectors(Handle, Offset, UINT64{Offset} + Length, opcode, sectorSize);
    toviflash_serial::DisableInterface(*adapter);
    return status;
}

TOVI_STATUS _ToviSerialEraseFlashRegion(TOVI_ADAPTER_HANDLE Handle, UINT32 Offset, UINT32 Length) {
    return ToviEraseFlashSectorRange(Handle, Offset, Length);
}

TOVI_STATUS ToviEraseSectorsForImage(TOVI_ADAPTER_HANDLE Handle, UINT32 ImageSize) {
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return TOVI_INVALID_PARAMETER;
    // Flash that is not serial is erased through the general call, which takes no size, so
    // ImageSize has no effect there.
    if (adapter->FlashInfo.SerialFlash == FALSE) return ToviEraseFlashImage(Handle);
    UINT8 opcode = 0;
    UINT32 sectorSize = 0;
    PickSectors(adapter->FlashInfo.FlashChipInfo, ImageSize, opcode, sectorSize);
    toviflash_serial::EnableInterface(*adapter);
    const TOVI_STATUS status = EraseSectors(Handle, 0, ImageSize, opcode, sectorSize);
    toviflash_serial::DisableInterface(*adapter);
    return status;
}

TOVI_STATUS _ToviSerialEraseFlashImage(TOVI_ADAPTER_HANDLE Handle) {
    const TOVI_STATUS handleInvalid = HandleInvalid();
    TOVI_ADAPTER_STRUCTURE* adapter = _ToviLiveAdapter(Handle);
    if (adapter == nullptr) return handleInvalid;
    const TOVI_FLASH_INFORMATION& flash = adapter->FlashInfo;
    toviflash_serial::EnableInterface(*adapter);
    _ToviSerialFlashWriteEnable(Handle);
    _ToviSerialFlashSetCS(Handle, FALSE);
    if (flash.FlashChipInfo.ChipErase == 0) {
        // The sectors were each waited out, and their own disable has released the pins: a status read now
        // would not reach the chip.
        const TOVI_STATUS status = ToviEraseSectorsForImage(Handle, flash.ActualFlashSize);
        // Chip select was lowered before the branch, so it is raised on this path too. The
        // interface has now been enabled and disabled twice, once by the sector erase and once
        // here.
        _ToviSerialFlashSetCS(Handle, TRUE);
        toviflash_serial::DisableInterface(*adapter);
        return status;
    }
    _ToviSerialFlashClockOutCommand(Handle, flash.FlashChipInfo.ChipErase);
    _ToviSerialFlashSetCS(Handle, TRUE);
    UINT8 chipStatus = 0;
    // The whole chip gets the same 100 polls as a single sector, so an erase that takes longer
    // than about 10 seconds is reported as a timeout.
    const bool ready = WaitOutErase(Handle, chipStatus);
    toviflash_serial::DisableInterface(*adapter);
    return ready ? TOVI_SUCCESS : ToviMakeCode(TOVI_ERR_TIMEOUT);
}
