// One adapter opened and closed from a bundled machine description, as a
// program of the library would: start-up, the adapter taken from its
// network driver, its registers written and read through the adapter's own
// slots and through the public register operations with their debug lines,
// the adapter given back, shut-down; and the same adapter opened by a module
// that fills no slot, where every operation answers its empty-slot value.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "simulator/sim_machine.h"
#include "tovi/adapter_e2e_support.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/device_i_api.h"
#include "tovi/src/device_i_api_test_adapter.h"
#include "tovi/src/device_i_records.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovimodules.h"
#include "tovi/test_module/tovi_test_module.h"

namespace {

// An offset inside the mapped registers. The first test writes it once, so the recorded write can
// be matched by offset and by count.
constexpr UINT32 kRegister = 0x100;
// Four different bytes, so a swapped or truncated access shows. On the little-endian register it
// is stored as 0D F0 C3 A5.
constexpr UINT32 kValue = 0xA5C3F00D;

// Base for the three tests below. The simulated machine is held by the base class as machine_, and
// its record of requests, interface flags and register writes is what the tests check. A test
// installs its module first, then calls Open, and ends with ToviReleaseAdapter followed by
// ToviExitOs.
class AdapterEndToEnd : public tovi_e2e::BundledMachineTest {
protected:
    AdapterEndToEnd() : BundledMachineTest("adapter-basic.json") {}

    // Lists the subjects of the recorded library requests in the order they were recorded, with
    // repeats kept, so a caller can check both sequence and count.
    std::vector<std::string> Requests() const {
        std::vector<std::string> subjects;
        for (const auto& event : machine_->GetRecord().OfKind("tovi_request")) subjects.push_back(event.subject);
        return subjects;
    }

    // Start-up and the adapter at 03:00.0 opened (by the test module the case installs).
    TOVI_ADAPTER_HANDLE Open() {
        // Start-up output is captured and dropped to keep it out of the test log. GoogleTest
        // allows one stdout capture at a time, so the capture has to end before another starts;
        // the check in between is an EXPECT, which lets a failed start-up still reach the line
        // that ends it.
        testing::internal::CaptureStdout();
        EXPECT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
        // Stays null unless the open fills it in. The EXPECT below records a failed open but does
        // not stop the test, so callers assert on the returned handle before using it.
        TOVI_ADAPTER_HANDLE handle = nullptr;
        // Bus 3, device 0, function 0, which the machine's record names 0000:03:00.0. The flag
        // asks for the adapter even though a network driver holds it, which is why eth1 changes
        // state in the first test.
        EXPECT_EQ(ToviInitializeAdapter(tovi_test::Slot(3, 0, 0), nullptr, &handle, TOVI_INIT_FLAG_TAKE_FROM_DRIVER),
                  TOVI_SUCCESS);
        return handle;
    }
};

// The test module recognising the description's adapter.
tovi_test_module::Options AdapterDevice(bool fillSlots) {
    // The adapter is matched by its vendor and device id pair. With fillSlots false the module
    // still recognises the adapter and the open succeeds, but the adapter's function table stays
    // all zero.
    return {.devices = {{tovi_test::kMakerVendorId, 0x2410}}, .fillSlots = fillSlots};
}

// Calls the module through the slots stored in the adapter structure, not through the public
// functions, then reads the machine's record after shut-down to check what the open and the
// release did to the system.
TEST_F(AdapterEndToEnd, OpensWritesReadsAndGivesTheAdapterBack) {
    // Installed before Open, since the open needs a module that recognises the adapter. Being
    // declared first, it is also destroyed after the release and the shut-down at the end of the
    // body.
    tovi_test_module::ScopedModule module(0, AdapterDevice(true));
    TOVI_ADAPTER_HANDLE handle = Open();
    // An ASSERT, because the next lines dereference the handle as the adapter structure.
    ASSERT_NE(handle, nullptr);
    auto* adapter = static_cast<TOVI_ADAPTER_STRUCTURE*>(handle);
    ASSERT_NE(adapter->RegisterSet, nullptr);
    // The slots are called directly below, and a call through a null function pointer would crash
    // the test instead of failing it.
    ASSERT_NE(adapter->NdiFunctions.ToviFuncWriteMacRegister32, nullptr);
    ASSERT_NE(adapter->NdiFunctions.ToviFuncReadMacRegister32, nullptr);

    EXPECT_EQ(adapter->NdiFunctions.ToviFuncWriteMacRegister32(handle, kRegister, kValue), TOVI_SUCCESS);
    // Starts at 0, which differs from kValue, so the comparison passes only if the read stored its
    // result.
    UINT32 value = 0;
    EXPECT_EQ(adapter->NdiFunctions.ToviFuncReadMacRegister32(handle, kRegister, &value), TOVI_SUCCESS);
    EXPECT_EQ(value, kValue);

    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
    // From here on the adapter pointer taken from the handle must not be used; the handle itself
    // is only passed to the validity check.
    EXPECT_FALSE(_ToviIsHandleValid(handle));
    EXPECT_EQ(ToviExitOs(), TOVI_SUCCESS);

    // The mark: asked, set, and cleared at release.
    const std::vector<std::string> subjects = Requests();
    // Other requests are filtered out and the order is kept, so the comparison below fails on a
    // missing, extra or misplaced request of these two kinds while ignoring the rest.
    std::vector<std::string> marks;
    for (const auto& s : subjects) {
        if (s == "0x804/1" || s == "0x804/2") marks.push_back(s);
    }
    EXPECT_EQ(marks, (std::vector<std::string>{"0x804/1", "0x804/2", "0x804/2"}));
    std::vector<uint8_t> wanted;
    for (const auto& event : machine_->GetRecord().OfKind("tovi_request")) {
        // Byte 33 of the request data carries the wanted state of the mark. The size check keeps
        // the index in range; a shorter request adds nothing, so the list comes out too short and
        // the comparison below fails.
        if (event.subject == "0x804/2" && event.data.size() > 33) wanted.push_back(event.data[33]);
    }
    // The first 0x804/2 request sets the mark with 1 and the second clears it with 0.
    EXPECT_EQ(wanted, (std::vector<uint8_t>{1, 0}));

    // eth1: down at the open, then up, down, up at release.
    std::vector<bool> up;
    // Each recorded flag change is reduced to its up bit, so other flags in the value do not
    // matter. For example, 0x1003 counts as up and 0x1002 as down.
    for (const auto& event : machine_->GetRecord().OfKind("net_flags")) {
        EXPECT_EQ(event.subject, "eth1");
        up.push_back((event.value & 0x1) != 0);  // IFF_UP
    }
    EXPECT_EQ(up, (std::vector<bool>{false, true, false, true}));

    // The register write reached the adapter's registers at its offset.
    const auto writes = machine_->GetRecord().OfKind("adapter_register_write");
    // Exactly one write is expected, the one made through the slot, so neither the open nor the
    // release may write a register. It is an ASSERT because writes[0] is read next.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].subject, "0000:03:00.0");
    EXPECT_EQ(writes[0].value, kRegister);
    // kValue in little-endian byte order, lowest byte first.
    EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{0x0D, 0xF0, 0xC3, 0xA5}));

    // Every kernel block handed out was given back.
    EXPECT_EQ(RequestCount("0x801/38"), RequestCount("0x801/39"));
    // Without this the equality above would also hold for 0 and 0, and would prove nothing about
    // blocks being given back.
    EXPECT_GE(RequestCount("0x801/38"), 1u);
}

