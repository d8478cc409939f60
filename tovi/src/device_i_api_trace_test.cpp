// The adapter API's debug lines: each traced operation with its slot
// succeeding, failing, empty, with a bad handle and with a refused argument,
// read from the system log (and, for the texts without a newline, from the
// debug file, which keeps the text as written).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/test_workdir.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

using tovi_api_test::kEveryApiMask;
using tovi_api_test::Line;
using tovi_api_test::LiveAdapterTest;
using tovi_test_module::SlotRecorder;
using Table = TOVI_NDI_FUNCTION_TABLE;

using tovi_test::kEepromBadIndex;                 // made by the fixture, with its text
// Rows that use this code expect nothing after it but the space, as in "Read from word 5 failed
// code c86a7777 ". Registering a text for it would break them.
constexpr TOVI_STATUS kNobodysCode = 0xC86A7777;  // a module's own code: no text registered

// The order matters: Describe uses the value as an index into its list of phrases, so a kind added
// or moved here has to be added or moved there, and needs a case in TraceTest::Call. Fails answers
// with a code that has a text, FailsUnregistered with one that has none.
enum class Kind { Succeeds, Fails, FailsUnregistered, EmptySlot, BadHandle, Refused };

// How one traced operation is called: the slot on the live adapter answers
// `answer` (or is empty), the call goes to `handle`, and `refuse` makes the
// operation's first need fail.
struct Setting {
    // The adapter whose slot is replaced. It stays the good one even when the call goes to a bad
    // handle, so a BadHandle row differs from a successful one in the handle alone.
    TOVI_ADAPTER_HANDLE live;
    TOVI_ADAPTER_HANDLE handle;
    std::optional<TOVI_STATUS> answer;
    bool refuse;

    // The recorder parameter has no name because its value is not used: it lets the compiler
    // deduce Member, so callers can write r.Fill(slot) without naming the slot again.
    template <auto Member>
    void Fill(SlotRecorder<Member>&) const {
        // The handle is the adapter structure's own address, so a cast reaches the function table.
        // The .* operator binds more loosely than -> and the dot, so Member is picked from
        // NdiFunctions.
        if (!answer) static_cast<TOVI_ADAPTER_STRUCTURE*>(live)->NdiFunctions.*Member = nullptr;
    }
    // An empty slot has no answer, yet the recorder still needs a status to be built with. The 0
    // is not returned then, since Fill takes the slot away.
    TOVI_STATUS Answer() const { return answer.value_or(0); }
};
using Operation = std::function<void(const Setting&)>;

// The operation with its slot answering the setting's status (or empty);
// `call` gets the handle and whether to refuse an argument.
template <auto Member, typename Call>
Operation Answering(Call call) {
    // `call` is copied into the closure, so the operation can live in the static map. Each run
    // builds a new recorder, which lasts until the call has returned.
    return [call](const Setting& r) {
        SlotRecorder<Member> slot(r.live, r.Answer());
        // Has to follow the recorder's construction: emptied earlier, the slot would be filled
        // again by the recorder.
        r.Fill(slot);
        call(r.handle, r.refuse);
    };
}

// A read whose slot writes `value` through its last pointer before it answers;
// `call` gets the handle and the value's pointer, null to refuse it.
template <auto Member, typename Value, typename Call>
Operation Reading(Value value, Call call) {
    return [value, call](const Setting& r) {
        SlotRecorder<Member> slot(r.live, 0);
        r.Fill(slot);
        // The generic lambda fits slots with different argument lists, as long as the last
        // argument is a pointer that a Value can be written through. The value is stored whatever
        // the status, so in a Fails row the output already holds, say, 0x796d, and the expected
        // "FAILED to read" text shows that the status decides the line. Capturing `r` by reference
        // works because the recorder does not outlive this run.
        slot.OnCall([&r, value](auto... arguments) {
            *std::get<sizeof...(arguments) - 1>(std::tuple(arguments...)) = value;
            return r.Answer();
        });
        // Room for exactly one Value. For ToviGetFirmwareVersion that is a single CHAR, so the
        // slot may write one character and no terminator.
        Value read{};
        call(r.handle, r.refuse ? nullptr : &read);
    };
}

