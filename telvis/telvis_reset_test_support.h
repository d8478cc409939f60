// Tests only: every information-tool unit's state, the console's and the
// platform layer's as at start, in driverless mode; one reset for the tests
// that reach the getters, so no fixture forgets a unit.
#pragma once

#include "common/display.h"
#include "telvis/getfeature.h"
#include "telvis/nvar_support.h"
#include "telvis/plat_info.h"
#include "telvis/plat_info_dependencies.h"
#include "telvis/spi_flash_utils.h"
#include "telvis/telvis.h"
#include "telvis/tplex.h"
#include "telvis/vrask_client.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace telvis_test {

inline void ResetUnits() {
    display_testing::ResetState();
    plat_info_testing::ResetState();
    plat_info_dependencies_testing::ResetState();
    getfeature_testing::ResetState();
    spi_flash_utils_testing::ResetState();
    vrask_client_testing::ResetState();
    nvar_support_testing::ResetState();
    tplex_testing::ResetState();
    tovi_test::ResetOsState();
    Global_DriverlessMode = TRUE;
    gVerbose = 0;
}

}  // namespace telvis_test