// Goes through the public functions in all three widths and checks three things for them: the
// values read back, the bytes that reached the device, and the lines in the system log.
TEST_F(AdapterEndToEnd, PublicRegisterOperationsReachTheRegistersAndTraceThem) {
    // The log is added before start-up, and the reference is kept so that the test can empty the
    // file and later read what the library wrote to it.
    sim::FileNode& log = machine_->AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
    tovi_test_module::ScopedModule module(0, AdapterDevice(true));
    TOVI_ADAPTER_HANDLE handle = Open();
    ASSERT_NE(handle, nullptr);

    // Reads and writes have separate bits and both are needed here: the expected lines below carry
    // 0x4 for a write and 0x2 for a read.
    ToviEnableDebugPrint(TOVI_DEBUG_REGISTER_READ | TOVI_DEBUG_REGISTER_WRITE);
    // Drops what start-up and the open may have logged, so the later comparison sees only the
    // lines of the operations below.
    log.Content().clear();
    EXPECT_EQ(ToviWriteMacRegister32(handle, 0x100, 0xA5C3F00D), TOVI_SUCCESS);
    EXPECT_EQ(ToviWriteMacRegister16(handle, 0x104, 0xBEEF), TOVI_SUCCESS);
    // The offsets of the three writes do not overlap, so each value can be read back unchanged.
    // 0x10A is not a multiple of four, which shows that the byte access goes to its own offset.
    EXPECT_EQ(ToviWriteMacRegister8(handle, 0x10A, 0x5A), TOVI_SUCCESS);
    UINT32 value32 = 0;
    UINT16 value16 = 0, upper16 = 0;
    UINT8 value8 = 0;
    EXPECT_EQ(ToviReadMacRegister32(handle, 0x100, &value32), TOVI_SUCCESS);
    EXPECT_EQ(ToviReadMacRegister16(handle, 0x104, &value16), TOVI_SUCCESS);
    // Reads the upper half of the 32-bit register at 0x100. The bytes at 0x102 and 0x103 are C3
    // and A5, which make 0xA5C3 when read little-endian.
    EXPECT_EQ(ToviReadMacRegister16(handle, 0x102, &upper16), TOVI_SUCCESS);
    EXPECT_EQ(ToviReadMacRegister8(handle, 0x10A, &value8), TOVI_SUCCESS);
    // Beyond the mapped registers: the module's failure, and no line.
    EXPECT_EQ(ToviWriteMacRegister32(handle, 0x20000, 1), 0xC86A2006u);
    // The mask is set without a handle, so it is not tied to this adapter; it is cleared once the
    // traced operations are done.
    ToviEnableDebugPrint(0);

    EXPECT_EQ(value32, 0xA5C3F00Du);
    EXPECT_EQ(value16, 0xBEEFu);
    EXPECT_EQ(upper16, 0xA5C3u);
    EXPECT_EQ(value8, 0x5Au);
    const auto writes = machine_->GetRecord().OfKind("adapter_register_write");
    // Three and not four: the failed write at 0x20000 left no record. The ASSERT also guards the
    // indexing below.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].value, 0x100u);
    EXPECT_EQ(writes[0].data, (std::vector<uint8_t>{0x0D, 0xF0, 0xC3, 0xA5}));
    EXPECT_EQ(writes[1].value, 0x104u);
    // The data length gives the access width. A 16-bit write must arrive as two bytes, not as part
    // of a wider write that would touch the neighbouring register bytes.
    EXPECT_EQ(writes[1].data, (std::vector<uint8_t>{0xEF, 0xBE}));
    EXPECT_EQ(writes[2].value, 0x10Au);
    EXPECT_EQ(writes[2].data, (std::vector<uint8_t>{0x5A}));
    for (const auto& write : writes) EXPECT_EQ(write.subject, "0000:03:00.0");

    // The whole list is compared, so order, level and text must match and an extra line fails the
    // test. Offsets are printed with eight hex digits, and values with as many as their width
    // needs: eight, four or two. The refused write must not appear.
    EXPECT_EQ(tovi_api_test::Lines(log.Content()),
              (std::vector<tovi_api_test::Line>{
                  {0x4, "Write MAC Register offset 0x00000100 = 0xa5c3f00d\n"},
                  {0x4, "Write MAC Register (16-bit) offset 0x00000104 = 0xbeef\n"},
                  {0x4, "Write MAC Register (8-bit) offset 0x0000010a = 0x5a\n"},
                  {0x2, "Read MAC Register offset 0x00000100 = 0xa5c3f00d\n"},
                  {0x2, "Read MAC Register (16-bit) offset 0x00000104 = 0xbeef\n"},
                  {0x2, "Read MAC Register (16-bit) offset 0x00000102 = 0xa5c3\n"},
                  {0x2, "Read MAC Register (8-bit) offset 0x0000010a = 0x5a\n"},
              }));

    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
    // A released handle is refused with the library's own code. The unchanged count on the next
    // line shows that the refused write did not reach the device.
    EXPECT_EQ(ToviWriteMacRegister32(handle, 0x100, 0), tovi_test::kAdapterHandleInvalid);
    EXPECT_EQ(machine_->GetRecord().OfKind("adapter_register_write").size(), 3u);
    EXPECT_EQ(ToviExitOs(), TOVI_SUCCESS);
}