// The alternate RAM is 0x100 bytes; a refused address is its size.
template <auto Member, typename Call>
Operation AltRam(Call call) {
    // The size slot is replaced around the whole run, so the operation can learn the RAM's size
    // whichever kind is tested. An EmptySlot row empties Member alone, not the size slot.
    return [call](const Setting& r) {
        SlotRecorder<&Table::ToviFuncGetAltRamSize> size(r.live, 0);
        // With a size of 0x100 the address 0x40 is in range, and a buffer of 0x10 bytes from there
        // ends at 0x50. The last valid byte is 0xFF, so address 0x100 is the first one past the
        // end.
        size.OnCall([](TOVI_ADAPTER_HANDLE, UINT32* bytes) {
            *bytes = 0x100;
            return TOVI_STATUS{0};
        });
        // Builds the inner operation and runs it at once, while `size` is still in scope.
        // Returning it to be run later would leave it without the size recorder.
        Answering<Member>(call)(r);
    };
}

// Maps each name to a call with fixed arguments. The texts in kRows repeat those arguments, so a
// change here has to be made there too: offset 0x5400 and value 0x12345678 come back as "offset
// 0x00005400 = 0x12345678". Lambdas that leave their bool unnamed refuse nothing, so a Refused row
// for one of them would run like a Succeeds row.
const std::map<std::string, Operation>& Operations() {
    using H = TOVI_ADAPTER_HANDLE;
    // Static, so that the lambdas below can use the buffers without capturing them. The sizes
    // match the calls: 8 words for the EEPROM buffers, 4 dwords of 4 bytes for the 0x10 bytes of
    // the RAM buffers, 16 bytes for the flash image. The tests do not check the contents.
    static UINT16 words[8];
    static UINT32 dwords[4];
    static UINT8 image[16];
    static UINT32 failedOffset;
    static const std::map<std::string, Operation> operations = {
        {"ToviReadMacRegister32", Reading<&Table::ToviFuncReadMacRegister32>(
                                      UINT32{0x12345678}, [](H h, UINT32* v) { ToviReadMacRegister32(h, 0x5400, v); })},
        {"ToviReadMacRegister16", Reading<&Table::ToviFuncReadMacRegister16>(
                                      UINT16{0xBEEF}, [](H h, UINT16* v) { ToviReadMacRegister16(h, 0x5402, v); })},
        {"ToviReadMacRegister8", Reading<&Table::ToviFuncReadMacRegister8>(
                                     UINT8{0x0A}, [](H h, UINT8* v) { ToviReadMacRegister8(h, 0x10, v); })},
        {"ToviWriteMacRegister32", Answering<&Table::ToviFuncWriteMacRegister32>(
                                       [](H h, bool) { ToviWriteMacRegister32(h, 0x5400, 0xCAFEF00D); })},
        {"ToviWriteMacRegister16",
         Answering<&Table::ToviFuncWriteMacRegister16>([](H h, bool) { ToviWriteMacRegister16(h, 0x5402, 0x1234); })},
        {"ToviWriteMacRegister8",
         Answering<&Table::ToviFuncWriteMacRegister8>([](H h, bool) { ToviWriteMacRegister8(h, 0x5403, 0x7F); })},
        {"ToviReadPhyRegister16", Reading<&Table::ToviFuncReadPhyRegister16>(
                                      UINT16{0x796D}, [](H h, UINT16* v) { ToviReadPhyRegister16(h, 0x11, v); })},
        {"ToviReadPhyRegister16Ex",
         Reading<&Table::ToviFuncReadPhyRegister16Ex>(
             UINT16{0x796D}, [](H h, UINT16* v) { ToviReadPhyRegister16Ex(h, 0x20, 0x11, v); })},
        {"ToviReadMphyRegister32",
         Reading<&Table::ToviFuncReadMphyRegister32>(UINT32{0x1234ABCD},
                                                     [](H h, UINT32* v) { ToviReadMphyRegister32(h, 0x8000, v); })},
        {"ToviWritePhyRegister16",
         Answering<&Table::ToviFuncWritePhyRegister16>([](H h, bool) { ToviWritePhyRegister16(h, 0x11, 0x1140); })},
        {"ToviWritePhyRegister16Ex", Answering<&Table::ToviFuncWritePhyRegister16Ex>(
                                         [](H h, bool) { ToviWritePhyRegister16Ex(h, 0x20, 0x11, 0x1140); })},
        {"ToviWriteMphyRegister32",
         Answering<&Table::ToviFuncWriteMphyRegister32>([](H h, bool) { ToviWriteMphyRegister32(h, 0x8000, 0xF); })},
        {"ToviReadEeprom16",
         Reading<&Table::ToviFuncReadEeprom16>(UINT16{0xBEEF}, [](H h, UINT16* v) { ToviReadEeprom16(h, 5, v); })},
        {"ToviWriteEeprom16",
         Answering<&Table::ToviFuncWriteEeprom16>([](H h, bool) { ToviWriteEeprom16(h, 12, 0xABCD); })},
        {"ToviReadEepromBuffer16", Answering<&Table::ToviFuncReadEepromBuffer16>([](H h, bool refuse) {
             // The count of 0 is what gets refused here, with a valid buffer. In the write below
             // the count stays at 8 and the buffer is null instead.
             ToviReadEepromBuffer16(h, 0x30, refuse ? 0 : 8, words);
         })},
        {"ToviWriteEepromBuffer16", Answering<&Table::ToviFuncWriteEepromBuffer16>([](H h, bool refuse) {
             ToviWriteEepromBuffer16(h, 0x30, 8, refuse ? nullptr : words);
         })},
        {"ToviGetFirmwareStatus",
         Reading<&Table::ToviFuncGetFirmwareStatus>(TOVI_FIRMWARE_STATUS{},
                                                    [](H h, TOVI_FIRMWARE_STATUS* v) { ToviGetFirmwareStatus(h, v); })},
        {"ToviGetFirmwareVersion",
         Reading<&Table::ToviFuncGetFirmwareVersion>(CHAR{'1'}, [](H h, CHAR* v) { ToviGetFirmwareVersion(h, v); })},
        {"ToviVerifyFlash", Answering<&Table::ToviFuncVerifyFlash>([](H h, bool refuse) {
             ToviVerifyFlash(h, 0, refuse ? nullptr : image, 16, &failedOffset, nullptr);
         })},
        {"ToviReadThermalData", Reading<&Table::ToviFuncReadThermalData>(
                                    TOVI_THERMAL_DATA{}, [](H h, TOVI_THERMAL_DATA* v) { ToviReadThermalData(h, v); })},
        {"ToviSetMphyGbeMode", Answering<&Table::ToviFuncSetMphyGbeMode>([](H h, bool) { ToviSetMphyGbeMode(h); })},
        {"ToviSetMphyKroltMode",
         Answering<&Table::ToviFuncSetMphyKroltMode>([](H h, bool) { ToviSetMphyKroltMode(h); })},
        {"ToviSetMphyLoopbackInKroltMode",
         Answering<&Table::ToviFuncSetMphyLoopbackInKroltMode>([](H h, bool) { ToviSetMphyLoopbackInKroltMode(h); })},
        {"ToviReadAltRam32", AltRam<&Table::ToviFuncReadAltRam32>(
                                 [](H h, bool refuse) { ToviReadAltRam32(h, refuse ? 0x100 : 0x40, dwords); })},
        {"ToviWriteAltRam32", AltRam<&Table::ToviFuncWriteAltRam32>(
                                  [](H h, bool refuse) { ToviWriteAltRam32(h, refuse ? 0x100 : 0x40, 0xBEEF); })},
        {"ToviReadAltRam", AltRam<&Table::ToviFuncReadAltRam>(
                               [](H h, bool refuse) { ToviReadAltRam(h, refuse ? 0x100 : 0x40, 0x10, dwords); })},
        {"ToviWriteAltRam", AltRam<&Table::ToviFuncWriteAltRam>(
                                [](H h, bool refuse) { ToviWriteAltRam(h, refuse ? 0x100 : 0x40, 0x10, dwords); })},
    };
    return operations;
}

