/*
 * Simulates PCI functions as the config files that Linux shows in sysfs. InstallPciFunction places
 * a node at the path made from the function's address; opening it checks the fault set on the
 * function and the user's rights, and gives a file that keeps its own position and passes reads
 * and writes on to the PciFunction. Node, open files and test share that one object, so a change
 * made by a test shows in the next read, even through a file already open. Reads lay scripted or
 * computed dwords over the stored bytes, while writes change the stored bytes and are recorded.
 */
#include "simulator/sim_pci.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>

#include "common/vendor_ids.h"
#include "simulator/sim_machine_impl.h"

namespace sim {

namespace {

constexpr char kDevicesDirectory[] = "/sys/bus/pci/devices/";

// Accepts hex digits only and needs all of the text: "1g" stops at the g and fails, though value
// may already be 1 by then, so use value only after true. A "0x" prefix fails as well.
bool ParseHex(std::string_view text, unsigned long& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size();
}

// Whether the user was root is fixed when the file is opened, so a later change of uid does not
// alter what this file can read. Errors are returned as negative errno values.
class PciConfigFile : public OpenFile {
public:
    PciConfigFile(std::shared_ptr<PciFunction> function, bool privileged, int flags)
        : function_(std::move(function)), privileged_(privileged), flags_(flags) {
        fileType = S_IFREG;  // sysfs attributes are regular files
    }

    // The position moves only by the bytes delivered, so a short read continues where it stopped
    // and an error leaves it in place.
    ssize_t Read(std::span<uint8_t> buffer) override {
        if ((flags_ & O_ACCMODE) == O_WRONLY) return -EBADF;
        const ssize_t got = function_->ReadConfig(position_, buffer, privileged_);
        if (got > 0) position_ += got;
        return got;
    }

    ssize_t Write(std::span<const uint8_t> data) override {
        if ((flags_ & O_ACCMODE) == O_RDONLY) return -EBADF;
        const ssize_t put = function_->WriteConfig(position_, data);
        if (put > 0) position_ += put;
        return put;
    }

    off_t Seek(off_t offset, int whence) override {
        off_t base = 0;
        if (whence == SEEK_CUR) {
            base = position_;
        } else if (whence == SEEK_END) {
            // Uses the full size even for a user whose reads end earlier. With 256 bytes, an
            // offset of -4 lands on 252.
            base = static_cast<off_t>(function_->ConfigSize());
        } else if (whence != SEEK_SET) {
            return -EINVAL;
        }
        // A position past the end is allowed, and reads there give 0 bytes; one below zero is
        // refused and leaves the old position.
        if (base + offset < 0) return -EINVAL;
        position_ = base + offset;
        return position_;
    }

    // Time 0 has always passed, so a poll on a config file never waits.
    std::optional<uint64_t> ReadyAt(short) override { return 0; }

private:
    std::shared_ptr<PciFunction> function_;
    bool privileged_;
    int flags_;
    off_t position_ = 0;
};

class PciConfigNode : public Node {
public:
    explicit PciConfigNode(std::shared_ptr<PciFunction> function) : function_(std::move(function)) {}

    // An error set on the function wins over the permission check. Without root the file opens for
    // reading only; a mode that includes writing gets EACCES.
    std::unique_ptr<OpenFile> Open(int flags, int& error) override {
        const bool privileged = Current().State().uid == 0;
        error = function_->OpenError();
        if (error == 0 && !privileged && (flags & O_ACCMODE) != O_RDONLY) error = EACCES;
        if (error != 0) return nullptr;
        return std::make_unique<PciConfigFile>(function_, privileged, flags);
    }