// Everything an operation is given when its slot is empty: outputs it may preset.
struct Outputs {
    // The arrays serve both as input data and as output space. The lengths passed below are at
    // most 8 elements, so they fit in each array; a longer length in a new entry has to stay
    // within these sizes.
    UINT8 bytes[64];
    UINT16 words[32];
    UINT32 dwords[16];
    UINT64 qwords[4];
    BOOLEAN flag;
    CHAR text[64];
    TOVI_PHYSICAL_ADDRESS physical;
    TOVI_LINK_STATE linkState;
    TOVI_LINK_SETTINGS linkSettings;
    TOVI_SPEED_DUPLEX speedDuplex;
    TOVI_PHYSICAL_LAYER_TYPE layer;
    TOVI_DEVICE_LOCATION location;
    TOVI_VIRTUAL_MAIL_MSG mail;
    TOVI_PACKET_CONTEXT_INFO context;
    TOVI_WAKEUP_STATUS wakeUp;
    TOVI_OVH_MITIGATION_TYPES mitigation;
    TOVI_FIRMWARE_STATUS firmware;
    TOVI_THERMAL_DATA thermal;
    // These two are passed by address, as places for an operation to store a pointer, and are not
    // dereferenced by the test.
    void* pointer;
    UINT8* bytePointer;
};

// Brings the different return types of the operations to one 64-bit number, so that status codes,
// flags, enumerations and addresses can share one table.
template <typename T>
UINT64 AsNumber(T value) {
    // The choice has to be made at compile time: a static_cast from a pointer to an integer does
    // not compile, and if constexpr leaves the unused branch out.
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<uintptr_t>(value);
    } else {
        // A signed negative value is sign-extended: an int of -1 becomes 0xFFFFFFFFFFFFFFFF and
        // would not equal an expected 0xFFFFFFFF. Expected values must be written with the
        // operation's return type in mind.
        return static_cast<UINT64>(value);
    }
}

// One row of the table. The name only labels a failure, and the operation does not run until call
// is invoked, so building the table touches no adapter.
struct Expected {
    const char* name;
    UINT64 answer;
    // Holds a copy of the handle but a reference to the Outputs object, which therefore has to
    // outlive the row.
    std::function<UINT64()> call;
};

