// Tests only: one adapter listed in the adapter table with an empty
// function table (the tests fill its slots with recorders), one structure
// that is not listed (a stale handle), and the simulated system log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "simulator/sim_machine.h"
#include "tovi/src/device_i_adapter.h"
#include "tovi/src/tovi_test_support.h"
#include "tovi/src/tovicodes.h"

namespace tovi_api_test {

// Every category the adapter API writes in, without the mapping bit (which
// would add its banner to the log).
inline constexpr UINT32 kEveryApiMask = TOVI_DEBUG_REGISTER_READ | TOVI_DEBUG_REGISTER_WRITE | TOVI_DEBUG_PHY_READ |
                                        TOVI_DEBUG_PHY_WRITE | TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_EEPROM |
                                        TOVI_DEBUG_ERROR;

// One debug line: the mask it was written with and its text.
using Line = std::pair<UINT32, std::string>;

// The lines of a debug sink's content without their time, split after each
// prefix, so that a text without a newline runs on into the next prefix as
// the sink got it. Out of line: the expression it matches with costs every
// test source that includes this header seconds to compile.
std::vector<Line> Lines(const std::string& content);

class LiveAdapterTest : public testing::Test {
protected:
    LiveAdapterTest() {
        Reset();
        Global_ToviAdapters[0] = &adapter_;
    }
    ~LiveAdapterTest() override { Reset(); }

    static void Reset() {
        device_i_testing::ResetState();
        tovicodes_testing::ResetState();
        tovi_test::ResetOsState();
        tovi_test::ForgetKeptValues();
    }

    std::string& SystemLog() { return log_.Content(); }
    std::vector<Line> LogLines() { return Lines(SystemLog()); }

    sim::Machine& machine_ = sim::Reset();
    sim::FileNode& log_ = machine_.AddFile(TOVI_SYSTEM_LOG_PATH, "", true);
    std::unique_ptr<TOVI_ADAPTER_STRUCTURE> live_ = std::make_unique<TOVI_ADAPTER_STRUCTURE>();
    std::unique_ptr<TOVI_ADAPTER_STRUCTURE> stale_ = std::make_unique<TOVI_ADAPTER_STRUCTURE>();
    TOVI_ADAPTER_STRUCTURE& adapter_ = *live_;
    TOVI_ADAPTER_HANDLE h_ = live_.get();
    TOVI_ADAPTER_HANDLE bad_ = stale_.get();
};

}  // namespace tovi_api_test