// One expectation: this operation, called in this way, writes exactly these lines in this order.
// Not every kind is listed for every operation. The name has to be a key of Operations(), or Call
// fails the test.
struct Row {
    const char* operation;
    Kind kind;
    // An empty list is an expectation too: the call must write nothing even with all of
    // kEveryApiMask enabled.
    std::vector<Line> lines;  // each text exactly as written, with or without its newline
};

using K = Kind;
// kFailure is two bits, 0x800000 and the 0x10000 of kEntry, so silencing a firmware failure line
// in the test below means clearing both.
constexpr UINT32 kRead = 0x2, kWrite = 0x4, kPhyRead = 0x80, kPhyWrite = 0x100, kEntry = 0x10000, kEeprom = 0x40000,
                 kFailure = 0x810000;

// Result lines come after the slot (or an empty slot's NI), never after a bad
// handle or a refused argument; entry lines come before the handle check.
const std::vector<Row> kRows = {
    {"ToviReadMacRegister32", K::Succeeds, {{kRead, "Read MAC Register offset 0x00005400 = 0x12345678\n"}}},
    {"ToviReadMacRegister32", K::Fails, {}},
    {"ToviReadMacRegister32", K::EmptySlot, {}},
    {"ToviReadMacRegister32", K::BadHandle, {}},
    {"ToviReadMacRegister32", K::Refused, {}},
    {"ToviReadMacRegister16", K::Succeeds, {{kRead, "Read MAC Register (16-bit) offset 0x00005402 = 0xbeef\n"}}},
    {"ToviReadMacRegister16", K::Fails, {}},
    {"ToviReadMacRegister16", K::Refused, {}},
    {"ToviReadMacRegister8", K::Succeeds, {{kRead, "Read MAC Register (8-bit) offset 0x00000010 = 0x0a\n"}}},
    {"ToviReadMacRegister8", K::EmptySlot, {}},
    {"ToviReadMacRegister8", K::BadHandle, {}},

    {"ToviWriteMacRegister32", K::Succeeds, {{kWrite, "Write MAC Register offset 0x00005400 = 0xcafef00d\n"}}},
    {"ToviWriteMacRegister32", K::Fails, {}},
    {"ToviWriteMacRegister32", K::EmptySlot, {}},
    {"ToviWriteMacRegister32", K::BadHandle, {}},
    {"ToviWriteMacRegister16", K::Succeeds, {{kWrite, "Write MAC Register (16-bit) offset 0x00005402 = 0x1234\n"}}},
    {"ToviWriteMacRegister16", K::Fails, {}},
    {"ToviWriteMacRegister8", K::Succeeds, {{kWrite, "Write MAC Register (8-bit) offset 0x00005403 = 0x7f\n"}}},
    {"ToviWriteMacRegister8", K::BadHandle, {}},

    {"ToviReadPhyRegister16", K::Succeeds, {{kPhyRead, "Read PHY Register offset 0x00000011 = 0x796d\n"}}},
    {"ToviReadPhyRegister16", K::Fails, {{kPhyRead, "FAILED to read PHY Register offset 0x00000011\n"}}},
    {"ToviReadPhyRegister16", K::EmptySlot, {{kPhyRead, "FAILED to read PHY Register offset 0x00000011\n"}}},
    {"ToviReadPhyRegister16", K::BadHandle, {}},
    {"ToviReadPhyRegister16", K::Refused, {}},
    {"ToviReadPhyRegister16Ex",
     K::Succeeds,
     {{kPhyRead, "Read PHY Register page 0x0020, offset 0x00000011 = 0x796d\n"}}},
    {"ToviReadPhyRegister16Ex", K::Fails, {{kPhyRead, "FAILED to read PHY Register page 0x0020, offset 0x00000011\n"}}},
    {"ToviReadPhyRegister16Ex", K::Refused, {}},
    {"ToviReadMphyRegister32", K::Succeeds, {{kPhyRead, "Read mPHY Register offset 0x00008000 = 0x1234abcd\n"}}},
    {"ToviReadMphyRegister32", K::Fails, {{kPhyRead, "FAILED to read mPHY Register offset 0x00008000\n"}}},
    {"ToviReadMphyRegister32", K::BadHandle, {}},
    {"ToviWritePhyRegister16", K::Succeeds, {{kPhyWrite, "Write PHY Register offset 0x00000011 = 0x1140\n"}}},
    {"ToviWritePhyRegister16", K::Fails, {{kPhyWrite, "FAILED to Write PHY Register offset 0x00000011\n"}}},
    {"ToviWritePhyRegister16", K::BadHandle, {}},
    {"ToviWritePhyRegister16Ex",
     K::Succeeds,
     {{kPhyWrite, "Write PHY Register page 0x0020, offset 0x00000011 = 0x1140\n"}}},
    {"ToviWritePhyRegister16Ex",
     K::EmptySlot,
     {{kPhyWrite, "FAILED to Write PHY Register page 0x0020, offset 0x00000011\n"}}},
    {"ToviWriteMphyRegister32", K::Succeeds, {{kPhyWrite, "Write mPHY Register offset 0x00008000 = 0x000f\n"}}},
    {"ToviWriteMphyRegister32", K::Fails, {{kPhyWrite, "FAILED to Write mPHY Register offset 0x00008000\n"}}},

    {"ToviReadEeprom16", K::Succeeds, {{kEeprom, "Read 0xbeef from word 0x0005\n"}}},
    {"ToviReadEeprom16",
     K::Fails,
     {{kEeprom, "Read from word 5 failed code c86a200a EEPROM index is bad or out of range"}}},
    {"ToviReadEeprom16", K::EmptySlot, {{kEeprom, "Read from word 5 failed code c86a0003 Not Implemented"}}},
    {"ToviReadEeprom16", K::FailsUnregistered, {{kEeprom, "Read from word 5 failed code c86a7777 "}}},
    {"ToviReadEeprom16", K::BadHandle, {}},
    {"ToviReadEeprom16", K::Refused, {}},
    {"ToviWriteEeprom16", K::Succeeds, {{kEeprom, "Wrote 0xabcd to word 12\n"}}},
    {"ToviWriteEeprom16",
     K::Fails,
     {{kEeprom, "Write to word 12 failed code c86a200a EEPROM index is bad or out of range"}}},
    {"ToviWriteEeprom16", K::FailsUnregistered, {{kEeprom, "Write to word 12 failed code c86a7777 "}}},
    {"ToviWriteEeprom16", K::BadHandle, {}},
    {"ToviReadEepromBuffer16", K::Succeeds, {{kEeprom, "Read 0008 words from offset 0x0030\n"}}},
    {"ToviReadEepromBuffer16",
     K::Fails,
     {{kEeprom, "Read from offset 0x0030 failed code c86a200a EEPROM index is bad or out of range"}}},
    {"ToviReadEepromBuffer16", K::FailsUnregistered, {{kEeprom, "Read from offset 0x0030 failed code c86a7777 "}}},
    {"ToviReadEepromBuffer16", K::Refused, {}},
    {"ToviWriteEepromBuffer16", K::Succeeds, {{kEeprom, "Writen buffer of 0008 words from offset 0x0030\n"}}},
    {"ToviWriteEepromBuffer16",
     K::EmptySlot,
     {{kEeprom, "Write buffer from offset 0x0030 failed code c86a0003 Not Implemented"}}},
    {"ToviWriteEepromBuffer16",
     K::FailsUnregistered,
     {{kEeprom, "Write buffer from offset 0x0030 failed code c86a7777 "}}},
    {"ToviWriteEepromBuffer16", K::Refused, {}},

    // %d of the status: the code as a signed number.
    {"ToviGetFirmwareStatus", K::Succeeds, {{kEntry, "Firmware status read successfully."}}},
    {"ToviGetFirmwareStatus",
     K::Fails,
     {{kFailure, "Firmware status read failed with status code -932569078: EEPROM index is bad or out of range"}}},
    {"ToviGetFirmwareStatus",
     K::EmptySlot,
     {{kFailure, "Firmware status read failed with status code -932577277: Not Implemented"}}},
    {"ToviGetFirmwareStatus",
     K::FailsUnregistered,
     {{kFailure, "Firmware status read failed with status code -932546697: "}}},
    {"ToviGetFirmwareStatus", K::BadHandle, {}},
    {"ToviGetFirmwareStatus", K::Refused, {}},
    {"ToviGetFirmwareVersion", K::Succeeds, {{kEntry, "Firmware version read successfully."}}},
    {"ToviGetFirmwareVersion",
     K::Fails,
     {{kFailure, "Firmware version read failed with status code -932569078: EEPROM index is bad or out of range"}}},
    {"ToviGetFirmwareVersion",
     K::FailsUnregistered,
     {{kFailure, "Firmware version read failed with status code -932546697: "}}},
    {"ToviGetFirmwareVersion", K::BadHandle, {}},
    {"ToviGetFirmwareVersion", K::Refused, {}},

    {"ToviVerifyFlash", K::Succeeds, {{kEntry, "Enter ToviVerifyFlash function\n"}}},
    {"ToviVerifyFlash", K::EmptySlot, {{kEntry, "Enter ToviVerifyFlash function\n"}}},
    {"ToviVerifyFlash", K::BadHandle, {{kEntry, "Enter ToviVerifyFlash function\n"}}},
    {"ToviVerifyFlash", K::Refused, {{kEntry, "Enter ToviVerifyFlash function\n"}}},
    {"ToviReadThermalData", K::Fails, {{kEntry, "Enter ToviReadThermalData function\n"}}},
    {"ToviReadThermalData", K::BadHandle, {{kEntry, "Enter ToviReadThermalData function\n"}}},
    {"ToviReadThermalData", K::Refused, {{kEntry, "Enter ToviReadThermalData function\n"}}},
    {"ToviSetMphyGbeMode", K::Succeeds, {{kEntry, "Enter ToviSetMphyGbeMode function\n"}}},
    {"ToviSetMphyGbeMode", K::BadHandle, {{kEntry, "Enter ToviSetMphyGbeMode function\n"}}},
    {"ToviSetMphyKroltMode", K::EmptySlot, {{kEntry, "Enter ToviSetMphyKroltMode function\n"}}},
    {"ToviSetMphyKroltMode", K::BadHandle, {{kEntry, "Enter ToviSetMphyKroltMode function\n"}}},
    {"ToviSetMphyLoopbackInKroltMode", K::Fails, {{kEntry, "Enter ToviSetMphyLoopbackInKroltMode function\n"}}},
    {"ToviSetMphyLoopbackInKroltMode", K::BadHandle, {{kEntry, "Enter ToviSetMphyLoopbackInKroltMode function\n"}}},

    {"ToviReadAltRam32", K::Succeeds, {{kRead, "Enter ToviReadAltRam32 function, Address: 40\n"}}},
    {"ToviReadAltRam32", K::BadHandle, {{kRead, "Enter ToviReadAltRam32 function, Address: 40\n"}}},
    {"ToviReadAltRam32", K::Refused, {{kRead, "Enter ToviReadAltRam32 function, Address: 100\n"}}},
    {"ToviWriteAltRam32", K::Succeeds, {{kWrite, "Enter ToviWriteAltRam32 function, Address: 40, Value: beef\n"}}},
    {"ToviWriteAltRam32", K::BadHandle, {{kWrite, "Enter ToviWriteAltRam32 function, Address: 40, Value: beef\n"}}},
    {"ToviWriteAltRam32", K::Refused, {{kWrite, "Enter ToviWriteAltRam32 function, Address: 100, Value: beef\n"}}},
    {"ToviReadAltRam", K::Fails, {{kRead, "Enter ToviReadAltRam function, Address: 40, BufferSize: 10\n"}}},
    {"ToviReadAltRam", K::BadHandle, {{kRead, "Enter ToviReadAltRam function, Address: 40, BufferSize: 10\n"}}},
    {"ToviReadAltRam", K::Refused, {{kRead, "Enter ToviReadAltRam function, Address: 100, BufferSize: 10\n"}}},
    {"ToviWriteAltRam", K::EmptySlot, {{kWrite, "Enter ToviWriteAltRam function, Address: 40, BufferSize: 10\n"}}},
    {"ToviWriteAltRam", K::BadHandle, {{kWrite, "Enter ToviWriteAltRam function, Address: 40, BufferSize: 10\n"}}},
    {"ToviWriteAltRam", K::Refused, {{kWrite, "Enter ToviWriteAltRam function, Address: 100, BufferSize: 10\n"}}},
};