// Each operation with arguments it accepts, and its answer for an empty slot.
#define ANSWERS(answer, name, ...)                                                      \
    Expected {                                                                          \
#name, answer, [=, &o] { return AsNumber(name(h __VA_OPT__(, ) __VA_ARGS__)); } \
    }

// Builds the table. The macro's lambda uses the names h and o directly, so these parameters cannot
// be renamed alone. __VA_OPT__ leaves out the comma for operations that take nothing but the
// handle. Rows run in list order on one adapter and share one Outputs object, so a new row that
// changes stored state can affect the rows after it; ToviSetCurrentTxQueue, for instance, runs
// before ToviGetCurrentTxQueue, which expects queue 0.
std::vector<Expected> EmptySlotAnswers(TOVI_ADAPTER_HANDLE h, Outputs& o) {
    // Kept as a 64-bit number to match the type that AsNumber returns.
    constexpr UINT64 NI = tovi_test::kNotImplemented;
    return {
        // status operations
        ANSWERS(NI, ToviStopAdapter),
        ANSWERS(NI, ToviSetIoMode, TOVI_IO_MODE{}, TOVI_IO_MODE{}),
        ANSWERS(NI, ToviToggleAdapterLed, TRUE),
        ANSWERS(NI, ToviInitializeAdminQ, 8),
        ANSWERS(NI, ToviShutdownAdminQ),
        ANSWERS(NI, ToviSendAdminQCmd, o.bytes, 8, o.bytes, 8, FALSE),
        ANSWERS(NI, ToviClearSendAdminQ),
        ANSWERS(NI, ToviReceiveAdminQCmd, o.bytes, 8, o.bytes, 8, o.dwords),
        ANSWERS(NI, ToviReadMacRegister32, 0, o.dwords),
        ANSWERS(NI, ToviReadMacRegister16, 0, o.words),
        ANSWERS(NI, ToviReadMacRegister8, 0, o.bytes),
        ANSWERS(NI, ToviWriteMacRegister32, 0, 0),
        ANSWERS(NI, ToviWriteMacRegister16, 0, 0),
        ANSWERS(NI, ToviWriteMacRegister8, 0, 0),
        ANSWERS(1, ToviReadMsixMemory32, 0, o.dwords),  // the MSI-X size is 0: every offset is beyond it
        ANSWERS(1, ToviWriteMsixMemory32, 0, 0),
        ANSWERS(NI, ToviGetPhyId, o.dwords),
        ANSWERS(NI, ToviReadPhyRegister16, 0, o.words),
        ANSWERS(NI, ToviReadPhyRegister16Ex, 0, 0, o.words),
        ANSWERS(NI, ToviWritePhyRegister16, 0, 0),
        ANSWERS(NI, ToviWritePhyRegister16Ex, 0, 0, 0),
        ANSWERS(NI, ToviReadMphyRegister32, 0, o.dwords),
        ANSWERS(NI, ToviWriteMphyRegister32, 0, 0),
        ANSWERS(NI, ToviGetPhyFirmwareVersion, o.words),
        ANSWERS(NI, ToviReadI2CEeprom8, 0, o.bytes),
        ANSWERS(NI, ToviWriteI2CEeprom8, 0, 0),
        ANSWERS(NI, ToviReadI2CByte, 0, 0, o.bytes),
        ANSWERS(NI, ToviWriteI2CByte, 0, 0, 0),
        ANSWERS(NI, ToviReadAnalogReg8, 0, 0, o.bytes),
        ANSWERS(NI, ToviWriteAnalogReg8, 0, 0, 0),
        ANSWERS(NI, ToviSetMphyGbeMode),
        ANSWERS(NI, ToviSetMphyKroltMode),
        ANSWERS(NI, ToviSetMphyLoopbackInKroltMode),
        ANSWERS(NI, ToviAllocateTransmitResources, 8, o.bytes),
        ANSWERS(NI, ToviAllocateTxBlastResources, 8, o.dwords),
        ANSWERS(NI, ToviAllocateReceiveResources, 8, o.bytes),
        ANSWERS(NI, ToviFreeTransmitResources),
        ANSWERS(NI, ToviFreeReceiveResources),
        ANSWERS(NI, ToviReleaseReceiveResourcesPerQueue, 0),
        ANSWERS(NI, ToviMoveAndSetupRxResourcesToQueue, 0, 0),
        ANSWERS(NI, ToviDisableRxQueue, 0),
        ANSWERS(NI, ToviSetInterrupts, TRUE),
        ANSWERS(NI, ToviTransmitDataOnQueue, 0, o.bytes, 8, o.dwords),
        ANSWERS(NI, ToviTransmitData, o.bytes, 8, o.dwords),
        ANSWERS(NI, ToviTransmitDataOnQueueAndConfirm, 0, o.bytes, 8, 0, o.dwords),
        ANSWERS(NI, ToviTransmitDataAndConfirm, o.bytes, 8, 0, o.dwords),
        ANSWERS(NI, ToviTransmitDataAndDescOnQueueAndConfirm, 0, o.bytes, 8, 0, o.dwords, o.bytes),
        ANSWERS(NI, ToviTransmitDescriptorOnQueue, 0, o.bytes),
        ANSWERS(NI, ToviTransmitDescriptor, o.bytes),
        ANSWERS(NI, ToviReceiveDataOnQueue, 0, o.bytes, o.dwords, o.dwords),
        ANSWERS(NI, ToviReceiveData, o.bytes, o.dwords, o.dwords),
        ANSWERS(NI, ToviReceiveDataAndDescriptorOnQueue, 0, o.bytes, o.dwords, o.dwords, o.bytes),
        ANSWERS(NI, ToviReceiveDataAndDescriptor, o.bytes, o.dwords, o.dwords, o.bytes),
        ANSWERS(NI, ToviGetTransmitResourceCountOnQueue, 0, o.dwords),
        ANSWERS(NI, ToviGetTransmitResourceCount, o.dwords),
        ANSWERS(NI, ToviGetReceiveResourceCountOnQueue, 0, o.dwords),
        ANSWERS(NI, ToviGetReceiveResourceCount, o.dwords),
        ANSWERS(NI, ToviTransmitDataAndDescriptorOnQueue, 0, o.bytes, 8, o.dwords, o.bytes),
        ANSWERS(NI, ToviTransmitDataAndDescriptor, o.bytes, 8, o.dwords, o.bytes),
        ANSWERS(NI, ToviSetRxDescriptorType, TOVI_DESCRIPTOR_TYPE{}),
        ANSWERS(NI, ToviSetTxDescriptorType, TOVI_DESCRIPTOR_TYPE{}),
        ANSWERS(NI, ToviSetResourceCalculationMethod, TOVI_RESOURCE_METHOD{}, TRUE),
        ANSWERS(NI, ToviGetLinkState, &o.linkState),
        ANSWERS(NI, ToviGetLinkSettings, &o.linkSettings),
        ANSWERS(NI, ToviGetFlowControlPauseTime, o.dwords),
        ANSWERS(NI, ToviSetFlowControlPauseTime, 0),
        ANSWERS(NI, ToviGetLinkCapabilities, &o.speedDuplex),
        ANSWERS(NI, ToviReadAdapterMacAddress, o.bytes),
        ANSWERS(NI, ToviGetEepromSize, o.dwords),
        ANSWERS(NI, ToviCalculateEepromSizeWord, o.words),
        ANSWERS(NI, ToviUpdateEepromSizeWord, o.words, 8, &o.flag),
        ANSWERS(NI, ToviVerifyEepromSizeWord),
        ANSWERS(NI, ToviReadEeprom16, 0, o.words),
        ANSWERS(NI, ToviReadEepromBuffer16, 0, 8, o.words),
        ANSWERS(NI, ToviWriteEeprom16, 0, 0),
        ANSWERS(NI, ToviWriteEepromBuffer16, 0, 8, o.words),
        ANSWERS(NI, ToviUpdateEepromChecksum),
        ANSWERS(NI, ToviValidateEepromChecksum),
        ANSWERS(NI, ToviCalculateEepromChecksum, o.words),
        ANSWERS(NI, ToviValidateManageabilityCrcs, o.words, 8),
        ANSWERS(NI, ToviUpdateManageabilityCrcs, o.words, 8),
        ANSWERS(NI, ToviWriteEepromImage, o.words, 8, FALSE, o.words),
        ANSWERS(NI, ToviWriteEepromImageKeepConfig, o.words, 8, FALSE, o.words, 0, o.bytes, 0),
        ANSWERS(NI, ToviWriteSharedEepromImage, o.words, 8, FALSE, FALSE, o.words),
        ANSWERS(NI, ToviWriteEepromImageToBuffer, o.words, 8, FALSE, o.words, 8),
        ANSWERS(NI, ToviManuallyDetectEeprom),
        ANSWERS(NI, ToviReadPartNumberString, o.text, o.dwords),
        ANSWERS(NI, ToviGetFlashAddress, &o.pointer, &o.physical),
        ANSWERS(NI, ToviGetFlashModuleSize, TOVI_FLASH_MODULE_SHADOW_RAM, o.dwords),
        ANSWERS(NI, ToviGetFlashModuleSizeFromBuffer, TOVI_FLASH_MODULE_SHADOW_RAM, o.bytes, 8, o.dwords),
        ANSWERS(NI, ToviGetModuleFromComboImage, TOVI_FLASH_MODULE_SHADOW_RAM, o.bytes, 8, &o.bytePointer, o.dwords),
        ANSWERS(NI, ToviReadFlash32, 0, o.dwords),
        ANSWERS(NI, ToviReadFlash16, 0, o.words),
        ANSWERS(NI, ToviReadFlash8, 0, o.bytes),
        ANSWERS(NI, ToviReadFlashImage, o.bytes, o.dwords, nullptr),
        ANSWERS(NI, ToviReadFlashModule, TOVI_FLASH_MODULE_SHADOW_RAM, 0, o.bytes, 8),
        ANSWERS(NI, ToviFlashWriteEnable),
        ANSWERS(NI, ToviFlashWriteDisable),
        ANSWERS(NI, ToviWriteFlash32, 0, 0),
        ANSWERS(NI, ToviWriteFlash16, 0, 0),
        ANSWERS(NI, ToviWriteFlash8, 0, 0),
        ANSWERS(NI, ToviEraseFlashImage),
        ANSWERS(NI, ToviEraseFlashRegion, 0, 8),
        ANSWERS(NI, ToviUpdateFlashModule, TOVI_FLASH_MODULE_SHADOW_RAM, o.bytes, 8),
        ANSWERS(NI, ToviWriteFlashImage, o.bytes, 8, nullptr),
        ANSWERS(NI, ToviWriteFlashRegion, o.bytes, 8, 0, nullptr),
        ANSWERS(NI, ToviWriteSharedFlashImage, o.bytes, 8, nullptr),
        ANSWERS(NI, ToviGetFlashWritePercentage, o.dwords),
        ANSWERS(NI, ToviSelectFlashChip, 0),
        ANSWERS(NI, ToviVerifyFlash, 0, o.bytes, 8, o.dwords, nullptr),
        ANSWERS(NI, ToviGetAdapterStatistics, o.bytes, 8),
        ANSWERS(NI, ToviClearAdapterStatistics),
        ANSWERS(NI, ToviUpdateTxRxStatistics, TRUE, TRUE),
        ANSWERS(NI, ToviUnloadDeviceDriver),
        ANSWERS(NI, ToviReloadDeviceDriver),
        ANSWERS(NI, ToviGetSupportedPhysicalLayerType, &o.layer),
        ANSWERS(NI, ToviGetRxControlStructure, o.bytes),
        ANSWERS(NI, ToviGetRxControlStructureForQueue, 0, o.bytes),
        ANSWERS(NI, ToviGetTxControlStructure, o.bytes),
        ANSWERS(NI, ToviGetTxControlStructureForQueue, 0, o.bytes),
        ANSWERS(NI, ToviGiveCurrentRxResourceBackToHw, 0),
        ANSWERS(0, ToviSetCurrentTxQueue, 0),  // queue 0 always exists
        ANSWERS(0, ToviSetCurrentRxQueue, 0),
        ANSWERS(NI, ToviEnableTxRoundRobinQueue),
        ANSWERS(NI, ToviGetTxResourceAllocationAmount, o.dwords),
        ANSWERS(NI, ToviGetRxResourceAllocationAmount, o.dwords),
        ANSWERS(NI, ToviBlinkAdapterLeds, 0, 0),
        ANSWERS(1, ToviLoadPackets, 0, o.bytes, 8, 8, o.dwords),  // the maximum packet size is 0
        ANSWERS(NI, ToviLoadBlastPacket, o.bytes, 8),
        ANSWERS(NI, ToviTransmitPackets, 0, o.bytes, 8, 8, o.dwords),
        ANSWERS(NI, ToviBlastTransmitPackets, 0, o.dwords),
        ANSWERS(NI, ToviSetRarEntry, o.bytes, 0),
        ANSWERS(NI, ToviGetRarEntry, 0, o.bytes, o.qwords, &o.flag),
        ANSWERS(NI, ToviSetPhyDevice, 0),
        ANSWERS(NI, ToviSetPhyAddress, 0),
        ANSWERS(NI, ToviGetConfigurationByteMap, o.bytes, o.dwords),
        ANSWERS(NI, ToviSetConfigurationByteMap, o.bytes, o.dwords),
        ANSWERS(0, ToviGetMaxPacketSize, o.dwords),  // the stored size
        ANSWERS(NI, ToviReadFifo32, 0, o.dwords),
        ANSWERS(NI, ToviWriteFifo32, 0, 0),
        ANSWERS(NI, ToviReadSelectedFifo32, 0, TOVI_FIFO_TYPE{}, o.dwords),
        ANSWERS(NI, ToviGetFifoRange, TOVI_FIFO_TYPE{}, o.dwords, o.dwords),
        ANSWERS(NI, ToviGetMsiXCapabilities, o.dwords, &o.physical, o.dwords, o.dwords, &o.flag),
        ANSWERS(NI, ToviGetMsiCapabilities, o.dwords, &o.flag),
        ANSWERS(NI, ToviInitializeOffloadCapabilities),
        ANSWERS(NI, ToviSetupVlanFiltering, TRUE),
        ANSWERS(NI, ToviSetHwMacAddressPacketClassification, TRUE),
        ANSWERS(NI, ToviEnableVirtualDevices, 0, TRUE),
        ANSWERS(NI, ToviScanForEnabledVirtualDevices, &o.location, o.dwords),
        ANSWERS(NI, ToviSendVirtualMail, &o.mail),
        ANSWERS(NI, ToviReceiveVirtualMail, &o.mail),
        ANSWERS(0, ToviSetStoreBadPacket, TRUE),
        ANSWERS(NI, ToviGetVfDeviceCount, o.dwords),
        ANSWERS(NI, ToviSetLineLoopback, TRUE),
        ANSWERS(NI, ToviEnableEth2FilterRx, 0, 0, 0, TRUE),
        ANSWERS(NI, ToviUpdatePacketContextInfo, &o.context),
        ANSWERS(NI, ToviGetDescriptorCacheRange, TOVI_DESCRIPTOR_CACHE_TYPE{}, o.dwords, o.dwords),
        ANSWERS(NI, ToviReadDescriptorCache32, 0, o.dwords),
        ANSWERS(0, ToviGetNoOfKqselPoolsSupported, o.dwords, o.dwords, &o.flag),
        ANSWERS(NI, ToviCheckValidTimeStamp),
        ANSWERS(NI, ToviSetPromiscuousMode, TOVI_PROMISCUOUS_MODE{}),
        ANSWERS(NI, ToviSetMacAddress, 0, o.bytes),
        ANSWERS(NI, ToviEnableRxFcoeFiltering, TRUE),
        ANSWERS(NI, _ToviSetLegacyRxFcoeFiltering, TRUE),
        ANSWERS(NI, ToviWriteIndexedMacRegister32, 0, 0),
        ANSWERS(NI, ToviReadIndexedMacRegister32, 0, o.dwords),
        ANSWERS(NI, ToviGetEepromVersion, o.text),
        ANSWERS(NI, ToviGetOtpVersion, o.text),
        ANSWERS(NI, ToviTimesyncGetSystemTime, o.qwords),
        ANSWERS(NI, ToviTimesyncGetTxPacketTimestamp, o.qwords),
        ANSWERS(NI, ToviTimesyncGetRxPacketTimestamp, o.qwords),
        ANSWERS(NI, ToviTimesyncClearTxPacketTimestamp),
        ANSWERS(NI, ToviTimesyncClearRxPacketTimestamp),
        ANSWERS(NI, ToviTimesyncGetRxSequenceId, o.words),
        ANSWERS(NI, ToviTimesyncAdjustForClockRateError, 0, 0),
        ANSWERS(NI, ToviTimesyncIncrementTargetTimeClock),
        ANSWERS(NI, ToviTimesyncSetupSystemTimer, TOVI_TIMESYNC_PERIOD{}),
        ANSWERS(NI, ToviTimesyncWriteTimeAdjustment, 0),
        ANSWERS(NI, ToviSetWakeUpFilters, TOVI_WAKEUP_FILTERS{}),
        ANSWERS(NI, ToviClearWakeUpStatus),
        ANSWERS(NI, ToviGetWakeUpStatus, &o.wakeUp),
        ANSWERS(NI, ToviGetCtsSiaHeaderInfo, TOVI_OFFLOAD_CAPABILITIES{}, o.dwords, o.dwords, o.dwords, o.dwords,
                o.dwords),
        ANSWERS(NI, ToviEnableDoubleVlanTag, TRUE),
        ANSWERS(NI, ToviUpdateSiaHeaderInfo, 0, 0),
        ANSWERS(NI, ToviSetEeeParameter, TOVI_EEE_PARAMS{}, 0),
        ANSWERS(NI, ToviGetEeeParameter, TOVI_EEE_PARAMS{}, o.dwords),
        ANSWERS(NI, ToviGetEeeStatus, &o.flag),
        ANSWERS(NI, ToviSetEeeParametersDefaults),
        ANSWERS(NI, ToviSetEeeSupport, TRUE),
        ANSWERS(NI, ToviConfigureK1, TRUE),
        ANSWERS(NI, ToviConfigureJumboFrames, TRUE),
        ANSWERS(NI, ToviCheckOverheating, &o.flag),
        ANSWERS(NI, ToviGetOverheatingMitigation, &o.mitigation),
        ANSWERS(NI, ToviGetFirmwareVersion, o.text),
        ANSWERS(NI, ToviGetFirmwareStatus, &o.firmware),
        ANSWERS(NI, ToviReadThermalData, &o.thermal),
        ANSWERS(1, ToviReadAltRam32, 0, o.dwords),  // the size cannot be read: every address is refused
        ANSWERS(1, ToviWriteAltRam32, 0, 0),
        ANSWERS(1, ToviReadAltRam, 0, 8, o.dwords),
        ANSWERS(1, ToviWriteAltRam, 0, 8, o.dwords),
        ANSWERS(NI, ToviGetAltRamSize, o.dwords),
        // value queries
        ANSWERS(0, ToviGetRegisterSetAddress, &o.physical),
        ANSWERS(0, ToviGetRegisterSetIoAddress),
        ANSWERS(0, ToviGetMsixMemorySize),
        ANSWERS(0xFFFFFFFF, ToviGetPhyAddress),
        ANSWERS(0, ToviGetRxDescriptorType),
        ANSWERS(0, ToviGetTxDescriptorType),
        ANSWERS(0, ToviGetSupportedResourceMethods, TRUE),
        ANSWERS(FALSE, ToviHasLinkChanged),
        ANSWERS(FALSE, ToviIsEepromSizeWordReadOnly),
        ANSWERS(0, ToviGetAsfEepromSupport, o.words, 8),
        ANSWERS(3, ToviGetFlashProgrammingMode),
        ANSWERS(FALSE, ToviIsFlashModuleSupported, TOVI_FLASH_MODULE_SHADOW_RAM),
        ANSWERS(0, ToviGetHwStatFailures),
        ANSWERS(FALSE, ToviIsDeviceDriverLoaded),
        ANSWERS(0, ToviGetLanPort),  // the function number of 03:00.0
        ANSWERS(0xFFFF, ToviGetMediaType),
        ANSWERS(2, ToviGetSfpType),
        ANSWERS(0, ToviGetCurrentTxHwBuffer, 0),
        ANSWERS(0, ToviGetCurrentRxHwBuffer, 0),
        ANSWERS(0, ToviGetCurrentTxQueue),
        ANSWERS(0, ToviGetCurrentRxQueue),
        ANSWERS(1, ToviGetTxQueueCount),
        ANSWERS(1, ToviGetRxQueueCount),
        ANSWERS(0, ToviGetFilterCount, TOVI_HW_FILTER_TYPE{}),
        ANSWERS(FALSE, ToviIsQueueEnabled, 0, TRUE),
        ANSWERS(0, ToviGetFifoSize),
        ANSWERS(FALSE, ToviIsVlanIdEnabled, 0),
        ANSWERS(0, ToviGetAdapterMsiXInterruptMask),
        ANSWERS(0, ToviGetNumberOfRarEntries),
        ANSWERS(0, ToviGetIpSecMaxSecurityAssociations),
        ANSWERS(0xFFFFFFFF, ToviGetAdapterFamily),
        ANSWERS(0, ToviGetDescriptorCacheSize),
        ANSWERS(0, ToviGetNoOfVfsSupported),
        ANSWERS(FALSE, ToviCheckMacAdrForQueue, o.bytes, 0),
        ANSWERS(FALSE, ToviIsEepromWordPointer, 0),
        ANSWERS(FALSE, ToviIsPciCsrSupported),
        ANSWERS(FALSE, ToviCheckIfPhyResetIsBlocked),
    };
}
#undef ANSWERS

