/*
 * Simulates PCI functions as they appear under the machine's sysfs tree: a byte array holds each
 * configuration space, and small file nodes expose it together with its ids and enable state.
 * Reads pass through ReadSpace, which lays scripted or computed dwords over the stored bytes;
 * writes pass through StoreWrite, which lets a per-dword writer decide what is kept and then
 * records the write. The Set methods change the stored bytes directly and meet neither. The tree
 * itself is the registry: a function is installed while its config node exists, and finding,
 * listing and removing all go through that node. A slot that loses power takes the functions on
 * its buses out of the tree and holds them until power returns.
 */
#include "simulator/pci/sim_pci.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "common/little_endian.h"
#include "common/vendor_ids.h"
#include "machine/seam_io.h"
#include "simulator/sim_machine_impl.h"

namespace sim {

namespace {

// The whole text must be hex digits: "1f" gives 31, while "1g" stops early and fails, as do an
// empty text, a "0x" prefix and a value too large for unsigned long.
bool ParseHex(std::string_view text, unsigned long& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size();
}

// An open config file. Privilege is settled at open and kept, so a later change of uid does not
// alter how much this file can read. Read and Write share one position, which moves only by the
// bytes that were really transferred.
class PciConfigFile : public OpenFile {
public:
    PciConfigFile(std::shared_ptr<PciFunction> function, bool privileged, int flags)
        : function_(std::move(function)), privileged_(privileged), flags_(flags) {
        fileType = S_IFREG;  // sysfs attributes are regular files
    }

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
            // The full size of the space, even for an unprivileged file whose reads end earlier;
            // such a file then reads 0 bytes from there.
            base = static_cast<off_t>(function_->ConfigSize());
        } else if (whence != SEEK_SET) {
            return -EINVAL;
        }
        if (base + offset < 0) return -EINVAL;
        position_ = base + offset;
        return position_;
    }

    std::optional<uint64_t> ReadyAt(short) override { return 0; }

private:
    std::shared_ptr<PciFunction> function_;
    bool privileged_;
    int flags_;
    off_t position_ = 0;
};

class PciConfigNode : public Node {
public:
    // The node shares ownership, so the function lives at least as long as it is installed, and
    // open files keep it alive beyond its removal.
    explicit PciConfigNode(std::shared_ptr<PciFunction> function) : function_(std::move(function)) {}

    std::unique_ptr<OpenFile> Open(int flags, int& error) override {
        const bool privileged = Current().State().uid == 0;
        // A scripted open error takes precedence over the permission check. Without one, anybody
        // may open for reading, but opening for writing needs uid 0.
        error = function_->OpenError();
        if (error == 0 && !privileged && (flags & O_ACCMODE) != O_RDONLY) error = EACCES;
        if (error != 0) return nullptr;
        return std::make_unique<PciConfigFile>(function_, privileged, flags);
    }

    const std::shared_ptr<PciFunction>& Function() const { return function_; }

private:
    std::shared_ptr<PciFunction> function_;
};

// A short text attribute: what `text` renders at open; writes go to `write`
// (null: the file is read-only).
class PciAttributeFile : public OpenFile {
public:
    PciAttributeFile(std::string text, std::function<ssize_t(std::span<const uint8_t>)> write, int flags)
        : text_(std::move(text)), write_(std::move(write)), flags_(flags) {
        fileType = S_IFREG;
    }

    ssize_t Read(std::span<uint8_t> buffer) override {
        if ((flags_ & O_ACCMODE) == O_WRONLY) return -EBADF;
        // Seek accepts positions beyond the end, so this test also keeps the subtraction below
        // from wrapping.
        if (position_ >= text_.size()) return 0;
        const size_t count = std::min(buffer.size(), text_.size() - position_);
        std::copy_n(text_.begin() + static_cast<ptrdiff_t>(position_), count, buffer.begin());
        position_ += count;
        return static_cast<ssize_t>(count);
    }

    // The position plays no part in a write: each call hands its bytes to the callback as one
    // complete value.
    ssize_t Write(std::span<const uint8_t> data) override {
        if ((flags_ & O_ACCMODE) == O_RDONLY || !write_) return -EBADF;
        return write_(data);
    }

    off_t Seek(off_t offset, int whence) override {
        if (whence != SEEK_SET || offset < 0) return -EINVAL;
        position_ = static_cast<size_t>(offset);
        return offset;
    }

    std::optional<uint64_t> ReadyAt(short) override { return 0; }

private:
    std::string text_;
    std::function<ssize_t(std::span<const uint8_t>)> write_;
    int flags_;
    size_t position_ = 0;
};

enum class Attribute { kVendor, kDevice, kEnable };

class PciAttributeNode : public Node {
public:
    PciAttributeNode(std::shared_ptr<PciFunction> function, Attribute attribute)
        : function_(std::move(function)), attribute_(attribute) {}