std::string Describe(const Row& row) {
    // Listed in the order of Kind, whose value is the index: Kind::EmptySlot is 3 and picks "empty
    // slot". With a phrase missing, the last kind would read past the array.
    static const char* const kinds[] = {"succeeds",   "fails",      "fails with a code nobody made",
                                        "empty slot", "bad handle", "refused argument"};
    return std::string(row.operation) + ", " + kinds[static_cast<int>(row.kind)];
}

// The system log ends every line with one newline, whether its text had one or not.
std::vector<Line> AsInTheSystemLog(std::vector<Line> lines) {
    for (Line& line : lines) {
        // The empty check comes first because back() on an empty string is undefined. "Firmware
        // status read successfully." gains a newline, while a text that already ends in one is
        // left alone.
        if (line.second.empty() || line.second.back() != '\n') line.second += '\n';
    }
    return lines;
}

// Gathers the categories to switch off for a row. An empty list gives 0, so that row's second run
// keeps the full mask and expects silence again.
UINT32 MasksOf(const std::vector<Line>& lines) {
    UINT32 masks = 0;
    for (const Line& line : lines) masks |= line.first;
    return masks;
}

// Runs the rows of kRows against the fixture's live adapter. A test sets the debug mask itself,
// then Call finds the operation by name, turns the row's kind into a Setting and runs it. Call
// does not look at the output, so one test can compare it with the system log and another with the
// debug file.
class TraceTest : public LiveAdapterTest {
protected:
    // Making the code registers its text, which the Fails rows expect after c86a200a, or after
    // -932569078 where the status is printed as a signed number (0xC86A200A minus 2 to the power
    // of 32).
    TraceTest() { ToviMakeCode(TOVI_ERR_EEPROM_BAD_INDEX); }

