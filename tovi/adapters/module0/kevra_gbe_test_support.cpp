/*
 * Builds a simulated PCI adapter and lets tests run the gigabit shared code against a register
 * model. The constructor prepares the driver, the PCI function and the register callbacks but not
 * the model, so a test calls Bind or BindJson before Forget or an unscripted register access.
 * Reads and writes then pass through the two callbacks, which append to one ordered access list
 * that the query methods filter.
 */
#include "tovi/adapters/module0/kevra_gbe_test_support.h"

namespace kevra_test {

GbeAdapterTest::GbeAdapterTest() {
    driver_ = sim::ToviDriver::Install(machine_, {.loaded = true});
    Global_ToviDeviceFileDescriptor = machine::Open(TOVI_DRIVER_NODE, O_RDONLY);
    function_ = sim::InstallPciFunction(machine_, tovi_test::Address(3, 0), tovi_test::kMakerVendorId, 0x7A66,
                                        sim::PciFunction::kExtendedConfigSize);
    function_->SetBar(0, {.kind = sim::PciBarKind::kMemory32, .address = 0xF7C00000, .size = 0x20000});
    function_->SetBar(2, {.kind = sim::PciBarKind::kIo, .address = kIoBase, .size = 0x20});
    function_->SetWord(sim::kPciCommandOffset, 0x0007);
    adapter_.DeviceLocation = tovi_test::Slot(3, 0);
    adapter_.HardwareIoAddress = kIoBase;
    hw_.back = h_;
    hw_.io_base = kIoBase;
    // A script replaces the model's read, so side effects the model gives that read do not happen;
    // the value is logged either way.
    reads_.OnCall([this](TOVI_ADAPTER_HANDLE, TOVI_REGISTER offset, UINT32* value) {
        const auto script = scripts_.find(offset);
        *value = script != scripts_.end() ? script->second() : static_cast<UINT32>(gbe_->Read(offset, 4));
        accesses_.push_back({'R', offset, *value});
        return TOVI_STATUS{0};
    });
    writes_.OnCall([this](TOVI_ADAPTER_HANDLE, TOVI_REGISTER offset, UINT32 value) {
        gbe_->Write(offset, 4, value);
        accesses_.push_back({'W', offset, value});
        return TOVI_STATUS{0};
    });
    ToviEnableDebugPrint(kTrace | kError);
    // The sink's first line costs virtual time; spend it here, not inside a timed access.
    KevraTraceEntry("GbeAdapterTest");
    SystemLog().clear();
}

GbeAdapterTest::~GbeAdapterTest() {
    if (Global_ToviDeviceFileDescriptor >= 0) machine::Close(Global_ToviDeviceFileDescriptor);
    // GbeAdapter takes a negative descriptor as a platform layer that is not running, so a closed
    // number must not stay here.
    Global_ToviDeviceFileDescriptor = -1;
}

void GbeAdapterTest::BindJson(const sim::description::json& options) {
    gbe_ = std::dynamic_pointer_cast<sim::gbe::Controller>(sim::BindAdapter(*function_, 0, "gbe", options));
    // A failed cast leaves only this function; the calling test runs on with a null gbe_.
    ASSERT_NE(gbe_, nullptr);
    Forget();
}

void GbeAdapterTest::Bind(const std::string& options) {
    BindJson(sim::description::json::parse(options));
}

void GbeAdapterTest::Forget() {
    gbe_->ClearLog();
    accesses_.clear();
    machine_.GetRecord().Clear();
    SystemLog().clear();
}

std::vector<UINT32> GbeAdapterTest::WritesTo(UINT32 offset) const {
    std::vector<UINT32> values;
    for (const Access& access : accesses_) {
        if (access.kind == 'W' && access.offset == offset) values.push_back(access.value);
    }
    return values;
}

std::vector<unsigned> GbeAdapterTest::EerdWords() const {
    std::vector<unsigned> words;
    // Bits 2 to 15 carry the word number: a write of 0x000D gives (0x000D >> 2) & 0x3FFF = 3.
    for (const UINT32 value : WritesTo(0x0014)) words.push_back((value >> 2) & 0x3FFF);
    return words;
}

UINT16 GbeAdapterTest::Word(UINT16 offset) {
    UINT16 word = 0;
    EXPECT_EQ(kevra_read_nvm_eerd(&hw_, offset, 1, &word), KEVRA_SUCCESS);
    return word;
}

size_t GbeAdapterTest::ReadsOf(UINT32 offset) const {
    size_t reads = 0;
    for (const Access& access : accesses_) reads += access.kind == 'R' && access.offset == offset ? 1 : 0;
    return reads;
}

std::vector<std::string> GbeAdapterTest::Messages() {
    std::vector<std::string> lines;
    for (const auto& [mask, text] : LogLines()) {
        if (mask == kError) lines.push_back(text);
    }
    return lines;
}

void GbeAdapterTest::FreshRecord(UINT16 deviceId) {
    // This also drops the operation tables and the MAC type, so the family set-up has to fill them
    // again.
    hw_ = kevra_hw{};
    hw_.back = h_;
    hw_.hw_addr = mapped_;
    hw_.io_base = kIoBase;
    hw_.device_id = deviceId;
}

}  // namespace kevra_test
