// The maker's PCI vendor identifier: every vendor check of the tools and the
// adapter library compares against this one constant.
#pragma once

#include <cstdint>

inline constexpr uint16_t CORVA_PCI_VENDOR_ID = 0x1E7C;