    std::unique_ptr<OpenFile> Open(int flags, int& error) override {
        const bool writing = (flags & O_ACCMODE) != O_RDONLY;
        // The ids are read-only for everyone, root included; the enable attribute can be written
        // by uid 0 alone.
        if (writing && (attribute_ != Attribute::kEnable || Current().State().uid != 0)) {
            error = EACCES;
            return nullptr;
        }
        char text[16];
        if (attribute_ == Attribute::kEnable) {
            std::snprintf(text, sizeof text, "%d\n", function_->Enabled() ? 1 : 0);
        } else {
            std::snprintf(text, sizeof text, "0x%04x\n",
                          attribute_ == Attribute::kVendor ? function_->VendorId() : function_->DeviceId());
        }
        std::function<ssize_t(std::span<const uint8_t>)> write;
        if (attribute_ == Attribute::kEnable) {
            // The callback holds its own shared_ptr, so a file left open still reaches the
            // function after it was removed from the machine. Writing "1\n" loses the newline,
            // parses as 1 and enables; "1x" or a bare newline gives -EINVAL and changes nothing.
            write = [function = function_](std::span<const uint8_t> data) -> ssize_t {
                // As the kernel parses it: a decimal number, 0 or not.
                std::string_view number(reinterpret_cast<const char*>(data.data()), data.size());
                while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.remove_suffix(1);
                unsigned long value = 0;
                const auto [end, problem] = std::from_chars(number.data(), number.data() + number.size(), value);
                if (number.empty() || problem != std::errc() || end != number.data() + number.size()) return -EINVAL;
                function->SetEnabled(value != 0);
                // The stripped newline and spaces count as written too, so the caller does not see
                // a short write and send the rest again.
                return static_cast<ssize_t>(data.size());
            };
        }
        return std::make_unique<PciAttributeFile>(text, std::move(write), flags);
    }

private:
    std::shared_ptr<PciFunction> function_;
    Attribute attribute_;
};

constexpr uint32_t kRw1cSlotStatus = 0x011F;  // the change bits of Slot Status

// Clearing the lowest set bit leaves zero only for a power of two: 16 & 15 is 0, but 12 & 11 is 8.
// Zero is refused because BAR masks are built from size - 1, which would wrap.
bool IsPowerOfTwo(uint64_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

}  // namespace

// ---- addresses ------------------------------------------------------------------

