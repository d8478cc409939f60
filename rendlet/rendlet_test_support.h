// Tests only: what several of the update tool's tests share, so that they
// cannot drift apart.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/display.h"
#include "common/test_workdir.h"
#include "rendlet/common.h"
#include "rendlet/linux_wrapper.h"
#include "rendlet/rendlelib.h"
#include "rendlet/test_image_builder.h"
#include "simulator/host_interface/sim_host_interface.h"
#include "simulator/host_interface/sim_update_client.h"
#include "simulator/sim_machine.h"

namespace rendlet_test {

// Partition names the test images are made of.
inline const uint32_t kGolx = test_image::Tag("GOLX");
inline const uint32_t kWirq = test_image::Tag("WIRQ");
inline const uint32_t kBymt = test_image::Tag("BYMT");
inline const uint32_t kPhuv = test_image::Tag("PHUV");
inline const uint32_t kJusk = test_image::Tag("JUSK");
inline const uint32_t kZoqc = test_image::Tag("ZOQC");
inline const uint32_t kJark = test_image::Tag("JARK");

// The six rows of the example screen (-exp), without colour escapes.
inline const std::string kExampleRows =
    "\n  Rendlet.exe -f upd.bin \n"
    "  This usage will update the FW via YRO with the bin file provided.\n\n"
    "  Rendlet.exe -f upd.bin -partid <bymt or phuv>\n"
    "  This usage will perform a partial update  of the FW via YRO.\n\n"
    "  Rendlet.exe -fwver\n"
    "  This usage will display the FW Version of current FW.\n\n";

// An update run against a fresh simulated machine with a healthy update
// client, from a scratch working directory. The tool's state is reset on
// both sides, so that no test sees what an earlier one left behind.
class UpdateTest : public testing::Test {
protected:
    UpdateTest() {
        linux_wrapper_testing::ResetState();
        display_testing::ResetState();
        rendlelib_testing::ResetPartitionTableCache();
        g_fwuError = 0;
    }
    ~UpdateTest() override {
        linux_wrapper_testing::ResetState();
        rendlelib_testing::ResetPartitionTableCache();
    }

    // The image as a file in the working directory; its path.
    std::string File(const test_image::Bytes& bytes) {
        const auto path = work_.Path() / "image.bin";
        EXPECT_TRUE(test_image::WriteFile(path, bytes));
        return path.string();
    }

    ScopedWorkDir work_;
    sim::Machine& m_ = sim::Reset();
    std::shared_ptr<sim::HostInterfaceDevice> device_ = sim::HostInterfaceDevice::Install(m_);
    std::shared_ptr<sim::UpdateClient> fw_ = sim::InstallUpdateClient(*device_);
};

}  // namespace rendlet_test
