// The update client's replies as the update tool reads them: the input
// answers the requests of one operation (its first byte chooses it), the
// partition-version request to the kernel client included.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/reply_sequence.h"
#include "fuzz/update_reply_fuzz.h"
#include "rendlet/common.h"
#include "rendlet/linux_wrapper.h"

namespace {

using update_reply_fuzz::kBymt;
using update_reply_fuzz::kPhuv;

std::filesystem::path& RestorePointFolder() {
    static std::filesystem::path folder;
    return folder;
}

std::string RestorePointPath() {
    return (RestorePointFolder() / "restore.bin").string();
}

void ResetUpdateTool() {
    linux_wrapper_testing::ResetState();
    g_fwuError = 0;
    g_ignore = 0;
}

// An update of a small image and the polls that follow it, as the front end runs them.
void UpdateAndPoll() {
    const std::vector<uint8_t> image(1000, 0xA5);
    if (Update(image.data(), 900, 100, "password", 0, 0, 0, nullptr, 0, nullptr) != 0) return;
    for (int poll = 0; poll < 4 && fwuclt.connected; ++poll) {
        uint32_t state = 0, reserved = 0, progress = 0, lastStatus = 0, resetType = 0;
        const uint32_t result = Rendle_QueryStatus_Get_Response(&state, &reserved, &progress, &lastStatus, &resetType);
        if (result != 0 && lastStatus != 531) return;
    }
}

void RunOperation(uint8_t operation) {
    uint32_t word = 0;
    uint16_t major = 0, minor = 0, hotfix = 0, build = 0;
    uint8_t bytes[16] = {};
    char text[64] = {};
    _FWU_IPU_PARTITION_ATTRIBUTES attributes{};
    switch (operation % 13) {
        case 0:
            GetLastStatus(&word);
            GetInterfaces(&major);
            break;
        case 1:
            GetLastUpdateResetType(&word);
            break;
        case 2:
            _GetFwVersion(&major, &minor, &hotfix, &build);
            break;
        case 3:
            GetFwType(&word);
            GetVqtSKU(&word);
            break;
        case 4:
            VerifyOemId(bytes);
            break;
        case 5:
            GetOemID(text, sizeof text);
            break;
        case 6:
            GetExtendedIpuPartitionAttributes(&attributes, 1);
            break;
        case 7:
            GetIpuPartitionAttributes(&attributes);
            break;
        case 8:
            GetRendleInfoStatus(bytes);
            break;
        case 9:
            GetPartVersionVia_VRASK(kBymt, &major, &minor, &hotfix, &build);
            break;
        case 10:
            GetPartVersion(kPhuv, &major, &minor, &hotfix, &build);
            break;
        case 11:
            UpdateAndPoll();
            break;
        case 12:
            SaveRestorePoint(RestorePointPath().c_str());
            std::remove(RestorePointPath().c_str());
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    reply_sequence::QuietConsole();
    // Each process writes its restore points in a folder of its own.
    char folder[] = "/tmp/update_reply_rendlet.XXXXXX";
    if (mkdtemp(folder) != nullptr) {
        RestorePointFolder() = folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(RestorePointFolder(), ignored);
        });
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reply_sequence::Input input(data, size);
    update_reply_fuzz::InstallFirmware(reply_sequence::FreshDevice({ResetUpdateTool}), input);
    RunOperation(input.Operation());
    // The tool's connection must not outlive the input's machine.
    ResetUpdateTool();
    return 0;
}
