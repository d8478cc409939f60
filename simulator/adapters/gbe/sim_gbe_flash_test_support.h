// Tests only: the "flash" part's chip driven through its pin register, bit by bit.
#pragma once

#include <cstdint>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_test_support.h"

namespace sim_gbe_test {

class GbeFlashPinsFixture : public GbeFixture {
protected:
    static constexpr uint32_t kPinSck = 0x1;
    static constexpr uint32_t kPinCs = 0x2;
    static constexpr uint32_t kPinSi = 0x4;
    static constexpr uint32_t kPinSo = 0x8;
    static constexpr uint32_t kPinRequest = 0x10;

    // One byte out on the data-in line of the pins at `pins`, most significant bit first, with the chip selected;
    // the byte the chip drove on data out meanwhile.
    uint8_t Exchange(uint64_t pins, uint8_t out) {
        uint8_t in = 0;
        for (int bit = 7; bit >= 0; --bit) {
            const uint32_t si = (out >> bit & 1) != 0 ? kPinSi : 0;
            Write32(pins, kPinRequest | si);
            in = static_cast<uint8_t>(in << 1 | ((Read32(pins) & kPinSo) != 0 ? 1 : 0));
            Write32(pins, kPinRequest | si | kPinSck);
            Write32(pins, kPinRequest | si);
        }
        return in;
    }
    // The chip's answer to 0x9F in one frame, the pins requested meanwhile and left deselected, still requested.
    std::vector<uint8_t> JedecThrough(uint64_t pins) {
        Write32(pins, kPinRequest | kPinCs);
        Write32(pins, kPinRequest);
        Exchange(pins, 0x9F);
        std::vector<uint8_t> id;
        for (int i = 0; i < 3; ++i) id.push_back(Exchange(pins, 0));
        Write32(pins, kPinRequest | kPinCs);
        return id;
    }
};

}  // namespace sim_gbe_test
