/*
 * Puts one simulated controller behind the library and turns what it and the machine recorded into
 * plain values a test can compare. The usual path is Install, any further shaping by the test,
 * OpenInstalled, the calls under test, then the readers such as Log or PortWrites. The readers
 * share two stores, the model's own log and the machine's event record; Forget empties both, so a
 * reader reports only what came after it. A null h_ means that no adapter is open, which Close
 * relies on.
 */
#include "tovi/adapters/module0/vz10x_test_support.h"

namespace vz10x_test {

std::ostream& operator<<(std::ostream& out, const RegisterAccess& access) {
    return out << (access.write ? "W " : "R ") << sim::gbe::PathName(access.path) << " 0x" << std::hex << access.offset
               << " = 0x" << access.value << std::dec;
}

std::ostream& operator<<(std::ostream& out, const PhyAccess& access) {
    return out << access.kind << " " << access.page << "." << access.reg << " = 0x" << std::hex << access.value
               << std::dec;
}

std::ostream& operator<<(std::ostream& out, const PortWrite& write) {
    return out << "port 0x" << std::hex << write.port << " := 0x" << write.value << std::dec;
}

Vz10xAdapterTest::Vz10xAdapterTest() {
    // The library keeps process-wide state that outlives a test, so it is cleared before the
    // driver is installed on the fresh machine.
    ResetLibrary();
    driver_ = sim::ToviDriver::Install(machine_, {.loaded = true});
}

Vz10xAdapterTest::~Vz10xAdapterTest() {
    // The adapter is released while the OS layer is still up, and the library's state is reset
    // last. A test that never started the OS layer has a negative descriptor and skips ToviExitOs.
    Close();
    if (Global_ToviDeviceFileDescriptor >= 0) ToviExitOs();
    ResetLibrary();
}

void Vz10xAdapterTest::Install(UINT16 deviceId, const std::string& options) {
    const sim::description::json parsed = sim::description::json::parse(options);
    function_ = sim::InstallPciFunction(machine_, tovi_test::Address(3, 0), tovi_test::kMakerVendorId, deviceId,
                                        sim::PciFunction::kExtendedConfigSize);
    function_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = kMemoryBar, .size = 0x20000});
    function_->SetBar(2, {.kind = sim::PciBarKind::kIo, .address = kIoBase, .size = 0x20});
    if (parsed.contains("msix_bar")) {
        function_->SetBar(parsed["msix_bar"].get<unsigned>(),
                          {.kind = sim::PciBarKind::kMemory32, .address = kMsixBar, .size = VZ10X_MSIX_WINDOW_SIZE});
    }
    // Sets the PCI command register's I/O decoding, memory decoding and bus master bits (0, 1 and
    // 2).
    function_->SetWord(sim::kPciCommandOffset, 0x0007);
    gbe_ = std::dynamic_pointer_cast<sim::gbe::Controller>(sim::BindAdapter(*function_, 0, "gbe", parsed));
    ASSERT_NE(gbe_, nullptr);
}

void Vz10xAdapterTest::BindConfigurationWindow() {
    sim::BindCsrWindow(*function_, gbe_, {38, 39, 0x80000000});
}

TOVI_STATUS Vz10xAdapterTest::OpenInstalled(UINT32 initFlags) {
    // A second open in the same test finds the descriptor already valid and does not start the OS
    // layer again.
    if (Global_ToviDeviceFileDescriptor < 0) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ToviInitializeOs(), TOVI_SUCCESS);
        testing::internal::GetCapturedStdout();
    }
    const TOVI_STATUS status = ToviInitializeAdapter(tovi_test::Slot(3, 0), nullptr, &h_, initFlags);
    if (status != TOVI_SUCCESS) h_ = nullptr;
    // Drops the accesses and traces of bring-up, so that Log() begins with the test's own.
    Forget();
    return status;
}

void Vz10xAdapterTest::Close() {
    if (h_ == nullptr) return;
    EXPECT_EQ(ToviReleaseAdapter(h_), TOVI_SUCCESS);
    h_ = nullptr;
}

void Vz10xAdapterTest::Forget() {
    // There is no model before the first Install.
    if (gbe_ != nullptr) gbe_->ClearLog();
    machine_.GetRecord().Clear();
    SystemLog().clear();
}

std::vector<RegisterAccess> Vz10xAdapterTest::Log() const {
    std::vector<RegisterAccess> accesses;
    for (const sim::gbe::Access& access : gbe_->Log()) {
        accesses.push_back({access.write, access.path, access.offset, access.value});
    }
    return accesses;
}

std::vector<RegisterAccess> Vz10xAdapterTest::Writes() const {
    std::vector<RegisterAccess> writes;
    for (const RegisterAccess& access : Log()) {
        if (access.write) writes.push_back(access);
    }
    return writes;
}

std::vector<PhyAccess> Vz10xAdapterTest::PhyAccesses() const {
    std::vector<PhyAccess> accesses;
    for (const sim::Event& event : machine_.GetRecord().OfKind("gbe_phy_access")) {
        // The event's value is the register number; its data hold the kind in byte 0, the page
        // from byte 2 and the value from byte 4.
        accesses.push_back({static_cast<char>(event.data.at(0)), le::Read16(event.data, 2).value_or(0xFFFF),
                            static_cast<unsigned>(event.value), le::Read16(event.data, 4).value_or(0xFFFF)});
    }
    return accesses;
}

std::vector<PortWrite> Vz10xAdapterTest::PortWrites() const {
    std::vector<PortWrite> writes;
    for (const sim::Event& event : machine_.GetRecord().OfKind("port_out")) {
        writes.push_back({static_cast<uint64_t>(event.value), le::Read32Or(event.data, 0, 0xFFFFFFFF)});
    }
    return writes;
}

std::vector<std::string> Vz10xAdapterTest::Traces(UINT32 mask) {
    std::vector<std::string> texts;
    for (const auto& [lineMask, text] : LogLines()) {
        // The whole mask must match: asking for two bits together does not return lines written
        // under just one of them.
        if (lineMask == mask) texts.push_back(text);
    }
    return texts;
}

void Vz10xAdapterTest::ResetLibrary() {
    tovicodes_testing::ResetState();
    tovimodules_testing::ResetState();
    device_i_testing::ResetState();
    tovi_test::ResetOsState();
    tovi_test::ForgetKeptValues();
}

}  // namespace vz10x_test
