// Tests only: the state the fuse, variable and port getters' tests reset
// before and after each case.
#pragma once

#include "common/display.h"
#include "telvis/getfeature.h"
#include "telvis/nvar_support.h"
#include "telvis/sm_bios_parser.h"
#include "telvis/vrask_client.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace getfeature_fpf_test {

inline void ResetUnits() {
    display_testing::ResetState();
    getfeature_testing::ResetState();
    vrask_client_testing::ResetState();
    nvar_support_testing::ResetState();
    tovi_test::ResetOsState();
    Global_DriverlessMode = TRUE;
    gVerbose = 0;
}

}  // namespace getfeature_fpf_test
