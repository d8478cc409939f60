// Tests only: what the SPI flash unit's test binaries share: a machine with
// physical memory mapped, configuration space readable whole, and every
// unit the flash code keeps state in reset before and after each case.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/display.h"
#include "common/product_ids.h"
#include "common/test_console.h"
#include "common/vendor_ids.h"
#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"
#include "telvis/plat_info.h"
#include "telvis/spi_flash_utils.h"
#include "telvis/telvis_test_support.h"
#include "tovi/src/linuxlibraryos_i.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace spi_flash_test {

// What `call` printed, without the console's colours.
template <typename Call>
std::string Printed(Call call) {
    return StripEscapes(telvis_test::Printed(call));
}

class SpiFlashTest : public ::testing::Test {
protected:
    void SetUp() override {
        tovi_test::ResetOsState();
        Global_DriverlessMode = TRUE;
        tovi_test::EnterMappingMode(m_);
        m_.SetUid(0);  // configuration space past its first 64 bytes
        ResetUnits();
    }
    void TearDown() override {
        ResetUnits();
        ToviDisableMapMemoryToUserSpace();
    }

    // The LPC bridge with this identifier.
    void Lpc(uint16_t id) {
        sim::InstallPciFunction(m_, {.bus = 0, .device = 31, .function = 0}, CORVA_PCI_VENDOR_ID, id);
    }
    // The first LPC bridge of a chipset family (family 14 is of type 14, 16 of type 16).
    void Family(size_t family) { Lpc(product_ids::LPC_BRIDGE_ID_BLOCKS[family].first); }
    // The host bridge, whose register gives the chipset look-up its bus count.
    void Host() {
        sim::InstallPciFunction(m_, sim::kHostBridgePciAddress, CORVA_PCI_VENDOR_ID,
                                product_ids::HOST_BRIDGE_DEVICE_IDS[0]);
    }

    // A supported chipset of type 14 with its host bridge and configuration area.
    void Platform() {
        Host();
        Family(14);
        sim::SetPciConfigArea(m_, {.base = 0xE0000000});
    }

    sim::Machine& m_ = sim::Reset();

private:
    static void ResetUnits() {
        SetVerbose(0);
        spi_flash_utils_testing::ResetState();
        spi_flash_utils_files_testing::ResetState();
        plat_info_testing::ResetState();
    }
};

}  // namespace spi_flash_test
