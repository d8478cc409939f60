// Tests only: a serial flash chip on the simulated pins of an adapter, with the
// module's enable and disable functions counted, and the chip's frames as
// the simulated machine recorded them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "simulator/adapters/parts/sim_serial_flash_part.h"
#include "simulator/spi_flash/sim_serial_flash.h"
#include "tovi/src/toviflash.h"
#include "tovi/src/toviflash_test_support.h"

namespace toviflash_test {

inline constexpr TOVI_REGISTER kClockRegister = 0x10;
inline constexpr TOVI_REGISTER kDataRegister = 0x14;

// One frame the chip saw: opcode, address ("" when it carries none), the bytes after them. While the chip
// answers, SI is left at the command's last bit, so the frames of the commands that answer carry no bytes.
struct Frame {
    int64_t opcode = 0;
    std::string address;
    std::vector<uint8_t> data;
    bool busy = false;
    friend bool operator==(const Frame&, const Frame&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Frame& frame) {
        out << "{0x" << std::hex << frame.opcode << " " << frame.address << " [";
        for (const uint8_t byte : frame.data) out << " " << static_cast<int>(byte);
        return out << " ]" << (frame.busy ? " busy" : "") << std::dec << "}";
    }
};

// Read, status read and the four identification commands.
inline const std::set<int64_t> kAnswering{0x03, 0x05, 0x9F, 0x90, 0xAB, 0x15};

inline std::string Address(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06x", address);
    return text;
}

class SerialPinsTest : public FlashRegistersTest {
protected:
    SerialPinsTest() {
        interfaceCalls_ = {};
        TOVI_SERIAL_FLASH_OFFSETS& offsets = adapter_.FlashInfo.SerialFlashOffsets;
        offsets.FlashClockRegister = {kClockRegister, sim::SerialFlashPins::kSck, sim::SerialFlashPins::kCs};
        offsets.FlashDataRegister = {kDataRegister, sim::SerialFlashPins::kSi, sim::SerialFlashPins::kSo, 3};
        offsets._ToviEnableSerialFlashInterface = &Enable;
        offsets._ToviDisableSerialFlashInterface = &Disable;
        adapter_.FlashInfo.SerialFlash = TRUE;
    }

    // The chip on the pins; a missing `chip` in `options` leaves SO at 1.
    sim::SerialFlash& Build(sim::SerialFlashOptions options) {
        flash_ = std::make_shared<sim::SerialFlash>(std::move(options));
        pins_ = std::make_shared<sim::SerialFlashPins>(
            flash_, sim::SerialFlashPins::Layout{.clock = kClockRegister, .data = kDataRegister});
        Attach(pins_);
        return *flash_;
    }
    sim::SerialFlash& BuildChip(uint64_t size, uint32_t jedecId) {
        return Build({.chip = sim::FlashComponent{.size = size, .jedecId = jedecId}});
    }

    // Every frame, or those other than the status polls.
    static std::vector<Frame> Frames(bool withStatusReads = true) {
        std::vector<Frame> frames;
        for (const sim::Event& event : sim::Current().GetRecord().OfKind("spi_command")) {
            if (!withStatusReads && event.value == 0x05) continue;
            Frame frame{event.value, "", kAnswering.contains(event.value) ? std::vector<uint8_t>{} : event.data, false};
            for (const std::string& argument : event.arguments) {
                if (argument == "busy") {
                    frame.busy = true;
                } else {
                    frame.address = argument;
                }
            }
            frames.push_back(frame);
        }
        return frames;
    }
    static size_t FrameCount() { return sim::Current().GetRecord().Count("spi_command"); }

    // When the module's functions ran: the frames recorded by then and the virtual time.
    struct InterfaceCall {
        size_t frames = 0;
        uint64_t timeNs = 0;
    };
    struct InterfaceCalls {
        std::vector<InterfaceCall> enables;
        std::vector<InterfaceCall> disables;
    };
    static inline InterfaceCalls interfaceCalls_;

    std::shared_ptr<sim::SerialFlash> flash_;
    std::shared_ptr<sim::SerialFlashPins> pins_;

private:
    static InterfaceCall Now() { return {FrameCount(), sim::Current().Clock().MonotonicNs()}; }
    static void Enable(TOVI_ADAPTER_STRUCTURE*) { interfaceCalls_.enables.push_back(Now()); }
    static void Disable(TOVI_ADAPTER_STRUCTURE*) { interfaceCalls_.disables.push_back(Now()); }
};

}  // namespace toviflash_test
