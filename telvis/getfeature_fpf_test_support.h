// Tests only: the state the fuse, variable and port getters' tests reset
// before and after each case.
#pragma once

#include "telvis/getfeature.h"
#include "telvis/nvar_support.h"
#include "telvis/sm_bios_parser.h"
#include "telvis/telvis_reset_test_support.h"
#include "telvis/vrask_client.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovi_test_support.h"

namespace getfeature_fpf_test {

using telvis_test::ResetUnits;

}  // namespace getfeature_fpf_test
