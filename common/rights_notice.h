// The rights notice both programs print under their version line.
#pragma once

inline constexpr char ZELM_RIGHTS_NOTICE[] = "Copyright (C) Corva Corporation. All rights reserved.\n\n";
