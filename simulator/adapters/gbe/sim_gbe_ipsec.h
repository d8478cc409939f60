// The "ipsec" part of the gigabit controller: the IPsec security-association
// tables. Receive: the index 0xB400 (bits 0-7 an entry, bit 31 read select),
// the staging registers salt 0xB404, SPI 0xB40C, key 0xB410-0xB41C and
// address 0xB420-0xB42C, and the command 0xB408 (bits 2-4 the entry's flags,
// bits 8-16 the entries in use, bit 30 valid, bit 31 busy). A write of the
// command with bit 30 set stores the staging registers as the next entry; one
// with bit 30 clear while the index selects a read removes the selected
// entry, the later ones moving down. A write of the index with bit 31 set
// loads the entry it names into the staging registers. After each write of
// the command bit 31 reads set for a set number of reads, or for good.
// Transmit: the index 0xB450 (bits 0-7) picks the entry that the salt 0xB454
// and the key 0xB460-0xB46C read and write. Control 0xB430: bits 0-1 as
// written; bit 2 (delete all) empties both tables and reads 0.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "simulator/adapters/gbe/sim_gbe_adapter.h"
#include "simulator/description_values.h"

namespace sim::gbe {

inline constexpr uint64_t kIpsecRxIndex = 0xB400;
inline constexpr uint64_t kIpsecRxSalt = 0xB404;
inline constexpr uint64_t kIpsecRxCommand = 0xB408;
inline constexpr uint64_t kIpsecRxSpi = 0xB40C;
inline constexpr uint64_t kIpsecRxKey = 0xB410;
inline constexpr uint64_t kIpsecRxAddress = 0xB420;
inline constexpr uint64_t kIpsecControl = 0xB430;
inline constexpr uint64_t kIpsecTxIndex = 0xB450;
inline constexpr uint64_t kIpsecTxSalt = 0xB454;
inline constexpr uint64_t kIpsecTxKey = 0xB460;
inline constexpr uint32_t kIpsecReadSelect = 1u << 31;
inline constexpr uint32_t kIpsecEntryBits = 0xFF;
inline constexpr uint32_t kIpsecFlagBits = 0x1C;
inline constexpr unsigned kIpsecCountShift = 8;
inline constexpr uint32_t kIpsecCountBits = 0x1FF00;
inline constexpr uint32_t kIpsecValid = 1u << 30;
inline constexpr uint32_t kIpsecBusy = 1u << 31;
inline constexpr uint32_t kIpsecEnableBits = 0x3;
inline constexpr uint32_t kIpsecDeleteAll = 1u << 2;
inline constexpr size_t kIpsecEntries = 256;

struct IpsecRxEntry {
    uint32_t salt = 0;
    uint32_t spi = 0;
    std::array<uint32_t, 4> key{};
    std::array<uint32_t, 4> address{};
    // Command bits 2-4, as written.
    uint32_t flags = 0;
    bool operator==(const IpsecRxEntry&) const = default;
};

struct IpsecTxEntry {
    uint32_t salt = 0;
    std::array<uint32_t, 4> key{};
    bool operator==(const IpsecTxEntry&) const = default;
};

struct IpsecSetup {
    // Reads of the command that see bit 31 after each write of it.
    unsigned busyReads = 0;
    // Bit 31 stays set after the first write of the command.
    bool busyNever = false;
    // The busy rule holds from the start and after a device reset too.
    bool busyAtStart = false;
};

class IpsecPart : public Part {
public:
    explicit IpsecPart(IpsecSetup setup);

    std::vector<Field> Fields() const override;
    uint32_t ReadField(uint64_t reg, uint64_t nowNs) override;
    void WriteField(uint64_t reg, uint32_t value, uint32_t lanes, uint64_t nowNs) override;
    // Both tables, the staging registers, the indexes and the control empty again.
    void DeviceReset(uint64_t nowNs) override;

    // The receive entries in use, in table order.
    const std::vector<IpsecRxEntry>& RxEntries() const { return rx_; }
    const IpsecTxEntry& TxEntry(size_t index) const { return tx_.at(index); }
    // Control bits 0-1.
    uint32_t Enables() const { return control_; }

private:
    void StartBusy();
    bool Busy();

    IpsecSetup setup_;
    std::vector<IpsecRxEntry> rx_;
    std::array<IpsecTxEntry, kIpsecEntries> tx_{};
    IpsecRxEntry staged_;
    bool stagedValid_ = false;
    uint32_t rxIndex_ = 0;
    uint32_t txIndex_ = 0;
    uint32_t control_ = 0;
    unsigned busyLeft_ = 0;
    bool busyForGood_ = false;
};

// The description objects of the "ipsec" option, for the documentation check.
std::span<const description::ObjectKeys* const> IpsecObjects();
// The part from the "ipsec" option.
std::shared_ptr<Part> LoadIpsec(const description::json& options, const std::string& where);

}  // namespace sim::gbe