    const std::shared_ptr<PciFunction>& Function() const { return function_; }

private:
    std::shared_ptr<PciFunction> function_;
};

}  // namespace

// ---- addresses ------------------------------------------------------------------

std::string PciAddress::Text() const {
    // The text is 12 characters, such as 0000:00:16.0, plus the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%02x:%02x.%1u", segment, bus, device, static_cast<unsigned>(function));
    return text;
}

std::string PciAddress::ConfigPath() const { return kDevicesDirectory + Text() + "/config"; }

// Takes only the exact form that Text() produces. A name with a five-digit segment, such as
// 10000:e1:00.0, has 13 characters and gives nullopt.
std::optional<PciAddress> PciAddress::FromText(std::string_view text) {
    if (text.size() != 12 || text[4] != ':' || text[7] != ':' || text[10] != '.') return std::nullopt;
    unsigned long segment = 0, bus = 0, device = 0, function = 0;
    // Two hex digits could name device 0xff, so the limits of 32 devices and 8 functions are
    // tested separately. Segment and bus need no such test, as their digits cannot exceed 16 and 8
    // bits.
    if (!ParseHex(text.substr(0, 4), segment) || !ParseHex(text.substr(5, 2), bus) ||
        !ParseHex(text.substr(8, 2), device) || !ParseHex(text.substr(11, 1), function) || device >= 32 ||
        function >= 8) {
        return std::nullopt;
    }
    return PciAddress{.segment = static_cast<uint16_t>(segment),
                      .bus = static_cast<uint8_t>(bus),
                      .device = static_cast<uint8_t>(device),
                      .function = static_cast<uint8_t>(function)};
}

// ---- the function ------------------------------------------------------------------

PciFunction::PciFunction(PciAddress address, uint16_t vendorId, uint16_t deviceId, size_t configSize)
    : address_(address) {
    if (configSize != kStandardConfigSize && configSize != kExtendedConfigSize) {
        throw std::invalid_argument("a PCI configuration space has 256 or 4096 bytes");
    }
    config_.assign(configSize, 0);
    SetWord(0, vendorId);
    SetWord(2, deviceId);
}

// Copying with memcpy allows offsets that are not aligned and uses the host's byte order. The
// caller keeps all four bytes inside the space.
uint32_t PciFunction::Dword(uint32_t offset) const {
    uint32_t value = 0;
    std::memcpy(&value, config_.data() + offset, sizeof value);
    return value;
}

void PciFunction::SetDword(uint32_t offset, uint32_t value) { std::memcpy(config_.data() + offset, &value, 4); }
void PciFunction::SetWord(uint32_t offset, uint16_t value) { std::memcpy(config_.data() + offset, &value, 2); }
void PciFunction::SetByte(uint32_t offset, uint8_t value) { config_.at(offset) = value; }

// Successive reads get the values in turn, and the last one repeats for good. The offset is
// rounded down to its dword, so 0x42 means 0x40. A script replaces a reader and starts from its
// first value, but the count of reads goes on.
void PciFunction::ScriptDword(uint32_t offset, std::vector<uint32_t> values) {
    if (values.empty()) {
        ClearDwordBehaviour(offset);
        return;
    }
    Behaviour& behaviour = behaviours_[offset & ~3u];
    behaviour.script = std::move(values);
    behaviour.reader = nullptr;
    behaviour.next = 0;
}

void PciFunction::SetDwordReader(uint32_t offset, DwordReader reader) {
    Behaviour& behaviour = behaviours_[offset & ~3u];
    // The script has to go, because Visible prefers a script and would never call the reader.
    behaviour.script.clear();
    behaviour.reader = std::move(reader);
}

void PciFunction::ClearDwordBehaviour(uint32_t offset) {
    auto found = behaviours_.find(offset & ~3u);
    if (found == behaviours_.end()) return;
    // The count of reads stays for the test that asks.
    found->second.script.clear();
    found->second.reader = nullptr;
}

// Counts only dwords that were given a script or reader at some time; others return 0 however
// often they are read.
unsigned PciFunction::DwordReads(uint32_t offset) const {
    auto found = behaviours_.find(offset & ~3u);
    return found == behaviours_.end() ? 0 : found->second.reads;
}

// Picks the value without advancing the script; ReadConfig does that once the dword has been read
// to its end. A write to a scripted dword is stored but stays hidden until the script is cleared.
uint32_t PciFunction::Visible(uint32_t dwordOffset, Behaviour& behaviour) const {
    const uint32_t stored = Dword(dwordOffset);
    if (!behaviour.script.empty()) return behaviour.script[std::min(behaviour.next, behaviour.script.size() - 1)];
    if (behaviour.reader) return behaviour.reader(stored);
    return stored;
}

// Copies the stored bytes first, then replaces those that belong to dwords with a behaviour. A set
// read error comes before everything else, and a start at or past the visible end gives 0, the
// usual end of file.
ssize_t PciFunction::ReadConfig(off_t offset, std::span<uint8_t> buffer, bool privileged) {
    if (readError_ != 0) return -readError_;
    const size_t visibleSize = privileged ? config_.size() : std::min(config_.size(), kUnprivilegedConfigSize);
    if (offset < 0) return -EINVAL;
    const size_t start = static_cast<size_t>(offset);
    if (start >= visibleSize) return 0;
    size_t count = std::min(buffer.size(), visibleSize - start);
    if (readLimit_) count = std::min(count, *readLimit_);
    std::copy_n(config_.begin() + static_cast<ptrdiff_t>(start), count, buffer.begin());

    for (auto& [dwordOffset, behaviour] : behaviours_) {
        const size_t first = dwordOffset;
        const size_t last = dwordOffset + 3;
        if (last < start || first >= start + count) continue;
        const uint32_t value = Visible(dwordOffset, behaviour);
        uint8_t bytes[4];
        std::memcpy(bytes, &value, sizeof bytes);
        // Copies just the overlap. Reading 4 bytes at 0x42 takes bytes 2 and 3 of dword 0x40 into
        // buffer 0 and 1, then bytes 0 and 1 of dword 0x44 into buffer 2 and 3.
        for (size_t at = std::max(first, start); at <= last && at < start + count; ++at) {
            buffer[at - start] = bytes[at - first];
        }
        // A dword counts as read when its last byte is delivered. Four single-byte reads thus see
        // one script value and advance it once; in the example above, 0x40 advances and 0x44 does
        // not.
        if (last < start + count) {
            ++behaviour.reads;
            if (!behaviour.script.empty() && behaviour.next + 1 < behaviour.script.size()) ++behaviour.next;
        }
    }
    return static_cast<ssize_t>(count);
}

// No register is read-only here: the bytes are stored as given. A write that runs over the end is
// cut short, so 8 bytes at 252 of 256 store 4 and return 4.
ssize_t PciFunction::WriteConfig(off_t offset, std::span<const uint8_t> data) {
    if (offset < 0) return -EINVAL;
    const size_t start = static_cast<size_t>(offset);
    if (start >= config_.size()) return data.empty() ? 0 : -ENOSPC;
    const size_t count = std::min(data.size(), config_.size() - start);
    std::copy_n(data.begin(), count, config_.begin() + static_cast<ptrdiff_t>(start));
    // The event goes to the current machine's record, with the start offset as its value and only
    // the bytes that were stored.
    Machine& machine = Current();
    machine.GetRecord().Add({.kind = "pci_config_write",
                             .subject = address_.Text(),
                             .data = {data.begin(), data.begin() + static_cast<ptrdiff_t>(count)},
                             .value = static_cast<int64_t>(start),
                             .timeNs = machine.Clock().MonotonicNs()});
    return static_cast<ssize_t>(count);
}

// ---- installing ------------------------------------------------------------------

std::shared_ptr<PciFunction> InstallPciFunction(Machine& machine, std::shared_ptr<PciFunction> function) {
    // The node shares ownership, so the caller may drop the returned pointer or keep it to script
    // the function later.
    machine.AddNode(function->Address().ConfigPath(), std::make_shared<PciConfigNode>(function));
    return function;
}

std::shared_ptr<PciFunction> InstallPciFunction(Machine& machine, PciAddress address, uint16_t vendorId,
                                                uint16_t deviceId, size_t configSize) {
    return InstallPciFunction(machine, std::make_shared<PciFunction>(address, vendorId, deviceId, configSize));
}

std::shared_ptr<PciFunction> FindPciFunction(const Machine& machine, PciAddress address) {
    // The cast gives null both when nothing is at the path and when some other kind of node is
    // there, such as a plain file.
    const auto* node = dynamic_cast<const PciConfigNode*>(machine.FindNode(address.ConfigPath()));
    return node == nullptr ? nullptr : node->Function();
}

// The address is fixed, so FindPciFunction with kHostInterfacePciAddress finds this function
// again; only the device id varies.
std::shared_ptr<PciFunction> InstallHostInterfaceFunction(Machine& machine, uint16_t deviceId) {
    return InstallPciFunction(machine, kHostInterfacePciAddress, CORVA_PCI_VENDOR_ID, deviceId);
}

}  // namespace sim