namespace {

// Lower-case hex of at least `width` digits. Every simulated configuration access names its function's sysfs
// folder, so this stays off the formatted-print path.
void AppendHex(std::string& out, uint32_t value, size_t width) {
    // Eight digits hold any 32-bit value. The width is a minimum, so with width 4 the value 1
    // becomes "0001" and 0x10000 keeps its five digits.
    char digits[8];
    const char* end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    const auto length = static_cast<size_t>(end - digits);
    if (length < width) out.append(width - length, '0');
    out.append(digits, length);
}

// Segment 0, bus 3, device 31, function 2 gives "0000:03:1f.2". FromText reads this same form
// back, and the sysfs paths depend on both agreeing.
void AppendText(std::string& out, const PciAddress& address) {
    AppendHex(out, address.segment, 4);
    out += ':';
    AppendHex(out, address.bus, 2);
    out += ':';
    AppendHex(out, address.device, 2);
    out += '.';
    char digits[4];
    const char* end = std::to_chars(digits, digits + sizeof digits, unsigned{address.function}).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

std::string FolderOf(const PciAddress& address, std::string_view file) {
    std::string path;
    // 16 is the longest address text: up to eight segment digits and the eight characters of
    // ":BB:DD.F". Reserving it at once keeps the appends from growing the string.
    path.reserve(sizeof machine::kSysfsPciDevices + 16 + file.size());
    path += machine::kSysfsPciDevices;
    path += '/';
    AppendText(path, address);
    path += file;
    return path;
}

}  // namespace

std::string PciAddress::Text() const {
    std::string text;
    AppendText(text, *this);
    return text;
}

std::string PciAddress::Folder() const {
    return FolderOf(*this, {});
}

std::string PciAddress::ConfigPath() const {
    return FolderOf(*this, "/config");
}

// Takes the text apart from its end, since only the segment varies in length. "0000:03:1f.2" has
// 12 characters, so the segment is the first 4 and the tail is ":03:1f.2". Anything else gives
// nullopt, which is how ListPciFunctions skips foreign directory names.
std::optional<PciAddress> PciAddress::FromText(std::string_view text) {
    // The domain takes what the fixed ":BB:DD.F" tail leaves.
    constexpr size_t kTail = 8;
    if (text.size() < 4 + kTail || text.size() > 8 + kTail) return std::nullopt;
    const size_t domain = text.size() - kTail;
    const std::string_view tail = text.substr(domain);
    if (tail[0] != ':' || tail[3] != ':' || tail[6] != '.') return std::nullopt;
    unsigned long segment = 0, bus = 0, device = 0, function = 0;
    // The digit counts already bound segment and bus to their fields. Two hex digits can exceed
    // the 5 bits of a device number and one can exceed the 3 bits of a function number, hence the
    // explicit limits.
    if (!ParseHex(text.substr(0, domain), segment) || !ParseHex(tail.substr(1, 2), bus) ||
        !ParseHex(tail.substr(4, 2), device) || !ParseHex(tail.substr(7, 1), function) || device >= 32 ||
        function >= 8) {
        return std::nullopt;
    }
    return PciAddress{.segment = static_cast<uint32_t>(segment),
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
    // Everything starts as zero: no command bits, no BARs and no capability list until the setup
    // calls add them.
    config_.assign(configSize, 0);
    SetWord(0, vendorId);
    SetWord(2, deviceId);
}

uint32_t PciFunction::Dword(uint32_t offset) const {
    return le::Read32Or(config_, offset);
}

// Stores straight into the space, past any writer and without a record. The model uses it to set
// registers that software may not change, and StoreWrite uses it to store what a writer has
// decided.
void PciFunction::SetDword(uint32_t offset, uint32_t value) {
    le::Write32(config_, offset, value);
}
void PciFunction::SetWord(uint32_t offset, uint16_t value) {
    le::Write16(config_, offset, value);
}
void PciFunction::SetByte(uint32_t offset, uint8_t value) {
    // The checked access throws std::out_of_range for an offset beyond the space.
    config_.at(offset) = value;
}

// Successive reads of the dword return the values in turn and then repeat the last. With {1, 2}
// the reads give 1, 2, 2 and so on. A script displaces a reader and the reverse, so a dword has at
// most one of them, while its read count carries on. An empty list removes the behaviour.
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

// The reader is called with the stored value at each read that touches the dword, and its result
// is what the read sees; the stored value stays as it was.
void PciFunction::SetDwordReader(uint32_t offset, DwordReader reader) {
    Behaviour& behaviour = behaviours_[offset & ~3u];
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

// Counts only reads made since the dword first got a script or reader; one that never had either
// reports 0.
unsigned PciFunction::DwordReads(uint32_t offset) const {
    auto found = behaviours_.find(offset & ~3u);
    return found == behaviours_.end() ? 0 : found->second.reads;
}

uint32_t PciFunction::Visible(uint32_t dwordOffset, Behaviour& behaviour) const {
    const uint32_t stored = Dword(dwordOffset);
    if (!behaviour.script.empty()) return behaviour.script[std::min(behaviour.next, behaviour.script.size() - 1)];
    if (behaviour.reader) return behaviour.reader(stored);
    return stored;
}

// Copies the stored bytes, then replaces those of each dword with a behaviour that overlaps the
// range. The caller must already have clipped the range to the space, as the copy does no check.
void PciFunction::ReadSpace(size_t start, std::span<uint8_t> buffer) {
    const size_t count = buffer.size();
    std::copy_n(config_.begin() + static_cast<ptrdiff_t>(start), count, buffer.begin());
    for (auto& [dwordOffset, behaviour] : behaviours_) {
        const size_t first = dwordOffset;
        const size_t last = dwordOffset + 3;
        if (last < start || first >= start + count) continue;
        const uint32_t value = Visible(dwordOffset, behaviour);
        std::array<uint8_t, 4> bytes{};
        le::Write32(bytes, 0, value);
        for (size_t at = std::max(first, start); at <= last && at < start + count; ++at) {
            buffer[at - start] = bytes[at - first];
        }
        // A read counts, and the script advances, only when it reaches the dword's last byte. Two
        // 16-bit reads of one dword therefore see halves of the same scripted value and count as
        // one read; stepping on each access would mix two values.
        if (last < start + count) {
            ++behaviour.reads;
            if (!behaviour.script.empty() && behaviour.next + 1 < behaviour.script.size()) ++behaviour.next;
        }
    }
}

// The read path of the sysfs file, and the one place where the scripted error, the read limit and
// the unprivileged size apply. ReadDword, ReadByte and ReadBytes bypass all three. At or beyond
// the visible end it returns 0, like the end of a file.
ssize_t PciFunction::ReadConfig(off_t offset, std::span<uint8_t> buffer, bool privileged) {
    if (readError_ != 0) return -readError_;
    const size_t visibleSize = privileged ? config_.size() : std::min(config_.size(), kUnprivilegedConfigSize);
    if (offset < 0) return -EINVAL;
    const size_t start = static_cast<size_t>(offset);
    if (start >= visibleSize) return 0;
    // Reads are shortened, not refused, at the visible end. With 256 visible bytes, 8 bytes asked
    // for at 252 return 4. The limit then cuts further, which lets callers meet short reads.
    size_t count = std::min(buffer.size(), visibleSize - start);
    if (readLimit_) count = std::min(count, *readLimit_);
    ReadSpace(start, buffer.first(count));
    return static_cast<ssize_t>(count);
}

uint32_t PciFunction::ReadDword(uint32_t offset) {
    // All ones is what a PCI read returns when nothing answers. The sum is done in size_t because
    // 0xFFFFFFFC + 4 would wrap to 0 in 32 bits.
    if (size_t{offset & ~3u} + 4 > config_.size()) return 0xFFFFFFFF;
    std::array<uint8_t, 4> bytes{};
    ReadSpace(offset & ~3u, bytes);
    return le::Read32Or(bytes, 0);
}

uint8_t PciFunction::ReadByte(uint32_t offset) {
    uint8_t byte = 0;
    ReadBytes(offset, {&byte, 1});
    return byte;
}

// Each touched dword is merged with its stored bytes first, so a writer sees a full old value, a
// full new value and a mask of the bytes really written. Two bytes at 0x06 belong to dword 0x04,
// shift by 16 and 24, and give mask 0xC. The caller clips the range to the space.
void PciFunction::StoreWrite(size_t start, std::span<const uint8_t> data) {
    const size_t end = start + data.size();
    for (size_t dword = start & ~size_t{3}; dword < end; dword += 4) {
        const uint32_t stored = Dword(static_cast<uint32_t>(dword));
        uint32_t written = stored;
        uint8_t mask = 0;
        for (size_t at = std::max(dword, start); at < std::min(dword + 4, end); ++at) {
            const unsigned shift = 8 * static_cast<unsigned>(at - dword);
            written = (written & ~(0xFFu << shift)) | uint32_t{data[at - start]} << shift;
            mask |= static_cast<uint8_t>(1u << (at - dword));
        }
        auto writer = writers_.find(static_cast<uint32_t>(dword));
        SetDword(static_cast<uint32_t>(dword),
                 writer == writers_.end() ? written : writer->second(stored, written, mask));
    }
    // One record per call, however many dwords it spans, holding the bytes as sent and not what
    // the writers kept. It is added after the writers ran, so records they make, such as a slot's
    // power change, come first.
    Machine& machine = Current();
    machine.GetRecord().Add({.kind = "pci_config_write",
                             .subject = address_.Text(),
                             .data = {data.begin(), data.end()},
                             .value = static_cast<int64_t>(start),
                             .timeNs = machine.Clock().MonotonicNs()});
}

ssize_t PciFunction::WriteConfig(off_t offset, std::span<const uint8_t> data) {
    if (offset < 0) return -EINVAL;
    const size_t start = static_cast<size_t>(offset);
    if (start >= config_.size()) return data.empty() ? 0 : -ENOSPC;
    // A write that crosses the end is cut there and reports the shorter count.
    const size_t count = std::min(data.size(), config_.size() - start);
    StoreWrite(start, data.first(count));
    return static_cast<ssize_t>(count);
}

// Bytes left out of the mask are not written at all, so a writer does not see them in its own
// mask. A mask of 0b1011 makes two writes, bytes 0 to 1 and then byte 3, with a record for each; a
// zero mask makes none.
void PciFunction::WriteDword(uint32_t offset, uint32_t value, uint8_t byteMask) {
    const uint32_t dword = offset & ~3u;
    if (dword + 4 > config_.size()) return;
    std::array<uint8_t, 4> bytes{};
    le::Write32(bytes, 0, value);
    // One write per run of selected bytes, as the bytes land.
    for (unsigned first = 0; first < 4;) {
        if ((byteMask >> first & 1) == 0) {
            ++first;
            continue;
        }
        unsigned last = first;
        while (last + 1 < 4 && (byteMask >> (last + 1) & 1) != 0) ++last;
        StoreWrite(dword + first, std::span<const uint8_t>(bytes).subspan(first, last - first + 1));
        first = last + 1;
    }
}

void PciFunction::ReadBytes(uint32_t offset, std::span<uint8_t> buffer) {
    // Bytes beyond the space stay 0xFF, so a read across the end returns real data first and all
    // ones after it.
    std::fill(buffer.begin(), buffer.end(), uint8_t{0xFF});
    if (offset >= config_.size()) return;
    ReadSpace(offset, buffer.first(std::min(buffer.size(), config_.size() - offset)));
}

void PciFunction::WriteBytes(uint32_t offset, std::span<const uint8_t> data) {
    // Writes that touch no byte of the space are dropped silently and leave no record; those that
    // cross the end keep the part that fits.
    if (offset >= config_.size() || data.empty()) return;
    StoreWrite(offset, data.first(std::min(data.size(), config_.size() - offset)));
}

void PciFunction::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (enabled) {
        // As the kernel enables a device: decoding for the kinds of BAR it has.
        uint16_t command = static_cast<uint16_t>(Dword(kPciCommandOffset));
        for (const auto& bar : bars_) {
            // Bit 0 turns on I/O decoding and bit 1 memory decoding. They are only added: bits
            // already set stay, and disabling leaves the command register alone.
            if (bar) command |= bar->kind == PciBarKind::kIo ? 0x1 : 0x2;
        }
        SetWord(kPciCommandOffset, command);
    }
    Machine& machine = Current();
    machine.GetRecord().Add({.kind = "pci_enable",
                             .subject = address_.Text(),
                             .value = enabled ? 1 : 0,
                             .timeNs = machine.Clock().MonotonicNs()});
}

// ---- write behaviours, header, BARs ------------------------------------------------

void PciFunction::SetDwordWriter(uint32_t offset, DwordWriter writer) {
    if (writer) {
        writers_[offset & ~3u] = std::move(writer);
    } else {
        writers_.erase(offset & ~3u);
    }
}

// Set mask bits keep the stored value and the rest take the written one. With mask 0xFFFF, writing
// 0xABCD0000 over 0x12340010 stores 0xABCD0010. This takes the dword's single writer slot, so a
// later call replaces the mask and does not add to it.
void PciFunction::SetReadOnlyBits(uint32_t offset, uint32_t mask) {
    SetDwordWriter(offset,
                   [mask](uint32_t stored, uint32_t written, uint8_t) { return (stored & mask) | (written & ~mask); });
}

void PciFunction::SetClass(uint8_t baseClass, uint8_t subClass, uint8_t progIf) {
    SetByte(0x09, progIf);
    SetByte(0x0A, subClass);
    SetByte(0x0B, baseClass);
}

void PciFunction::SetSubsystem(uint16_t vendorId, uint16_t subsystemId) {
    if (IsBridge()) return;  // a bridge header has no subsystem fields there
    SetWord(0x2C, vendorId);
    SetWord(0x2E, subsystemId);
}

// Only the flag in the header type byte changes; the layout number in its other bits is kept.
void PciFunction::SetMultiFunction(bool multiFunction) {
    const uint8_t type = config_[kPciHeaderTypeOffset];
    SetByte(kPciHeaderTypeOffset,
            multiFunction ? type | kPciHeaderMultiFunction : type & static_cast<uint8_t>(~kPciHeaderMultiFunction));
}

// Turns the header into type 1 with the class of a PCI-to-PCI bridge, keeping the multi-function
// flag. The three bus bytes are primary, secondary and subordinate; the last two bound the buses
// behind the bridge. Call it before SetBar, which allows a bridge only two BARs.
void PciFunction::MakeBridge(uint8_t secondaryBus, uint8_t subordinateBus) {
    SetByte(kPciHeaderTypeOffset, static_cast<uint8_t>((config_[kPciHeaderTypeOffset] & kPciHeaderMultiFunction) | 1));
    SetClass(0x06, 0x04);
    SetByte(kPciBridgeBusOffset, address_.bus);
    SetByte(kPciBridgeBusOffset + 1, secondaryBus);
    SetByte(kPciBridgeBusOffset + 2, subordinateBus);
}

// Gives what a BAR register holds after a write. Address bits below the size read as zero, which
// is how software finds the size: all ones written to a plain 32-bit BAR of 0x1000 bytes leaves
// 0xFFFFF000. The lowest bits are fixed and tell the kind. The index must name a BAR or the
// register after one.
uint32_t PciFunction::BarWrite(unsigned index, uint32_t written) const {
    if (const auto& bar = bars_[index]; bar) {
        const uint64_t addressMask = ~(bar->size - 1);
        if (bar->kind == PciBarKind::kIo) return (written & static_cast<uint32_t>(addressMask) & ~0x3u) | 0x1;
        const uint32_t type = (bar->kind == PciBarKind::kMemory64 ? 0x4u : 0u) | (bar->prefetchable ? 0x8u : 0u);
        return (written & static_cast<uint32_t>(addressMask) & ~0xFu) | type;
    }
    // The upper half of the 64-bit BAR below.
    const auto& low = bars_[index - 1];
    if (!low) return written;
    // Sizes above 4 GiB reach into the upper register: for 8 GiB, size - 1 is 0x1FFFFFFFF, so the
    // mask here is 0xFFFFFFFE. Smaller sizes leave all 32 bits writable.
    return written & static_cast<uint32_t>(~(low->size - 1) >> 32);
}

// Declares a BAR and gives its registers their writers. A 64-bit BAR takes two registers, so it
// cannot start at index 5 of an ordinary header. The checks come before any change, so a refused
// BAR leaves the function as it was.
void PciFunction::SetBar(unsigned index, PciBar bar) {
    const unsigned limit = IsBridge() ? 2 : 6;
    const unsigned used = bar.kind == PciBarKind::kMemory64 ? 2 : 1;
    if (index + used > limit) throw std::invalid_argument("the BAR does not fit the header");
    // The least sizes, 4 and 16 bytes, leave room for the type bits, which occupy the low 2 bits
    // of an I/O BAR and the low 4 of a memory BAR.
    if (!IsPowerOfTwo(bar.size) || bar.size < (bar.kind == PciBarKind::kIo ? 4u : 16u) ||
        (bar.kind != PciBarKind::kMemory64 && bar.size > (1ULL << 32))) {
        throw std::invalid_argument("a BAR's size is a power of two that its kind can decode");
    }
    bars_[index] = bar;
    // The next register is now the upper half of this BAR and can no longer be one of its own;
    // BarWrite relies on the empty entry to tell.
    if (used == 2) bars_[index + 1].reset();
    for (unsigned i = index; i < index + used; ++i) {
        const uint32_t offset = kPciBarOffset + 4 * i;
        SetDwordWriter(offset, [this, i](uint32_t, uint32_t written, uint8_t) { return BarWrite(i, written); });
        const uint32_t part =
            i == index ? static_cast<uint32_t>(bar.address) : static_cast<uint32_t>(bar.address >> 32);
        // The initial address goes through the same masking as a later write, so it is aligned to
        // the size and carries the type bits.
        SetDword(offset, BarWrite(i, part));
    }
}

std::optional<PciBar> PciFunction::Bar(unsigned index) const {
    return index < bars_.size() ? bars_[index] : std::nullopt;
}

// Reads the registers as they stand, so the result follows software that moves the BAR, whereas
// Bar returns it as declared. Type bits are removed, and a 64-bit address takes its upper half
// from the next register.
std::optional<uint64_t> PciFunction::BarAddress(unsigned index) const {
    const auto bar = Bar(index);
    if (!bar) return std::nullopt;
    const uint32_t low = Dword(kPciBarOffset + 4 * index);
    if (bar->kind == PciBarKind::kIo) return low & ~uint64_t{0x3};
    uint64_t address = low & ~uint64_t{0xF};
    if (bar->kind == PciBarKind::kMemory64) address |= uint64_t{Dword(kPciBarOffset + 4 * (index + 1))} << 32;
    return address;
}

// ---- registers behind a memory BAR ----------------------------------------------------

// Where the BAR points now, decoding while the command register says so.
class PciFunction::BarWindow : public RegisterWindow {
public:
    BarWindow(const PciFunction& function, unsigned index, std::shared_ptr<RegisterBlock> block)
        : function_(function), index_(index), block_(std::move(block)) {}

    Place Where() const override {
        const auto bar = function_.Bar(index_);
        const auto address = function_.BarAddress(index_);
        if (!bar || !address || bar->kind == PciBarKind::kIo) return {};
        return {.base = *address,
                .length = bar->size,
                .decoding = (function_.Dword(kPciCommandOffset) & kPciCommandMemorySpace) != 0};
    }
    RegisterBlock& Registers() override { return *block_; }
    const std::shared_ptr<RegisterBlock>& Block() const { return block_; }

private:
    const PciFunction& function_;
    unsigned index_;
    std::shared_ptr<RegisterBlock> block_;
};

// Replaces the registers behind a BAR; a null block only unbinds. The old window leaves the
// machine before it is dropped here. For a function not installed, or waiting behind an unpowered
// slot, the window is just kept, and InstallPciFunction adds it later.
void PciFunction::BindRegisters(unsigned index, std::shared_ptr<RegisterBlock> block) {
    const auto bar = Bar(index);
    if (!bar || bar->kind == PciBarKind::kIo) throw std::invalid_argument("registers bind to a memory BAR");
    Machine& machine = Current();
    const bool installed = FindPciFunction(machine, address_).get() == this;
    if (windows_[index] && installed) machine.RemoveRegisterWindow(windows_[index].get());
    windows_[index].reset();
    if (!block) return;
    windows_[index] = std::make_shared<BarWindow>(*this, index, std::move(block));
    if (installed) machine.AddRegisterWindow(windows_[index]);
}

std::shared_ptr<RegisterBlock> PciFunction::BoundRegisters(unsigned index) const {
    return index < windows_.size() && windows_[index] ? windows_[index]->Block() : nullptr;
}

// ---- capabilities ----------------------------------------------------------------------

uint8_t PciFunction::AddCapability(uint8_t id, size_t length, std::optional<uint8_t> at) {
    const size_t offset = at ? *at : nextCapability_;
    if (offset % 4 != 0 || offset < kPciFirstCapabilityOffset) {
        throw std::invalid_argument("a capability starts at a multiple of 4 from 0x40");
    }
    if (length < 2 || offset + length > kStandardConfigSize) {
        throw std::length_error("the capability does not fit below 0x100");
    }
    const auto start = static_cast<uint8_t>(offset);
    SetByte(start, id);
    SetByte(start + 1u, 0);
    // The first capability is linked from the header's pointer and each later one from the next
    // byte of the one before. That byte is read-only to software, but SetByte passes its writer.
    SetByte(lastCapability_ == 0 ? kPciCapabilityPointerOffset : lastCapability_ + 1u, start);
    lastCapability_ = start;
    // Rounded up to a multiple of 4 for the next one: 10 bytes at 0x7C end at 0x86, so the next
    // starts at 0x88. An explicit offset lower down does not move the mark back.
    nextCapability_ = std::max(nextCapability_, (offset + length + 3) & ~size_t{3});
    SetWord(kPciStatusOffset, static_cast<uint16_t>(Dword(kPciStatusOffset & ~3u) >> 16) | kPciStatusCapabilityList);
    // Id and next pointer are fixed; the upper half of the first dword stays writable unless the
    // caller narrows it further.
    SetReadOnlyBits(start, 0xFFFF);
    return start;
}

std::optional<uint8_t> PciFunction::CapabilityOffset(uint8_t id) const {
    if ((config_[kPciStatusOffset] & kPciStatusCapabilityList) == 0) return std::nullopt;
    uint8_t pointer = config_[kPciCapabilityPointerOffset];
    // 48 is the number of dwords from 0x40 to 0xFF, the most that aligned capabilities can fill,
    // so a list that loops still ends. The walk uses the stored bytes: scripts do not show and no
    // reads are counted.
    for (unsigned step = 0; step < 48 && pointer != 0 && pointer != 0xFF; ++step) {
        if (config_[pointer] == id) return pointer;
        pointer = config_[static_cast<uint8_t>(pointer + 1)];
    }
    return std::nullopt;
}

uint8_t PciFunction::AddPciExpressCapability(PciExpressOptions options) {
    const uint8_t at = AddCapability(kPciCapabilityPciExpress, kPcieCapabilityLength);
    SetWord(at + kPcieCapabilitiesRegister,
            static_cast<uint16_t>(2 | (options.portType & 0xF) << 4 | (options.slot ? 1u << 8 : 0u)));
    // Replaces the half-open mask set by AddCapability, because the upper half of this dword is
    // the capabilities register just filled in.
    SetReadOnlyBits(at, 0xFFFFFFFF);
    SetDword(at + kPcieDeviceCapabilities, options.maxPayloadSupported & 0x7u);
    SetReadOnlyBits(at + kPcieDeviceCapabilities, 0xFFFFFFFF);
    SetWord(at + kPcieDeviceControl, static_cast<uint16_t>((options.maxPayload & 0x7u) << 5));
    // A function models at most one slot, and the first one added keeps the state.
    if (!options.slot || slot_) return at;

    const PciExpressSlot& slot = *options.slot;
    slot_ = slot;
    pcieOffset_ = at;
    SetDword(at + kPcieSlotCapabilities, (slot.powerController ? kSlotCapPowerController : 0) |
                                             (slot.powerIndicator ? kSlotCapPowerIndicator : 0) |
                                             (slot.hotPlugCapable ? kSlotCapHotPlugCapable : 0) |
                                             uint32_t{slot.physicalSlot & 0x1FFFu} << kSlotCapPhysicalSlotShift);
    SetReadOnlyBits(at + kPcieSlotCapabilities, 0xFFFFFFFF);
    uint16_t control = 0;
    // The control bit means power off, so it is set for an unpowered slot. The indicator field
    // holds 1 for on and 3 for off.
    if (slot.powerController && !slot.powered) control |= kSlotCtlPowerOff;
    if (slot.powerIndicator) control |= static_cast<uint16_t>((slot.powered ? 1u : 3u) << kSlotCtlPowerIndicatorShift);
    SetWord(at + kPcieSlotControl, control);
    SetDwordWriter(at + kPcieSlotControl, [this](uint32_t stored, uint32_t written, uint8_t byteMask) {
        return SlotRegisterWrite(stored, written, byteMask);
    });
    // Presence is computed at read time from CardPresent and never taken from the stored word, so
    // it cannot go stale.
    SetDwordReader(at + kPcieSlotControl, [this](uint32_t stored) {
        const uint32_t presence = uint32_t{kSlotStsPresenceDetect} << 16;
        return (stored & ~presence) | (CardPresent() ? presence : 0);
    });
    return at;
}

// Slot Control is the low half of the dword and Slot Status the high half, so one writer serves
// both. Control takes the written value, while status starts from the stored one and can only lose
// bits.
uint32_t PciFunction::SlotRegisterWrite(uint32_t stored, uint32_t written, uint8_t byteMask) {
    const auto before = static_cast<uint16_t>(stored);
    auto control = static_cast<uint16_t>(written);
    // Without a power controller, or with a switch scripted to fail, the power bit keeps its old
    // value, so the comparison below sees no change and the slot stays as it is.
    if (!slot_->powerController || powerSwitchFails_) {
        control = static_cast<uint16_t>((control & ~kSlotCtlPowerOff) | (before & kSlotCtlPowerOff));
    }
    uint16_t status = static_cast<uint16_t>(stored >> 16);
    // A change bit is cleared by writing 1 to it: 0x0008 written over a pending 0x0008 leaves 0.
    // The mask test matters because a write to control alone arrives merged with the stored
    // status, whose own ones would otherwise clear every pending change.
    if ((byteMask & 0xC) != 0) status &= static_cast<uint16_t>(~(written >> 16 & kRw1cSlotStatus));
    status &= static_cast<uint16_t>(~kSlotStsPresenceDetect);
    if (((before ^ control) & kSlotCtlPowerOff) != 0) SwitchPower((control & kSlotCtlPowerOff) == 0);
    return control | uint32_t{status} << 16;
}

// Switches the slot from outside the configuration space. The control bit is kept in step, and
// neither a missing controller nor a failing switch holds it back.
void PciFunction::SetSlotPower(bool on) {
    if (!slot_ || slot_->powered == on) return;
    const uint32_t at = pcieOffset_ + kPcieSlotControl;
    const auto control = static_cast<uint16_t>(Dword(at));
    SetWord(at, on ? control & static_cast<uint16_t>(~kSlotCtlPowerOff) : control | kSlotCtlPowerOff);
    SwitchPower(on);
}

// Changes presence and its change bit only; power and the functions behind the slot stay as they
// are.
void PciFunction::SetCardPresent(bool present) {
    if (!slot_ || slot_->cardPresent == present) return;
    slot_->cardPresent = present;
    const uint32_t at = pcieOffset_ + kPcieSlotStatus;
    SetWord(at, static_cast<uint16_t>(Dword(at & ~3u) >> 16) | 0x0008);  // presence detect changed
}

void PciFunction::SwitchPower(bool on) {
    // Must come first: InstallPciFunction asks this flag and would send the returning functions
    // straight back to waiting.
    slot_->powered = on;
    Machine& machine = Current();
    const uint8_t first = SecondaryBus();
    const uint8_t last = SubordinateBus();
    if (on) {
        // Taken out of the member before installing, because InstallPciFunction may add to waiting
        // lists while this loop runs.
        auto functions = std::move(unpowered_);
        unpowered_.clear();
        for (auto& function : functions) {
            function->PowerOnReset();
            InstallPciFunction(machine, function);
        }
    } else if (IsBridge() && first != 0) {
        // The list is a copy, so functions can be removed while it is walked. The bus range also
        // covers those behind bridges further down, which all wait here together.
        for (auto& function : ListPciFunctions(machine)) {
            const PciAddress& a = function->Address();
            if (function.get() == this || a.segment != address_.segment || a.bus < first || a.bus > last) continue;
            RemovePciFunction(machine, a);
            unpowered_.push_back(function);
        }
    }
    machine.GetRecord().Add({.kind = "pci_slot_power",
                             .subject = address_.Text(),
                             .value = on ? 1 : 0,
                             .timeNs = machine.Clock().MonotonicNs()});
}

// Returns to zero what software sets up: command bits, BAR addresses, expansion ROM base,
// interrupt line and the enabled state. The BARs themselves, ids and capabilities stay, so
// software must assign addresses and enable the function again.
void PciFunction::PowerOnReset() {
    SetWord(kPciCommandOffset, 0);
    for (unsigned i = 0; i < bars_.size(); ++i) {
        // The upper register of a 64-bit BAR has no entry of its own and is found through the one
        // before it.
        if (bars_[i] || (i > 0 && bars_[i - 1] && bars_[i - 1]->kind == PciBarKind::kMemory64)) {
            SetDword(kPciBarOffset + 4 * i, BarWrite(i, 0));
        }
    }
    // The expansion ROM base lies at 0x38 in a bridge header and at 0x30 in an ordinary one.
    SetDword(IsBridge() ? 0x38 : 0x30, 0);
    SetByte(0x3C, 0);
    enabled_ = false;
}

// ---- installing ------------------------------------------------------------------

std::shared_ptr<PciFunction> InstallPciFunction(Machine& machine, std::shared_ptr<PciFunction> function) {
    const PciAddress address = function->Address();
    RemovePciFunction(machine, address);
    if (address == kHostBridgePciAddress) {
        if (const auto area = FindPciConfigArea(machine)) function->ShowConfigArea(area);
    }
    // A function behind a slot that is off waits for its power.
    for (const auto& bridge : ListPciFunctions(machine)) {
        if (bridge->slot_ && !bridge->slot_->powered && bridge->IsBridge() && bridge->SecondaryBus() != 0 &&
            bridge->Address().segment == address.segment && address.bus >= bridge->SecondaryBus() &&
            address.bus <= bridge->SubordinateBus()) {
            // Until power returns the function has no nodes, so it is neither found nor listed.
            // With secondary bus 2 and subordinate bus 4, functions on buses 2, 3 and 4 wait.
            bridge->unpowered_.push_back(function);
            return function;
        }
    }
    const std::string folder = address.Folder();
    machine.AddNode(folder + "/config", std::make_shared<PciConfigNode>(function));
    machine.AddNode(folder + "/enable", std::make_shared<PciAttributeNode>(function, Attribute::kEnable));
    machine.AddNode(folder + "/vendor", std::make_shared<PciAttributeNode>(function, Attribute::kVendor));
    machine.AddNode(folder + "/device", std::make_shared<PciAttributeNode>(function, Attribute::kDevice));
    for (const auto& window : function->windows_) {
        if (window) machine.AddRegisterWindow(window);
    }
    return function;
}

std::shared_ptr<PciFunction> InstallPciFunction(Machine& machine, PciAddress address, uint16_t vendorId,
                                                uint16_t deviceId, size_t configSize) {
    return InstallPciFunction(machine, std::make_shared<PciFunction>(address, vendorId, deviceId, configSize));
}

std::shared_ptr<PciFunction> FindPciFunction(const Machine& machine, PciAddress address) {
    // Every simulated configuration access looks its function up (a bus scan, tens of thousands): the path is
    // built in one buffer kept for it.
    thread_local std::string path;
    path.assign(machine::kSysfsPciDevices);
    path += '/';
    AppendText(path, address);
    path += "/config";
    // The cast gives null both for a missing node and for one of another kind, so either counts as
    // no function.
    const auto* node = dynamic_cast<const PciConfigNode*>(machine.FindNode(path));
    return node == nullptr ? nullptr : node->Function();
}

void RemovePciFunction(Machine& machine, PciAddress address) {
    // Off the machine, its registers leave physical memory too.
    if (const auto function = FindPciFunction(machine, address)) {
        // Windows go before the nodes, because the config node is the way to the function that
        // owns them.
        for (const auto& window : function->windows_) {
            if (window) machine.RemoveRegisterWindow(window.get());
        }
    }
    const std::string folder = address.Folder();
    for (const char* file : {"/config", "/enable", "/vendor", "/device"}) machine.RemoveNode(folder + file);
}

// Returns the installed functions in address order, whatever order the directory has. Names that
// are no address, or that have no simulated config node, are passed over.
std::vector<std::shared_ptr<PciFunction>> ListPciFunctions(const Machine& machine) {
    std::vector<std::shared_ptr<PciFunction>> functions;
    for (const std::string& name : machine.ListDirectory(machine::kSysfsPciDevices)) {
        const auto address = PciAddress::FromText(name);
        if (!address) continue;
        if (auto function = FindPciFunction(machine, *address)) functions.push_back(std::move(function));
    }
    std::sort(functions.begin(), functions.end(),
              [](const auto& a, const auto& b) { return a->Address() < b->Address(); });
    return functions;
}

std::vector<std::shared_ptr<PciFunction>> InstallPciDevice(Machine& machine, PciAddress address, uint16_t vendorId,
                                                           std::span<const uint16_t> deviceIds, size_t configSize) {
    if (deviceIds.empty() || deviceIds.size() > 8) throw std::invalid_argument("a device has 1 to 8 functions");
    std::vector<std::shared_ptr<PciFunction>> functions;
    for (size_t i = 0; i < deviceIds.size(); ++i) {
        PciAddress at = address;
        // The given function number is ignored: the ids are numbered from 0, so three ids become
        // functions 0, 1 and 2.
        at.function = static_cast<uint8_t>(i);
        auto function = std::make_shared<PciFunction>(at, vendorId, deviceIds[i], configSize);
        // Every function carries the flag when there is more than one, and it is set before the
        // function becomes visible.
        function->SetMultiFunction(deviceIds.size() > 1);
        functions.push_back(InstallPciFunction(machine, std::move(function)));
    }
    return functions;
}

// The bridge is complete before it is installed, bus range and slot included. With a slot that
// starts unpowered, functions installed behind it afterwards wait for power.
std::shared_ptr<PciFunction> InstallPciExpressBridge(Machine& machine, PciAddress address, uint16_t vendorId,
                                                     uint16_t deviceId, uint8_t secondaryBus, uint8_t subordinateBus,
                                                     PciExpressOptions options) {
    auto bridge = std::make_shared<PciFunction>(address, vendorId, deviceId, PciFunction::kExtendedConfigSize);
    bridge->MakeBridge(secondaryBus, subordinateBus);
    // A bridge cannot be an endpoint, so that port type is turned into a root port.
    if (options.portType == kPcieEndpoint) options.portType = kPcieRootPort;
    bridge->AddPciExpressCapability(options);
    return InstallPciFunction(machine, std::move(bridge));
}

// The address is fixed, so a second call replaces the function installed by the first.
std::shared_ptr<PciFunction> InstallHostInterfaceFunction(Machine& machine, uint16_t deviceId) {
    return InstallPciFunction(machine, kHostInterfacePciAddress, CORVA_PCI_VENDOR_ID, deviceId);
}

}  // namespace sim
