// The simulated kernel driver of the adapter library.
#include "simulator/tovi_driver/sim_tovi_driver.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/little_endian.h"
#include "machine/machine.h"
#include "simulator/sim_machine_impl.h"

namespace sim {

namespace {

// The request codes and the function numbers within each, as the library's
// request protocol lays them down.
enum class RequestCode : unsigned long { kOs = 0x801, kPci = 0x802, kInterrupt = 0x803, kDevice = 0x804 };

// Each value is the 64-bit number at offset 0 of a request. An Ex form shares its case with the
// plain form and differs in reading one more 8-byte field, so it needs a longer block: kMapAddress
// must reach byte 44, kMapAddressEx byte 56.
enum class OsService : uint64_t {
    kReadPort8 = 1,
    kReadPort16 = 2,
    kReadPort32 = 3,
    kWritePort8 = 7,
    kWritePort16 = 8,
    kWritePort32 = 9,
    kReadRegister8 = 13,
    kReadRegister16 = 14,
    kReadRegister32 = 15,
    kWriteRegister8 = 19,
    kWriteRegister16 = 20,
    kWriteRegister32 = 21,
    kMapAddress = 25,
    kUnmapAddress = 26,
    kGetTimeStamp = 27,
    kDelayMicroseconds = 36,
    kGetPhysicalAddress = 37,
    kAllocateNonPaged = 38,
    kFreeNonPaged = 39,
    kAtomicIncrement = 40,
    kAtomicDecrement = 41,
    kAtomicTestSet = 42,
    kDebugPrint = 47,
    kKernelFill = 48,
    kKernelToUserCopy = 49,
    kKernelToKernelCopy = 50,
    kUserToKernelCopy = 51,
    kEnableDebugPrint = 54,
    kAllocateNonPagedEx = 55,
    kFreeNonPagedEx = 56,
    kMapAddressEx = 57,
    kUnmapAddressEx = 58,
    kGetPhysicalAddressEx = 59,
};

// The three dword services share one case but not one layout: kWriteConfig32 carries its value at
// offset 44, while kWriteConfigMasked has the byte mask there and the value at 48.
enum class PciService : uint64_t {
    kDeviceCount = 1,
    kDeviceList = 2,
    kConfigHeader = 3,
    kReadConfig32 = 4,
    kWriteConfig32 = 5,
    kWriteConfigMasked = 6,
};

enum class InterruptService : uint64_t { kEnable = 1, kDisable = 3 };

// The in-use marks, the resource claims and the reference count are three separate states.
// Changing one does not touch the others, and of the three just the reference count can keep the
// module from being removed.
enum class DeviceService : uint64_t {
    kIsInUse = 1,
    kMarkInUse = 2,
    kRequestResources = 3,
    kReleaseResources = 4,
    kGetReferenceCount = 5,
    kIncrementReferenceCount = 6,
    kDecrementReferenceCount = 7,
    kFillResources = 8,
    kGetVersion = 9,
    kAllocateDma = 10,
    kFreeDma = 11,
    kReadExtendedByte = 12,
    kWriteExtendedByte = 13,
    kGetRunDomain = 14,
};

// Every request starts with this head: the function number in bytes 0 to 7 and the length of the
// parameters in bytes 8 to 11. Parameters and results therefore start at offset 16.
constexpr size_t kHead = 16;
// No request of the library comes near this; a larger size is garbage.
constexpr uint32_t kMaxParameters = 1U << 21;
// Written into the block at offset 16 while the call itself returns 0. A caller has to tell this
// apart from a negative errno, which comes back without any change to its block.
constexpr uint32_t kFailed = 1;
// Allocate applies this limit to the size and to the alignment alike, so the buffer of size plus
// alignment bytes stays at or below 32 MiB.
constexpr uint64_t kMaxBlock = 16ULL << 20;
constexpr size_t kConfigSpace = 4096;
constexpr size_t kConfigHeader = 256;
// Interrupt compares this with the first dword of a context and refuses to enable or disable
// anything on a mismatch.
constexpr uint32_t kKernelContextSignature = 0xA5BABA5A;
// The text sits at offset 20, so a print request has to be at least 219 bytes long, however short
// its text is.
constexpr size_t kDebugText = 199;

// UpdateProcDevices looks for the blank line followed by "Block devices:" to place the module's
// line, so that part has to stay as it is for the line to land in the character section.
constexpr char kBaseProcDevices[] =
    "Character devices:\n  1 mem\n  4 /dev/vc/0\n  5 /dev/tty\n 10 misc\n\nBlock devices:\n  8 sd\n";

// The part of a location an in-use mark is kept by.
std::array<uint8_t, 8> MarkKey(const ToviLocation& location) {
    // Two locations that differ only after their eighth byte share one mark. The location type
    // must have at least eight bytes for the copy.
    std::array<uint8_t, 8> key{};
    std::copy_n(location.begin(), key.size(), key.begin());
    return key;
}

// "0x801/3": every request is recorded, a bus scan makes tens of thousands.
std::string RequestSubject(unsigned long code, uint64_t function) {
    // The longest result fits: "0x", 16 hexadecimal digits, the slash and 20 decimal digits make
    // 39 characters. No terminating zero is needed, as the string is built from two pointers.
    char text[48] = "0x";
    char* end = std::to_chars(text + 2, text + 24, code, 16).ptr;
    *end++ = '/';
    end = std::to_chars(end, text + sizeof text, function).ptr;
    return std::string(text, end);
}

// Works for powers of two only, since the mask relies on alignment - 1 being all ones. For example
// 0x1001 aligned to 0x1000 gives 0x2001 - 1 = 0x2000 after masking.
uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

// Zero needs its own test, because 0 & (0 - 1) is 0 and would pass as a power of two.
bool IsPowerOfTwo(uint64_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// Takes plain digits only: a sign, a space or an empty text gives no value. At most nine digits
// are accepted, so the result is no more than 999999999 and MakeNode can narrow it to 32 bits
// without loss.
std::optional<unsigned long> Decimal(const std::string& text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value;
}

}  // namespace

ToviLocation ToviPciLocation(uint8_t bus, uint8_t device, uint8_t function, uint8_t segment) {
    // Byte 0 is the bus, byte 1 holds the device in its low five bits and the function in its high
    // three, byte 2 is zero and byte 3 is the segment. Bus 3, device 2, function 1 gives 0x2203,
    // stored as 03 22 00 00. AddressOf undoes this and must change together with it.
    const uint32_t slot =
        uint32_t{bus} | (uint32_t{device} & 0x1F) << 8 | (uint32_t{function} & 0x7) << 13 | uint32_t{segment} << 24;
    ToviLocation location{};
    le::Write32(location, 0, slot);
    return location;
}

// The request block as the driver took it; a field outside it marks the
// request as malformed.
class ToviDriver::Fields {
public:
    explicit Fields(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    // A field outside the block reads as 0 and marks the block malformed. A service can thus read
    // all its fields first and test Valid() once, before it acts on them.
    template <std::unsigned_integral T>
    T Get(size_t offset) {
        return Fits(offset, sizeof(T)) ? le::ReadOr<T>(bytes_, offset, 0) : T{0};
    }
    // A write that does not fit is dropped and marks the block malformed, which makes Request
    // return -EINVAL instead of copying the block back.
    template <std::unsigned_integral T>
    void Put(size_t offset, T value) {
        if (Fits(offset, sizeof(T))) le::Write<T>(bytes_, offset, value);
    }
    // The view points into bytes_, so writes through it become part of the reply. It stays usable
    // because bytes_ keeps its size after construction. A length that does not fit gives an empty
    // span, so callers test Valid() before they index it.
    std::span<uint8_t> Span(size_t offset, size_t length) {
        if (!Fits(offset, length)) return {};
        return {bytes_.data() + offset, length};
    }
    ToviLocation Location(size_t offset) {
        ToviLocation location{};
        if (Fits(offset, location.size())) std::memcpy(location.data(), bytes_.data() + offset, location.size());
        return location;
    }
    bool Valid() const { return valid_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    // The length is compared with what is left after the offset, so a huge length cannot wrap
    // around: in a 20-byte block, offset 16 with length 8 fails because 8 > 4. It returns valid_,
    // not just this check's outcome, so after one misfit every later access is refused too.
    bool Fits(size_t offset, size_t length) {
        if (offset > bytes_.size() || length > bytes_.size() - offset) valid_ = false;
        return valid_;
    }

    std::vector<uint8_t> bytes_;
    bool valid_ = true;
};

// One open descriptor of the node.
class ToviDriverFile : public OpenFile {
public:
    // The count of open descriptors is what the remover program looks at, so constructor and
    // destructor must stay paired.
    explicit ToviDriverFile(std::shared_ptr<ToviDriver> driver) : driver_(std::move(driver)) {
        ++driver_->openDescriptors_;
    }
    ~ToviDriverFile() override { --driver_->openDescriptors_; }
    int Ioctl(unsigned long request, void* argument) override { return driver_->Request(request, argument); }

private:
    // Shared ownership keeps the driver alive until the descriptor is closed, even if every other
    // holder has let go.
    std::shared_ptr<ToviDriver> driver_;
};

// The node /dev/tovi, made with one major number.
class ToviDriverNode : public Node {
public:
    ToviDriverNode(std::shared_ptr<ToviDriver> driver, uint32_t major) : driver_(std::move(driver)), major_(major) {}
    // A forced error comes before the normal checks. The major number is compared here and not
    // when the node is made, so a node with a wrong or outdated major can exist, and opening it
    // gives ENXIO.
    std::unique_ptr<OpenFile> Open(int, int& error) override {
        if (driver_->openError_ != 0) {
            error = driver_->openError_;
            return nullptr;
        }
        if (!driver_->loaded_ || major_ != driver_->major_) {
            error = ENXIO;
            return nullptr;
        }
        return std::make_unique<ToviDriverFile>(driver_);
    }

private:
    std::shared_ptr<ToviDriver> driver_;
    uint32_t major_;
};

std::shared_ptr<ToviDriver> ToviDriver::Install(Machine& machine, Options options) {
    auto driver = std::make_shared<ToviDriver>(Key{}, machine);
    // Has to be set before Load or MakeNode can run, since both lock it to give a new node its
    // share of the driver.
    driver->self_ = driver;
    // The loader compares its argument with this exact path, so it depends on the release the
    // machine reports at the time of installation.
    driver->modulePath_ = "/lib/modules/" + machine.State().release + "/kernel/drivers/net/zjlinux.ko";
    driver->moduleInstalled_ = options.moduleInstalled;
    driver->nodeOnLoad_ = options.nodeOnLoad;
    driver->major_ = options.major;
    driver->version_ = std::move(options.version);
    driver->runDomain_ = options.runDomain;
    // The file holds just the ELF magic. The literal is split because a hexadecimal escape
    // swallows every hex digit after it, and the E would otherwise become part of the escape.
    if (options.moduleInstalled)
        machine.AddFile(driver->modulePath_,
                        "\x7f"
                        "ELF",
                        false);

    // The programs hold the driver weakly: the machine owns them, and the
    // driver lives as long as someone holds it or its node is open.
    std::weak_ptr<ToviDriver> weak = driver;
    // Loading succeeds once: a second load without a removal in between exits with 1. The module
    // file is looked up on every run, so deleting it from the machine makes later loads fail, even
    // though moduleInstalled_ is still set.
    machine.SetProgram(kLoader, [weak](std::span<const std::string> arguments) -> std::optional<ProgramResult> {
        auto self = weak.lock();
        if (!self || self->failLoad_ || self->loaded_ || !self->moduleInstalled_ || arguments.size() != 1 ||
            arguments[0] != self->modulePath_ || self->machine_.FindNode(self->modulePath_) == nullptr) {
            return ProgramResult{.exitStatus = 1};
        }
        self->Load();
        return ProgramResult{};
    });
    // Removal is refused while a descriptor is open or the reference count the library keeps
    // through its device requests is above zero.
    machine.SetProgram(kRemover, [weak](std::span<const std::string> arguments) -> std::optional<ProgramResult> {
        auto self = weak.lock();
        if (!self || arguments.size() != 1 || arguments[0] != kModuleName || !self->loaded_ ||
            self->openDescriptors_ != 0 || self->references_ != 0) {
            return ProgramResult{.exitStatus = 1};
        }
        self->Unload();
        return ProgramResult{};
    });
    machine.SetProgram(kMknod, [weak](std::span<const std::string> arguments) -> std::optional<ProgramResult> {
        auto self = weak.lock();
        return ProgramResult{.exitStatus = self ? self->MakeNode(arguments) : 1};
    });
    // With -f a missing node counts as success, as with the real command, but a path other than
    // the driver's node still exits with 1. nodeMajor_ stands for the presence of the node and is
    // reset together with its removal.
    machine.SetProgram(kRemove, [weak](std::span<const std::string> arguments) -> std::optional<ProgramResult> {
        auto self = weak.lock();
        const bool force = !arguments.empty() && arguments[0] == "-f";
        const auto paths = arguments.subspan(force ? 1 : 0);
        if (!self || paths.size() != 1 || paths[0] != kNode) return ProgramResult{.exitStatus = 1};
        if (!self->nodeMajor_) return ProgramResult{.exitStatus = force ? 0 : 1};
        self->machine_.RemoveNode(kNode);
        self->nodeMajor_.reset();
        return ProgramResult{};
    });

    // Runs before any loading, so that /proc/devices exists and lacks the module's line even when
    // the driver is installed unloaded.
    driver->UpdateProcDevices();
    if (options.loaded) {
        driver->Load();
        // Load makes the node only with nodeOnLoad_. A driver installed as already loaded gets its
        // node here otherwise, so it can be opened at once.
        if (!driver->nodeMajor_) {
            driver->machine_.AddNode(kNode, std::make_shared<ToviDriverNode>(driver, driver->major_));
            driver->nodeMajor_ = driver->major_;
        }
    }
    return driver;
}

void ToviDriver::Load() {
    loaded_ = true;
    UpdateProcDevices();
    // An existing node is kept as it is, including one made by mknod with another major. Such a
    // node goes on failing with ENXIO after the load.
    if (nodeOnLoad_ && !nodeMajor_) {
        machine_.AddNode(kNode, std::make_shared<ToviDriverNode>(self_.lock(), major_));
        nodeMajor_ = major_;
    }
}

void ToviDriver::Unload() {
    loaded_ = false;
    UpdateProcDevices();
    // Without nodeOnLoad_ the node outlives the module, and opening it gives ENXIO until the next
    // load. With it, a node that came from mknod is removed as well.
    if (nodeOnLoad_ && nodeMajor_) {
        machine_.RemoveNode(kNode);
        nodeMajor_.reset();
    }
}

// The module's line is in /proc/devices exactly while it is loaded.
void ToviDriver::UpdateProcDevices() {
    FileNode* file = machine_.FindFile(kProcDevices);
    if (file == nullptr) file = &machine_.AddFile(kProcDevices, kBaseProcDevices, false);
    char line[32];
    // The width of three matches the layout of the file: major 10 gives " 10 tovi". The same text
    // is used for finding and for inserting the line, so both must keep one format.
    std::snprintf(line, sizeof line, "%3u tovi\n", major_);
    std::string& content = file->Content();
    // Old copies of the line are taken out first, whatever the load state. This makes repeated
    // calls harmless: the line appears once at most.
    for (size_t at = content.find(line); at != std::string::npos; at = content.find(line, at)) {
        // A hit must start a line. With major 240 the text also occurs inside "1240 tovi", which
        // belongs to another entry and is stepped over.
        if (at == 0 || content[at - 1] == '\n') {
            content.erase(at, std::strlen(line));
        } else {
            ++at;
        }
    }
    if (!loaded_) return;
    // The position found is the newline that ends the last character device. Inserting one further
    // puts the new line before the blank one, so "10 misc" is followed by the module's line and
    // then by the gap and the block section.
    const size_t block = content.find("\n\nBlock devices:");
    // If the block section is missing, the line goes to the end, after a newline when the text
    // does not end in one, so that it does not run into the last entry.
    if (block == std::string::npos) {
        if (!content.empty() && content.back() != '\n') content += '\n';
        content += line;
    } else {
        content.insert(block + 1, line);
    }
}

// mknod [-m MODE] /dev/tovi c MAJOR MINOR
int ToviDriver::MakeNode(std::span<const std::string> arguments) {
    uint32_t mode = 0;
    if (arguments.size() >= 2 && arguments[0] == "-m") {
        // The mode is read as octal, as mknod takes it: "666" becomes 0666. Text without octal
        // digits gives 0.
        mode = static_cast<uint32_t>(std::strtoul(arguments[1].c_str(), nullptr, 8));
        arguments = arguments.subspan(2);
    }
    if (arguments.size() != 4 || arguments[0] != kNode || arguments[1] != "c") return 1;
    const auto major = Decimal(arguments[2]);
    const auto minor = Decimal(arguments[3]);
    // The return value is the exit status of the program. Minor 0 is the only one accepted, and an
    // existing node is an error, whether this driver recorded it or the machine has it from
    // elsewhere.
    if (!major || !minor || *minor != 0 || nodeMajor_ || machine_.FindNode(kNode) != nullptr) return 1;
    // The major is taken as given and not compared with the driver's own; a mismatch shows up when
    // the node is opened.
    machine_.AddNode(kNode, std::make_shared<ToviDriverNode>(self_.lock(), static_cast<uint32_t>(*major)));
    nodeMajor_ = static_cast<uint32_t>(*major);
    nodeMode_ = mode;
    return 0;
}

// Takes a positive errno, which Request returns negated. The setting applies to every such request
// until it is cleared with 0.
void ToviDriver::FailRequest(unsigned long code, uint64_t function, int error) {
    if (error == 0) {
        failures_.erase({code, function});
    } else {
        failures_[{code, function}] = error;
    }
}

// Request writes this status at offset 16 in place of running the service, so the request succeeds
// as a call but has no other effect. A forced failure for the same request takes precedence.
void ToviDriver::AnswerStatus(unsigned long code, uint64_t function, std::optional<uint32_t> status) {
    if (status) {
        statuses_[{code, function}] = *status;
    } else {
        statuses_.erase({code, function});
    }
}

namespace {

PciAddress AddressOf(const ToviLocation& location) {
    return {.segment = location[3],
            .bus = location[0],
            .device = static_cast<uint8_t>(location[1] & 0x1F),
            .function = static_cast<uint8_t>(location[1] >> 5)};
}

}  // namespace

void ToviDriver::AddPciDevice(const ToviLocation& location, std::vector<uint8_t> config) {
    // The image is padded with zeros or cut to the full configuration space, so the copy below
    // fills exactly kConfigSpace bytes of the function's storage. Whatever the constructor put
    // there is overwritten.
    config.resize(kConfigSpace, 0);
    auto function = std::make_shared<PciFunction>(AddressOf(location), 0, 0, kConfigSpace);
    std::copy(config.begin(), config.end(), function->Storage().begin());
    InstallPciFunction(machine_, std::move(function));
}

// The pointer leads straight into the function's storage, so it may be used only while the machine
// still has that function. Null means that there is no function at the location.
std::vector<uint8_t>* ToviDriver::PciConfig(const ToviLocation& location) {
    auto function = FunctionAt(location);
    return function == nullptr ? nullptr : &function->Storage();
}

// The claim record is kept by address and is not dropped with the function, hence the extra test
// that the function is still there.
bool ToviDriver::Claimed(const ToviLocation& location) const {
    auto found = devices_.find(AddressOf(location));
    return found != devices_.end() && found->second.claims != 0 && FunctionAt(location) != nullptr;
}

// Reports marks set through kMarkInUse only; those from MarkInUseByOther are kept apart and not
// counted.
bool ToviDriver::MarkedInUse(const ToviLocation& location) const {
    return inUse_.count(MarkKey(location)) != 0;
}

// A mark of this kind makes kIsInUse answer 1 and blocks kMarkInUse in both directions, so the
// library can neither take nor clear it.
void ToviDriver::MarkInUseByOther(const ToviLocation& location) {
    inUseByOthers_.insert(MarkKey(location));
}

// Freed blocks stay in blocks_ with live cleared, so the size of the list is not the answer. Both
// DMA and plain blocks count.
size_t ToviDriver::LiveBlocks() const {
    return static_cast<size_t>(std::count_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.live; }));
}

bool ToviDriver::RaiseInterrupt(uint64_t context) {
    // The range is tested again because the block that holds the context may have been freed after
    // its interrupt was enabled, and freeing does not take it out of interrupts_.
    if (!InterruptsEnabled(context) || !KernelRange(context, 24)) return false;
    machine::Store8(reinterpret_cast<void*>(static_cast<uintptr_t>(context + 4)), 1);
    return true;
}

// Looked up on the machine for every request, so functions added or removed in between are seen
// without any cache to refresh.
std::shared_ptr<PciFunction> ToviDriver::FunctionAt(const ToviLocation& location) const {
    return FindPciFunction(machine_, AddressOf(location));
}

ToviDriver::Device& ToviDriver::DeviceAt(const ToviLocation& location) {
    // Creates an empty record on first use. The caller checks that a function exists at the
    // location before it gets here, which keeps records of absent devices out of the map.
    return devices_[AddressOf(location)];
}

ToviDriver::Device* ToviDriver::FindHandle(uint64_t handle) {
    // A record that has not been given a handle yet holds 0, so without this test a handle of 0
    // would match the first such device.
    if (handle == 0) return nullptr;
    for (auto& [address, device] : devices_) {
        if (device.handle == handle) return &device;
    }
    return nullptr;
}

bool ToviDriver::KernelRange(uint64_t address, uint64_t length) const {
    if (address == 0) return false;
    // Differences are compared instead of end addresses, so a length near the top of the range
    // cannot wrap. For a block at 0x1000 of size 0x100, address 0x10F0 with length 0x20 fails, as
    // only 0x10 bytes are left. The whole range must lie in one block or one mapping; two
    // neighbours do not add up.
    auto inside = [&](uint64_t base, uint64_t size) {
        return address >= base && address - base <= size && length <= size - (address - base);
    };
    for (const auto& block : blocks_) {
        if (block.live && inside(block.kernel, block.size)) return true;
    }
    for (const auto& mapping : mappings_) {
        if (inside(mapping.address, mapping.length)) return true;
    }
    return false;
}

std::optional<uint64_t> ToviDriver::PhysicalOf(uint64_t address) const {
    // The offset within the block carries over to the physical side: with a block at 0x7000 and
    // physical 0x20000, address 0x7010 gives 0x20010. The address just past the end belongs to no
    // block, unlike in KernelRange, which accepts it for a length of 0.
    for (const auto& block : blocks_) {
        if (block.live && address >= block.kernel && address - block.kernel < block.size) {
            return block.physical + (address - block.kernel);
        }
    }
    for (const auto& mapping : mappings_) {
        if (address >= mapping.address && address - mapping.address < mapping.length) {
            return mapping.physical + (address - mapping.address);
        }
    }
    return std::nullopt;
}

// A block of the machine's physical memory, aligned as asked both in
// physical addresses (at least to a page) and in the process.
std::optional<uint64_t> ToviDriver::Allocate(uint64_t size, uint64_t alignment, std::optional<uint64_t> dmaDevice,
                                             uint64_t& physical) {
    // Cleared first, so that every failing path below reports a physical address of 0 along with
    // no block.
    physical = 0;
    if (alignment == 0) alignment = 1;
    // The power of two is needed by AlignUp and by the arithmetic below, and the size limits keep
    // the sum of size and alignment small.
    if (failAllocations_ || size == 0 || size > kMaxBlock || !IsPowerOfTwo(alignment) || alignment > kMaxBlock) {
        return std::nullopt;
    }
    const uint64_t pageAlignment = std::max<uint64_t>(alignment, 4096);
    // The additional alignment bytes leave room to move the start of the block up to an aligned
    // address of the process, wherever the vector's buffer happens to lie.
    std::vector<uint8_t> bytes(size + alignment, 0);
    const auto host = reinterpret_cast<uintptr_t>(bytes.data());
    // The number of bytes to step over in the process: a buffer at 16 modulo 64 with alignment 64
    // gives a skip of 48, and an aligned buffer gives 0 through the outer remainder.
    const uint64_t skip = (alignment - host % alignment) % alignment;
    // Chosen so that base + skip, not base, falls on the page alignment. With nextPhysical_ at
    // 0x10010 and a skip of 48, the aligned 0x11000 plus 0xFD0 gives 0x11FD0, and adding the skip
    // gives 0x12000.
    const uint64_t base = AlignUp(nextPhysical_, pageAlignment) + (pageAlignment - skip) % pageAlignment;
    // The next block starts past this one's whole region: a region reaching into the next block's addresses
    // would answer some of them with its own bytes.
    const uint64_t end = base + bytes.size();
    // The skip was worked out from the buffer's address, so it depends on the bytes staying in
    // place. Moving a vector hands over its buffer without relocating it; a copy would break the
    // alignment.
    machine_.AddMemory(base, std::move(bytes));
    const std::span<uint8_t> memory = machine_.Memory(base + skip, size);
    if (memory.empty()) return std::nullopt;
    physical = base + skip;
    // Advanced only after success. The end was computed before the move, since the vector's size
    // can no longer be relied on after it.
    nextPhysical_ = AlignUp(end, 16);
    const auto kernel = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(memory.data()));
    // The kernel address handed out is the process address of the bytes themselves. The dma flag
    // is stored apart from the device, because 0 is a valid owner of a DMA block and would look
    // like a plain one.
    blocks_.push_back({.kernel = kernel,
                       .physical = physical,
                       .size = size,
                       .device = dmaDevice.value_or(0),
                       .dma = dmaDevice.has_value()});
    return kernel;
}

// Works on a private copy of the block: it reads the head, copies head and parameters, records
// them, runs the service and copies the result back. Errors are returned as negative errno values,
// and the caller's memory then keeps its old block.
int ToviDriver::Request(unsigned long code, void* argument) {
    if (argument == nullptr) return -EFAULT;
    std::array<uint8_t, kHead> head{};
    std::memcpy(head.data(), argument, kHead);
    const uint64_t function = le::Read64Or(head, 0);
    const uint32_t parameters = le::Read32Or(head, 8);
    // Tested before the length is used, since it decides how much is allocated here and how much
    // is read from the caller.
    if (parameters > kMaxParameters) return -EINVAL;

    std::vector<uint8_t> bytes(kHead + parameters);
    std::memcpy(bytes.data(), argument, bytes.size());
    // Recorded before the forced failures and the dispatch, so the record shows refused requests
    // as well, with the block as the caller sent it. Only a null argument or an oversized length
    // is turned away unrecorded.
    machine_.GetRecord().Add({.kind = "tovi_request",
                              .subject = RequestSubject(code, function),
                              .data = bytes,
                              .value = static_cast<int64_t>(code),
                              .timeNs = machine_.Clock().MonotonicNs()});

    if (auto failure = failures_.find({code, function}); failure != failures_.end()) return -failure->second;
    Fields block(std::move(bytes));
    int result = 0;
    if (auto status = statuses_.find({code, function}); status != statuses_.end()) {
        // The status needs four bytes of parameters. A request with fewer becomes malformed here
        // and gives -EINVAL instead of the forced status.
        block.Put<uint32_t>(16, status->second);
    } else {
        switch (static_cast<RequestCode>(code)) {
            case RequestCode::kOs:
                result = Os(function, block);
                break;
            case RequestCode::kPci:
                result = Pci(function, block);
                break;
            case RequestCode::kInterrupt:
                result = Interrupt(function, block);
                break;
            case RequestCode::kDevice:
                result = DeviceRequest(function, block);
                break;
            default:
                result = -EINVAL;
                break;
        }
    }
    if (result < 0) return result;
    // The services return 0 when they find the block malformed and rely on this test to turn that
    // into -EINVAL. A new service may do the same.
    if (!block.Valid()) return -EINVAL;
    // The whole block goes back, not just the results, so fields the service left alone return
    // with the values they came in with.
    std::memcpy(argument, block.Bytes().data(), block.Bytes().size());
    return 0;
}

namespace {

// Kernel addresses in this driver are addresses of the process itself, so a cast is all the
// translation there is.
void* HostPointer(uint64_t address) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

// Goes through the machine's accessors and not through a plain read, with one access of the asked
// width, because the address may belong to a mapped register. Any width other than 1 or 2 is taken
// as 4.
uint64_t LoadWidth(uint64_t address, unsigned width) {
    void* at = HostPointer(address);
    switch (width) {
        case 1:
            return machine::Load8(at);
        case 2:
            return machine::Load16(at);
        default:
            return machine::Load32(at);
    }
}

void StoreWidth(uint64_t address, unsigned width, uint64_t value) {
    void* at = HostPointer(address);
    switch (width) {
        case 1:
            machine::Store8(at, static_cast<uint8_t>(value));
            break;
        case 2:
            machine::Store16(at, static_cast<uint16_t>(value));
            break;
        default:
            machine::Store32(at, static_cast<uint32_t>(value));
            break;
    }
}

}  // namespace

int ToviDriver::Os(uint64_t function, Fields& block) {
    const auto id = static_cast<OsService>(function);
    switch (id) {
        case OsService::kReadPort8:
        case OsService::kReadPort16:
        case OsService::kReadPort32: {
            const auto port = block.Get<uint16_t>(24);
            // Only as many bytes as the port is wide are written at offset 16; the rest of the
            // result field keeps what the caller had there.
            if (id == OsService::kReadPort8) block.Put<uint8_t>(16, machine::PortIn8(port));
            if (id == OsService::kReadPort16) block.Put<uint16_t>(16, machine::PortIn16(port));
            if (id == OsService::kReadPort32) block.Put<uint32_t>(16, machine::PortIn32(port));
            return 0;
        }
        case OsService::kWritePort8:
        case OsService::kWritePort16:
        case OsService::kWritePort32: {
            // A write has its port at offset 18, unlike a read, which has it at 24, where a write
            // carries the value.
            const auto port = block.Get<uint16_t>(18);
            if (id == OsService::kWritePort8) machine::PortOut8(port, block.Get<uint8_t>(24));
            if (id == OsService::kWritePort16) machine::PortOut16(port, block.Get<uint16_t>(24));
            if (id == OsService::kWritePort32) machine::PortOut32(port, block.Get<uint32_t>(24));
            // The status of a write is a single byte. A 32-bit one would run over the port number
            // at offset 18.
            block.Put<uint8_t>(16, 0);
            return 0;
        }
        case OsService::kReadRegister8:
        case OsService::kReadRegister16:
        case OsService::kReadRegister32: {
            const unsigned width = id == OsService::kReadRegister8 ? 1 : id == OsService::kReadRegister16 ? 2 : 4;
            const auto address = block.Get<uint64_t>(24);
            if (!block.Valid()) return 0;
            // An address outside the live blocks and the mappings fails as a call with -EFAULT and
            // not with a status in the block, and the memory is not touched.
            if (!KernelRange(address, width)) return -EFAULT;
            const uint64_t value = LoadWidth(address, width);
            if (width == 1) block.Put<uint8_t>(16, static_cast<uint8_t>(value));
            if (width == 2) block.Put<uint16_t>(16, static_cast<uint16_t>(value));
            if (width == 4) block.Put<uint32_t>(16, static_cast<uint32_t>(value));
            return 0;
        }
        case OsService::kWriteRegister8:
        case OsService::kWriteRegister16:
        case OsService::kWriteRegister32: {
            const unsigned width = id == OsService::kWriteRegister8 ? 1 : id == OsService::kWriteRegister16 ? 2 : 4;
            const auto address = block.Get<uint64_t>(24);
            // The value field starts at 32 in each form, but only the width being written has to
            // lie in the block: 33 bytes are enough for the 8-bit form, the 32-bit form needs 36.
            const uint64_t value = width == 1   ? block.Get<uint8_t>(32)
                                   : width == 2 ? block.Get<uint16_t>(32)
                                                : block.Get<uint32_t>(32);
            if (!block.Valid()) return 0;
            if (!KernelRange(address, width)) return -EFAULT;
            StoreWidth(address, width, value);
            block.Put<uint8_t>(16, 0);
            return 0;
        }
        case OsService::kMapAddress:
        case OsService::kMapAddressEx: {
            const auto physical = block.Get<uint64_t>(32);
            const auto length = block.Get<uint32_t>(40);
            // Read for its effect on Valid() alone: the block must reach byte 56, while the value
            // itself plays no part. The other discarded reads in these services do the same.
            if (id == OsService::kMapAddressEx) (void)block.Get<uint64_t>(48);
            if (!block.Valid()) return 0;
            void* mapped = length == 0 ? nullptr : machine::MapPhysical(physical, length, true);
            if (mapped == nullptr) {
                block.Put<uint32_t>(16, kFailed);
                return 0;
            }
            const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mapped));
            // The entry is what makes later register access, fills and copies at this address pass
            // KernelRange, and what lets PhysicalOf translate it back.
            mappings_.push_back({.address = address, .physical = physical, .length = length});
            block.Put<uint64_t>(24, address);
            block.Put<uint32_t>(16, 0);
            return 0;
        }
        case OsService::kUnmapAddress:
        case OsService::kUnmapAddressEx: {
            const auto address = block.Get<uint64_t>(24);
            (void)block.Get<uint32_t>(40);
            if (id == OsService::kUnmapAddressEx) (void)block.Get<uint64_t>(48);
            if (!block.Valid()) return 0;
            auto found = std::find_if(mappings_.begin(), mappings_.end(),
                                      [&](const Mapping& m) { return m.address == address; });
            // An address that is not mapped, or was already unmapped as often as it was mapped,
            // gets the failed status while the call succeeds.
            if (found == mappings_.end()) {
                block.Put<uint32_t>(16, kFailed);
                return 0;
            }
            // One request takes away one entry, so an address mapped twice stays valid until it
            // has been unmapped twice.
            mappings_.erase(found);
            // Mappings of plain memory are its bytes, so several may share an address.
            if (std::none_of(mappings_.begin(), mappings_.end(),
                             [&](const Mapping& m) { return m.address == address; })) {
                machine::UnmapPhysical(HostPointer(address), 0);
            }
            block.Put<uint32_t>(16, 0);
            return 0;
        }
        case OsService::kGetTimeStamp: {
            // Through the seam's clock, so that a read of it costs its step.
            timespec now{};
            machine::ClockGetTime(CLOCK_MONOTONIC, &now);
            const uint64_t stamp =
                static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
            block.Put<uint64_t>(16, stamp);
            return 0;
        }
        case OsService::kDelayMicroseconds:
            // Moves the machine's clock forward and returns at once. The count is widened before
            // the multiplication, since 5000000 microseconds already make 5000000000 ns, more than
            // 32 bits hold.
            machine_.Clock().Advance(uint64_t{block.Get<uint32_t>(16)} * 1000ULL);
            return 0;
        case OsService::kGetPhysicalAddress:
        case OsService::kGetPhysicalAddressEx: {
            const auto address = block.Get<uint64_t>(24);
            if (id == OsService::kGetPhysicalAddressEx) (void)block.Get<uint64_t>(32);
            // An address the driver does not know gives 0, with no status field to say so.
            block.Put<uint64_t>(16, PhysicalOf(address).value_or(0));
            return 0;
        }
        case OsService::kAllocateNonPaged:
        case OsService::kAllocateNonPagedEx: {
            const auto size = block.Get<uint32_t>(24);
            const auto alignment = block.Get<uint32_t>(28);
            if (id == OsService::kAllocateNonPagedEx) (void)block.Get<uint64_t>(40);
            (void)block.Get<uint64_t>(32);
            if (!block.Valid()) return 0;
            uint64_t physical = 0;
            const auto kernel = Allocate(size, alignment, std::nullopt, physical);
            block.Put<uint64_t>(16, kernel.value_or(0));
            // Offset 32 is used both ways: it must be present on the way in and holds the physical
            // address on the way out. A failed allocation shows as 0 in both address fields.
            block.Put<uint64_t>(32, physical);
            return 0;
        }
        case OsService::kFreeNonPaged:
        case OsService::kFreeNonPagedEx: {
            const auto address = block.Get<uint64_t>(16);
            if (id == OsService::kFreeNonPagedEx) (void)block.Get<uint64_t>(24);
            if (!block.Valid()) return 0;
            // DMA blocks are passed over, as they are released through kFreeDma with their handle.
            // An unknown address changes nothing and still returns 0. The block is only marked
            // dead: KernelRange then refuses it, but its bytes are not taken from the machine
            // here.
            for (auto& b : blocks_) {
                if (b.live && !b.dma && b.kernel == address) b.live = false;
            }
            return 0;
        }
        case OsService::kAtomicIncrement:
        case OsService::kAtomicDecrement:
        case OsService::kAtomicTestSet: {
            const auto address = block.Get<uint64_t>(24);
            const auto first = id == OsService::kAtomicTestSet ? block.Get<uint32_t>(32) : 0;
            const auto second = id == OsService::kAtomicTestSet ? block.Get<uint32_t>(36) : 0;
            if (!block.Valid()) return 0;
            if (address == 0) return -EFAULT;
            // Kernel words go through the machine (they may be registers);
            // process words are taken as given.
            const bool kernel = KernelRange(address, 4);
            uint32_t old = 0;
            if (kernel) {
                old = machine::Load32(HostPointer(address));
            } else {
                std::memcpy(&old, HostPointer(address), sizeof old);
            }
            uint32_t now = old;
            // Both steps wrap as unsigned numbers do: incrementing 0xFFFFFFFF gives 0, and
            // decrementing 0 gives 0xFFFFFFFF.
            if (id == OsService::kAtomicIncrement) now = old + 1;
            if (id == OsService::kAtomicDecrement) now = old - 1;
            // The second operand is stored only if the word equals the first; otherwise the old
            // value is written back. With the word at 5, operands 5 and 9 leave 9, while operands
            // 4 and 9 leave 5.
            if (id == OsService::kAtomicTestSet && old == first) now = second;
            if (kernel) {
                machine::Store32(HostPointer(address), now);
            } else {
                std::memcpy(HostPointer(address), &now, sizeof now);
            }
            // Test-and-set answers with the value from before, so the caller sees success when it
            // equals the first operand. Increment and decrement answer with the new value.
            block.Put<uint32_t>(16, id == OsService::kAtomicTestSet ? old : now);
            return 0;
        }
        case OsService::kDebugPrint: {
            const std::span<uint8_t> text = block.Span(20, kDebugText);
            if (!block.Valid()) return 0;
            // The text ends at the first zero byte, or after all 199 bytes if there is none. It is
            // logged and recorded whether or not debug output has been enabled.
            const auto end = std::find(text.begin(), text.end(), uint8_t{0});
            kernelLog_.emplace_back(text.begin(), end);
            machine_.GetRecord().Add(
                {.kind = "tovi_kernel_log", .subject = kernelLog_.back(), .timeNs = machine_.Clock().MonotonicNs()});
            block.Put<uint32_t>(16, 0);
            return 0;
        }
        case OsService::kKernelFill: {
            const auto value = block.Get<uint32_t>(16);
            const auto destination = block.Get<uint64_t>(24);
            const auto length = block.Get<uint64_t>(32);
            if (!block.Valid()) return 0;
            if (length == 0) return 0;
            if (!KernelRange(destination, length)) return -EFAULT;
            // Only the low byte of the value is used. The bytes are stored one at a time through
            // the machine, as the range may be a mapping of a device.
            for (uint64_t i = 0; i < length; ++i) {
                machine::Store8(HostPointer(destination + i), static_cast<uint8_t>(value));
            }
            return 0;
        }
        case OsService::kKernelToUserCopy:
        case OsService::kKernelToKernelCopy:
        case OsService::kUserToKernelCopy: {
            const auto source = block.Get<uint64_t>(16);
            const auto destination = block.Get<uint64_t>(24);
            const auto length = block.Get<uint64_t>(32);
            if (!block.Valid()) return 0;
            if (length == 0) return 0;
            // A kernel side must lie wholly within one block or mapping. For a process side the
            // driver has no list to compare with, so it just has to be non-null. A length of 0 has
            // already succeeded above, whatever the addresses.
            const bool sourceOk = id == OsService::kUserToKernelCopy ? source != 0 : KernelRange(source, length);
            const bool destinationOk =
                id == OsService::kKernelToUserCopy ? destination != 0 : KernelRange(destination, length);
            if (!sourceOk || !destinationOk) return -EFAULT;
            if (id == OsService::kKernelToUserCopy) {
                machine::CopyFromMapped(HostPointer(destination), HostPointer(source), length);
            } else if (id == OsService::kUserToKernelCopy) {
                machine::CopyToMapped(HostPointer(destination), HostPointer(source), length);
            } else {
                // Each copy call treats one side as mapped, so copying between two kernel ranges
                // takes a buffer in between. It also makes overlapping ranges come out right,
                // since the source is read in full before anything is written.
                std::vector<uint8_t> bytes(length);
                machine::CopyFromMapped(bytes.data(), HostPointer(source), length);
                machine::CopyToMapped(HostPointer(destination), bytes.data(), length);
            }
            return 0;
        }
        case OsService::kEnableDebugPrint:
            debugOutput_ = block.Get<uint8_t>(16) != 0;
            return 0;
        default:
            return -EINVAL;
    }
}