// Runs the whole table against an adapter that opened normally but has no module functions, then
// checks that neither the module's register read nor the device's registers were reached.
TEST_F(AdapterEndToEnd, AnAdapterWhoseModuleFillsNoSlotAnswersEveryEmptySlotValue) {
    tovi_test_module::ScopedModule module(0, AdapterDevice(false));
    TOVI_ADAPTER_HANDLE handle = Open();
    ASSERT_NE(handle, nullptr);
    // A zeroed table to compare with. This is the premise of the test: if the module had filled a
    // slot, the answer for that operation would come from the module and not from the library.
    const TOVI_NDI_FUNCTION_TABLE empty{};
    EXPECT_EQ(std::memcmp(&static_cast<TOVI_ADAPTER_STRUCTURE*>(handle)->NdiFunctions, &empty, sizeof empty), 0);

    // Declared outside the loop because the rows refer to it while they run. Only return values
    // are compared in the loop, so it does not matter that several rows reuse the same array, even
    // twice in one call.
    Outputs outputs{};
    // An EXPECT, so one wrong answer does not hide the others; the name tells which operation
    // failed.
    for (const Expected& e : EmptySlotAnswers(handle, outputs)) EXPECT_EQ(e.call(), e.answer) << e.name;
    // The table passes one array for both counts and ignores what is stored there, so this
    // operation is called again with separate variables. They start at 0, 0 and FALSE, unlike the
    // expected 1, 1 and TRUE, so a match shows that all three were written.
    UINT32 pools = 0, queues = 0;
    BOOLEAN contiguous = FALSE;
    EXPECT_EQ(ToviGetNoOfKqselPoolsSupported(handle, &pools, &queues, &contiguous), TOVI_SUCCESS);
    EXPECT_EQ(std::tuple(pools, queues, contiguous), std::tuple(UINT32{1}, UINT32{1}, BOOLEAN{TRUE}));
    // The table included a 32-bit register read, yet the module saw no such call, so the answer
    // came from the library.
    EXPECT_TRUE(module.CallsOf("ReadMacRegister32").empty());
    // The register writes in the table must not have reached the device either.
    EXPECT_EQ(machine_->GetRecord().OfKind("adapter_register_write").size(), 0u);

    // Release and shut-down have to succeed without any module function to call.
    EXPECT_EQ(ToviReleaseAdapter(handle), TOVI_SUCCESS);
    EXPECT_EQ(ToviExitOs(), TOVI_SUCCESS);
}

}  // namespace