    // A failed ASSERT leaves this function but not the calling test, so the loops carry on with
    // the next row.
    void Call(const Row& row) {
        const auto operation = Operations().find(row.operation);
        ASSERT_NE(operation, Operations().end()) << row.operation;
        // Starts as the successful call. Each other case below changes a single field, so a row
        // shows the effect of one difference.
        Setting setting{.live = h_, .handle = h_, .answer = TOVI_STATUS{0}, .refuse = false};
        switch (row.kind) {
            case Kind::Succeeds:
                break;
            case Kind::Fails:
                setting.answer = kEepromBadIndex;
                break;
            case Kind::FailsUnregistered:
                setting.answer = kNobodysCode;
                break;
            case Kind::EmptySlot:
                // No value, as opposed to 0, makes Fill null the slot. The EEPROM rows then expect
                // the code c86a0003 with "Not Implemented".
                setting.answer.reset();
                break;
            case Kind::BadHandle:
                setting.handle = bad_;
                break;
            case Kind::Refused:
                setting.refuse = true;
                break;
        }
        operation->second(setting);
    }
};

// Each row runs twice: with all categories on, where categories, texts and order must match, and
// with its own categories off, where nothing may appear. The first run would not notice a line
// written without regard to the enabled mask; the second does.
TEST_F(TraceTest, EveryTracedOperationWritesItsLinesWithTheirMasks) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(Describe(row));
        ToviEnableDebugPrint(kEveryApiMask);
        SystemLog().clear();
        Call(row);
        EXPECT_EQ(LogLines(), AsInTheSystemLog(row.lines));

        // Without the lines' own categories nothing is written.
        ToviEnableDebugPrint(kEveryApiMask & ~MasksOf(row.lines));
        // The first run's lines are still in the log and would fail the check for silence.
        SystemLog().clear();
        Call(row);
        EXPECT_EQ(SystemLog(), "");
    }
}