int ToviDriver::Pci(uint64_t function, Fields& block) {
    const auto id = static_cast<PciService>(function);
    switch (id) {
        case PciService::kDeviceCount:
        case PciService::kDeviceList: {
            // A location names segments up to 255 only.
            std::vector<ToviLocation> listed;
            for (const auto& pci : ListPciFunctions(machine_)) {
                const PciAddress& a = pci->Address();
                if (a.segment <= 0xFF) {
                    listed.push_back(ToviPciLocation(a.bus, a.device, a.function, static_cast<uint8_t>(a.segment)));
                }
            }
            if (id == PciService::kDeviceCount) {
                // The field has 16 bits, so a larger count is held at 65535 and does not wrap,
                // which would turn 65536 into 0.
                block.Put<uint16_t>(16, static_cast<uint16_t>(std::min<size_t>(listed.size(), 0xFFFF)));
                return 0;
            }
            const auto wanted = block.Get<uint16_t>(20);
            // The caller's block must have room for as many entries as it asks for, even if fewer
            // functions exist. Entries past the last function are left as they were, and the reply
            // does not say how many were filled.
            const std::span<uint8_t> list = block.Span(24, size_t{wanted} * sizeof(ToviLocation));
            if (!block.Valid()) return 0;
            const size_t count = std::min<size_t>(wanted, listed.size());
            for (size_t i = 0; i < count; ++i) {
                std::copy(listed[i].begin(), listed[i].end(), list.subspan(i * sizeof(ToviLocation)).begin());
            }
            block.Put<uint32_t>(16, 0);
            return 0;
        }
        case PciService::kConfigHeader: {
            const ToviLocation location = block.Location(24);
            (void)block.Get<uint32_t>(40);
            const std::span<uint8_t> header = block.Span(44, kConfigHeader);
            if (!block.Valid()) return 0;
            auto device = FunctionAt(location);
            if (device == nullptr) {
                block.Put<uint32_t>(16, kFailed);
                return 0;
            }
            // Read as 64 dwords through ReadDword and not copied from the storage, so the caller
            // gets what configuration reads of the function return.
            for (uint32_t at = 0; at < kConfigHeader; at += 4) {
                const uint32_t value = device->ReadDword(at);
                le::Write32(header, at, value);
            }
            block.Put<uint32_t>(16, 0);
            return 0;
        }
        case PciService::kReadConfig32:
        case PciService::kWriteConfig32:
        case PciService::kWriteConfigMasked: {
            const ToviLocation location = block.Location(24);
            const auto dword = block.Get<uint32_t>(40);
            // Bits 0 to 3 of the mask select the bytes of the dword to write, so the plain write
            // uses 0x0F for all four. Higher bits sent by the caller are cut off before the write.
            const auto mask = id == PciService::kWriteConfigMasked ? block.Get<uint8_t>(44) : uint8_t{0x0F};
            const auto value =
                id == PciService::kReadConfig32 ? 0 : block.Get<uint32_t>(id == PciService::kWriteConfig32 ? 44 : 48);
            if (!block.Valid()) return 0;
            auto device = FunctionAt(location);
            // The request counts in dwords, not bytes: a space of 4096 bytes has the indexes 0 to
            // 1023, and index 4 is byte offset 16. Comparing before multiplying also keeps the
            // product from overflowing.
            if (device == nullptr || dword >= device->ConfigSize() / 4) {
                block.Put<uint32_t>(16, kFailed);
                return 0;
            }
            if (id == PciService::kReadConfig32) {
                block.Put<uint32_t>(44, device->ReadDword(dword * 4));
            } else {
                device->WriteDword(dword * 4, value, static_cast<uint8_t>(mask & 0x0F));
            }
            block.Put<uint32_t>(16, 0);
            return 0;
        }
        default:
            return -EINVAL;
    }
}

