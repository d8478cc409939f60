// Names of things for people: the name of a flash chip by its identifier.
#pragma once

#include "common/zelm_types.h"
#include "tovi/src/tovicodes.h"

// 0xC86A200D for the identifiers that mean no flash is present; any other
// answers 0 with the chip table's row for it, the generic row when the table
// does not list it. Name, when given, gets null or that row's name.
TOVI_STATUS _ToviLookupFlashChipIdAndStatus(UINT16 FlashId, const CHAR** Name);
