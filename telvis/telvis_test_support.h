// Tests only: what several of the information tool's tests share, so that
// they cannot drift apart.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace telvis_test {

using Bytes = std::vector<uint8_t>;

// FWSTS1 to FWSTS6 of a firmware in normal operation, wherever a test
// places them (configuration space or the BIOS's SMBIOS copy).
inline constexpr std::array<uint32_t, 6> kFwStatusRegisters = {0x90000255, 0x50000000, 0x00000030,
                                                               0x00E00004, 0x00000005, 0x40000000};

// Whether the output holds the tool's report of error `code` ("\nError %d: ").
inline bool HasErrorLine(const std::string& output, uint32_t code) {
    return output.find("\nError " + std::to_string(code) + ": ") != std::string::npos;
}

// What `call` printed to standard output.
template <typename Call>
std::string Printed(Call call) {
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
}

}  // namespace telvis_test