int ToviDriver::Interrupt(uint64_t function, Fields& block) {
    const auto id = static_cast<InterruptService>(function);
    if (id != InterruptService::kEnable && id != InterruptService::kDisable) return -EINVAL;
    const auto context = block.Get<uint64_t>(24);
    if (!block.Valid()) return 0;
    // The order matters: the range is tested first, so the signature is read only from memory the
    // driver knows. All 24 bytes must be inside, although just the first dword is read here.
    if (!KernelRange(context, 24) || machine::Load32(HostPointer(context)) != kKernelContextSignature) {
        block.Put<uint32_t>(16, kFailed);
        return 0;
    }
    if (id == InterruptService::kEnable) {
        // The contexts form a set, so enabling twice equals enabling once and a single disable
        // ends it. Disabling a context that was not enabled also reports success.
        interrupts_.insert(context);
    } else {
        interrupts_.erase(context);
    }
    block.Put<uint32_t>(16, 0);
    return 0;
}

int ToviDriver::DeviceRequest(uint64_t function, Fields& block) {
    const auto id = static_cast<DeviceService>(function);
    switch (id) {
        case DeviceService::kIsInUse:
        case DeviceService::kMarkInUse: {
            // The in-use services have their location at 16, directly after the head, as they
            // return no status there; their answer is the byte at 32 and the wanted state the byte
            // at 33.
            const ToviLocation location = block.Location(16);
            const auto wanted = id == DeviceService::kMarkInUse ? block.Get<uint8_t>(33) : uint8_t{0};
            if (!block.Valid()) return 0;
            const std::array<uint8_t, 8> key = MarkKey(location);
            const bool marked = inUse_.count(key) != 0;
            const bool others = inUseByOthers_.count(key) != 0;
            if (id == DeviceService::kIsInUse) {
                block.Put<uint8_t>(32, marked || others ? 1 : 0);
                return 0;
            }
            // The answer tells whether this request changed the mark, not whether the device is
            // marked. Marking a free device gives 1, marking it again gives 0, clearing it gives
            // 1, and a device in use by another gives 0 either way.
            const bool change = !others && (wanted != 0) != marked;
            if (change && wanted != 0) inUse_.insert(key);
            if (change && wanted == 0) inUse_.erase(key);
            block.Put<uint8_t>(32, change ? 1 : 0);
            return 0;
        }
        case DeviceService::kRequestResources:
        case DeviceService::kReleaseResources:
        case DeviceService::kFillResources: {
            const ToviLocation location = block.Location(24);
            // Room for six entries of 12 bytes, a 32-bit type followed by a 64-bit address, one
            // for each possible base address register. The handle comes right after it, at 40 + 72
            // = 112.
            const std::span<uint8_t> resources = block.Span(40, 72);
            const auto handle = block.Get<uint64_t>(112);
            if (!block.Valid()) return 0;
            auto pci = FunctionAt(location);
            if (pci == nullptr) {
                block.Put<uint32_t>(16, kFailed);
                return 0;
            }
            Device* device = &DeviceAt(location);
            if (id == DeviceService::kReleaseResources) {
                // A release must name the handle given out for this device and needs an open
                // claim, so releasing once too often fails and the count cannot drop below zero.
                if (device->handle != handle || device->claims == 0) {
                    block.Put<uint32_t>(16, kFailed);
                    return 0;
                }
                // The handle stays with the device after the last release, so a later request for
                // it returns the same one.
                --device->claims;
                block.Put<uint32_t>(16, 0);
                return 0;
            }
            // Several handles of one process may hold the same device: each claim is counted and the device stays
            // claimed until the last is released.
            if (id == DeviceService::kRequestResources) {
                ++device->claims;
                // Turns on the three enable bits in the command register and keeps the others.
                // kFillResources skips this along with the claim, and a release does not turn the
                // bits off again.
                pci->SetByte(4, pci->Storage()[4] | 0x07);  // I/O, memory, bus master
            }
            // A handle is given out at the first request or fill and kept from then on. The steps
            // of 0x1000 make handles distinct, which FindHandle depends on.
            if (device->handle == 0) {
                device->handle = nextHandle_;
                nextHandle_ += 0x1000;
            }
            // Unused entries stay all zero, so a type of 0 marks the end of the list.
            std::fill(resources.begin(), resources.end(), uint8_t{0});
            auto bar = [&](unsigned i) { return pci->Dword(16 + 4 * i); };
            unsigned filled = 0;
            for (unsigned i = 0; i < 6; ++i) {
                const uint32_t low = bar(i);
                // Registers that read 0 are skipped and the entries packed together, so an entry's
                // position is not its register number.
                if (low == 0) continue;
                uint32_t type = 2;
                uint64_t address = low & ~0xFULL;
                // Bit 0 set means an I/O range, where the low two bits are flags: 0xE001 becomes
                // type 1 at 0xE000. Memory ranges keep type 2 and lose their low four bits.
                if ((low & 1) != 0) {
                    type = 1;
                    address = low & ~0x3ULL;
                } else if ((low >> 1 & 3) == 2 && i < 5) {
                    // A 64-bit memory range has its upper half in the next register, which is then
                    // skipped as an entry of its own. 0xF000000C followed by 0x1 gives the address
                    // 0x1F0000000. The last register has no successor and is taken as 32 bits.
                    address |= uint64_t{bar(i + 1)} << 32;
                    ++i;
                }
                le::Write32(resources, 12 * filled, type);
                le::Write64(resources, 12 * filled + 4, address);
                ++filled;
            }
            block.Put<uint64_t>(112, device->handle);
            block.Put<uint32_t>(16, 0);
            return 0;
        }
        case DeviceService::kGetReferenceCount:
            block.Put<uint32_t>(16, references_);
            return 0;
        case DeviceService::kIncrementReferenceCount:
            ++references_;
            block.Put<uint32_t>(16, references_);
            return 0;
        case DeviceService::kDecrementReferenceCount:
            // Stops at 0 and does not wrap, which would block the removal of the module. The new
            // count is not written to the block, unlike for an increment.
            if (references_ > 0) --references_;
            return 0;
        case DeviceService::kGetVersion: {
            const std::span<uint8_t> field = block.Span(16, 32);
            if (!block.Valid()) return 0;
            // Cleared first, so that nothing of the caller's data remains behind a short version.
            // A version of 32 bytes or more is cut and fills the field without a terminating zero.
            std::fill(field.begin(), field.end(), uint8_t{0});
            std::copy_n(version_.begin(), std::min<size_t>(version_.size(), field.size()), field.begin());
            return 0;
        }
        case DeviceService::kAllocateDma: {
            const auto handle = block.Get<uint64_t>(16);
            const auto size = block.Get<uint32_t>(32);
            const auto alignment = block.Get<uint32_t>(36);
            (void)block.Get<uint64_t>(40);
            if (!block.Valid()) return 0;
            uint64_t physical = 0;
            // Counts every well-formed request, including those that fail for another reason. With
            // failDmaFrom_ at 3 the first two may succeed and the third and all later ones fail; 0
            // switches this off.
            ++dmaAllocations_;
            const bool failing = failDmaFrom_ != 0 && dmaAllocations_ >= failDmaFrom_;
            // Handle 0 is what an adapter without a device handle of its own (a virtual function) sends: its
            // memory is tied to no device.
            const bool known = handle == 0 || FindHandle(handle) != nullptr;
            const auto kernel = known && !failing ? Allocate(size, alignment, handle, physical) : std::nullopt;
            block.Put<uint64_t>(24, kernel.value_or(0));
            block.Put<uint64_t>(40, physical);
            return 0;
        }
        case DeviceService::kFreeDma: {
            const auto handle = block.Get<uint64_t>(16);
            const auto address = block.Get<uint64_t>(24);
            const auto physical = block.Get<uint64_t>(32);
            (void)block.Get<uint32_t>(40);
            if (!block.Valid()) return 0;
            for (auto& b : blocks_) {
                // Handle, kernel address and physical address must all match the allocation.
                // Otherwise nothing is released, and the request still returns 0, so a wrong
                // handle shows only in the number of live blocks.
                if (b.live && b.dma && b.device == handle && b.kernel == address && b.physical == physical) {
                    b.live = false;
                }
            }
            return 0;
        }
        case DeviceService::kReadExtendedByte:
        case DeviceService::kWriteExtendedByte: {
            const ToviLocation location = block.Location(24);
            const auto offset = block.Get<uint32_t>(40);
            // Read for both directions, so a read request must reach byte 45 too; its answer goes
            // into the same byte.
            const auto value = block.Get<uint8_t>(44);
            if (!block.Valid()) return 0;
            auto device = FunctionAt(location);
            if (device == nullptr || offset >= device->ConfigSize()) {
                block.Put<uint32_t>(16, kFailed);
                return 0;
            }
            if (id == DeviceService::kReadExtendedByte) {
                block.Put<uint8_t>(44, device->ReadByte(offset));
            } else {
                // The byte is moved to its lane in the enclosing dword and only that lane is
                // enabled. Writing 0xAB at offset 0x105 becomes a write of 0xAB00 at 0x104 with
                // mask 2, which leaves the neighbouring bytes alone.
                device->WriteDword(offset & ~3u, uint32_t{value} << (8 * (offset & 3)),
                                   static_cast<uint8_t>(1u << (offset & 3)));
            }
            block.Put<uint32_t>(16, 0);
            return 0;
        }
        case DeviceService::kGetRunDomain:
            block.Put<uint32_t>(16, 0);
            block.Put<uint32_t>(20, runDomain_);
            return 0;
        default:
            return -EINVAL;
    }
}

}  // namespace sim