// Catches an operation added to the map without an expectation. The reverse, a row with no
// operation, is caught by the lookup in Call.
TEST_F(TraceTest, EveryTracedOperationHasItsRows) {
    for (const auto& [name, operation] : Operations()) {
        bool found = false;
        for (const Row& row : kRows) found = found || name == row.operation;
        EXPECT_TRUE(found) << name;
    }
}

// The system log ends each line with a newline either way, so a lost or added one cannot be seen
// there. The rows all write to one file, which also checks the order of lines across rows.
TEST_F(TraceTest, TextsWithoutANewlineReachTheDebugFileAsWritten) {
    ScopedWorkDir work;
    ASSERT_EQ(ToviDebugPrintOpenFile("debug.log"), 0u);
    ToviEnableDebugPrint(kEveryApiMask);
    std::vector<Line> expected;
    for (const Row& row : kRows) {
        Call(row);
        expected.insert(expected.end(), row.lines.begin(), row.lines.end());
    }
    // Read while the file is still open, so the lines have to be in it before
    // ToviDebugPrintCloseFile is called.
    EXPECT_EQ(tovi_api_test::Lines(FileContent("debug.log")), expected);
    EXPECT_EQ(ToviDebugPrintCloseFile(), 0u);
    // With a debug file open the lines go there instead of to the system log, not to both.
    EXPECT_EQ(SystemLog(), "");
}

// Does not call ToviEnableDebugPrint, so it relies on the fixture starting with printing off. The
// failing rows are run as well, since their lines differ from those of a success.
TEST_F(TraceTest, NothingIsWrittenWhileDebugPrintIsOff) {
    for (const Row& row : kRows) Call(row);
    EXPECT_EQ(SystemLog(), "");
}

}  // namespace
