// Update images as a file brings them: the parsing helpers on the image as a
// buffer, the version read of an image file, and one partition selection
// against a simulated update client. Two leading bytes choose the entry and
// the partition (RunSelection); the rest is the image.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "common/display.h"
#include "fuzz/fuzz_console.h"
#include "rendlet/common.h"
#include "rendlet/linux_wrapper.h"
#include "rendlet/rendlelib.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_update_client.h"
#include "simulator/sim_machine.h"

namespace {

constexpr std::array<uint32_t, 7> kTags = {PARTITION_TAG_GOLX, PARTITION_TAG_WIRQ, PARTITION_TAG_BYMT,
                                           PARTITION_TAG_PHUV, PARTITION_TAG_JUSK, PARTITION_TAG_ZOQC,
                                           PARTITION_TAG_JARK};

// What the first byte asks for besides the parsing helpers.
enum class Entry : uint8_t { kHelpersOnly, kVersionOfFile, kFull, kPartial, kPartialWithInstance, kRestore, kCount };

// The image file of the version read, in a folder of this process's own.
class ScratchFile {
public:
    ScratchFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "update_image_fuzz.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        folder_ = pattern;
        path_ = (folder_ / "image.bin").string();
    }
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const char* Write(std::span<const uint8_t> bytes) const {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        if (file == nullptr) std::abort();
        const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (std::fclose(file) != 0 || !written) std::abort();
        return path_.c_str();
    }

private:
    std::filesystem::path folder_;
    std::string path_;
};

void ResetRun() {
    linux_wrapper_testing::ResetState();
    display_testing::ResetState();
    rendlelib_testing::ResetPartitionTableCache();
    g_fwuError = 0;
}

void ReadPartitionAt(std::span<const uint8_t> image, uint32_t offset) {
    const auto length = static_cast<uint32_t>(image.size());
    uint32_t name = 0;
    uint32_t upv = 0;
    uint32_t instance = 0;
    uint32_t partLength = 0;
    GetUpvAndInstanceID(image.data(), length, offset, &name, &upv, &instance, &partLength);
    _MANIFEST_AREA area{};
    if (GetManifestArea(image.data(), length, offset, &area) == FWU_SUCCESS) {
        FindExtension(image.data() + area.extensions, area.extensionsLength, EXTENSION_TYPE_PARTITION_INFO);
        FindExtension(image.data() + area.extensions, area.extensionsLength, EXTENSION_TYPE_SKU);
    }
}

// Every helper the selection and the version command build on, each over
// what the image itself says.
void RunParsingHelpers(std::span<const uint8_t> image) {
    const uint8_t* data = image.data();
    const auto length = static_cast<uint32_t>(image.size());
    uint32_t type = 0;
    DetermineImageType(data, length, &type);
    FindExtension(data, length, EXTENSION_TYPE_PARTITION_INFO);
    BufferPartitionOffsets(image);
    ReadPartitionAt(image, 0);

    uint32_t end = 0;
    std::vector<_PARTITION_ITEM> items;
    if (ParsingImageForDWQ(data, length, &end) == FWU_SUCCESS) {
        for (const _DWQ_ENTRY& entry : g_dwqt->entries) {
            ReadPartitionAt(image, entry.offset);
            items.push_back({.tag = entry.tag,
                             .upv = 1,
                             .instance = 1,
                             .offset = entry.offset,
                             .length = entry.length,
                             .order = static_cast<uint32_t>(items.size() + 1)});
        }
        ReadPartitionAt(image, end);
    }
    for (const uint32_t tag : kTags) {
        items.emplace_back();
        auto count = static_cast<uint32_t>(items.size() - 1);
        uint32_t found = 0;
        LoadUpvAndInstanceID(data, length, end, tag, 0, 0x00010000, items.data(), &count, &found, 0);
        items.resize(count);
        if (found != 0) items.back().order = count;
        LoadUpvAndInstanceID(data, length, end, tag, 0, 0, items.data(), &count, &found, 1);
    }
    _countNonDuplicates(items.data(), static_cast<uint32_t>(items.size()));

    // A send buffer as long as the image: what asks for more must fail.
    std::vector<uint8_t> send(image.size() + 1);
    uint8_t* sendData = send.data();
    ExtractPartitionsToBuffer(data, length, &sendData, length, items.data(), static_cast<uint32_t>(items.size()), type);
}

void RunSelection(Entry entry, uint8_t choice, std::span<const uint8_t> image) {
    sim::Machine& machine = sim::Reset();
    const auto device = sim::HostInterfaceDevice::Install(machine);
    const auto firmware = sim::InstallUpdateClient(*device);
    // The partitions the firmware lets be updated: those of the demo image,
    // and with bit 3 of the choice one that it lacks.
    const bool more = (choice & 0x08) != 0;
    firmware->GetState().partitions.push_back(
        {.tag = PARTITION_TAG_BYMT, .expectedInstance = 1, .expectedUpv = 0x00020001});
    if (more) {
        firmware->GetState().partitions.push_back(
            {.tag = PARTITION_TAG_PHUV, .expectedInstance = 0, .expectedUpv = 0x00010000});
    }
    ResetRun();

    const uint8_t* data = image.data();
    const auto length = static_cast<uint32_t>(image.size());
    // Bits 0 to 2 the partition, 4 to 7 its instance identifier.
    const uint32_t tag = kTags[(choice & 0x07) % kTags.size()];
    const uint32_t instance = choice >> 4;
    uint32_t upv = 0;
    switch (entry) {
        case Entry::kFull:
            RendleFullBuffer(data, length, nullptr, 0, 0, nullptr, 0, nullptr);
            break;
        case Entry::kPartial:
            RendlePartialBuffer(data, length, tag, 0, &upv, nullptr, 0, nullptr, 0, nullptr);
            break;
        case Entry::kPartialWithInstance:
            RendlePartialWithInstanceIdBuffer(data, length, tag, instance, more ? 1 : 0, 0, nullptr);
            break;
        case Entry::kRestore:
            RendleRestoreBuffer(data, length, nullptr, 0, nullptr, 0, nullptr);
            break;
        default:
            break;
    }
    ResetRun();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QuietConsole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size - 2 >= UINT32_MAX) return 0;
    const auto entry = static_cast<Entry>(data[0] % static_cast<uint8_t>(Entry::kCount));
    const uint8_t choice = data[1];
    // Its own allocation, so that a read past the image's end is one past a block.
    const std::vector<uint8_t> image(data + 2, data + size);

    sim::Reset();
    ResetRun();
    RunParsingHelpers(image);
    ResetRun();

    if (entry == Entry::kVersionOfFile) {
        static const ScratchFile file;
        uint16_t major = 0;
        uint16_t minor = 0;
        uint16_t hotfix = 0;
        uint16_t build = 0;
        GetFwVersion(file.Write(image), &major, &minor, &hotfix, &build);
        ResetRun();
    } else if (entry != Entry::kHelpersOnly) {
        RunSelection(entry, choice, image);
    }
    return 0;
}
