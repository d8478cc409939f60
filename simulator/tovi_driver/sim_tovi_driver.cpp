// The simulated kernel driver of the adapter library.
#include "simulator/tovi_driver/sim_tovi_driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "machine/machine.h"
#include "simulator/sim_machine_impl.h"

namespace sim {

namespace {

constexpr unsigned long kOs = 0x801;
constexpr unsigned long kPci = 0x802;
constexpr unsigned long kInterrupt = 0x803;
constexpr unsigned long kDevice = 0x804;

constexpr size_t kHead = 16;
// No request of the library comes near this; a larger size is garbage.
constexpr uint32_t kMaxParameters = 1U << 21;
constexpr uint32_t kFailed = 1;
constexpr uint64_t kMaxBlock = 16ULL << 20;
constexpr size_t kConfigSpace = 4096;
constexpr size_t kConfigHeader = 256;
constexpr uint32_t kKernelContextSignature = 0xA5BABA5A;
constexpr size_t kDebugText = 199;

constexpr char kBaseProcDevices[] =
    "Character devices:\n  1 mem\n  4 /dev/vc/0\n  5 /dev/tty\n 10 misc\n\nBlock devices:\n  8 sd\n";

std::string CodeText(unsigned long code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", code);
    return text;
}

uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

bool IsPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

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
    const uint32_t slot = uint32_t{bus} | (uint32_t{device} & 0x1F) << 8 | (uint32_t{function} & 0x7) << 13 |
                          uint32_t{segment} << 24;
    ToviLocation location{};
    std::memcpy(location.data(), &slot, sizeof slot);
    return location;
}

// The request block as the driver took it; a field outside it marks the
// request as malformed.
class ToviDriver::Fields {
public:
    explicit Fields(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    template <typename T>
    T Get(size_t offset) {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        if (Fits(offset, sizeof(T))) std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }
    template <typename T>
    void Put(size_t offset, T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (Fits(offset, sizeof(T))) std::memcpy(bytes_.data() + offset, &value, sizeof(T));
    }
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
    explicit ToviDriverFile(std::shared_ptr<ToviDriver> driver) : driver_(std::move(driver)) {
        ++driver_->openDescriptors_;
    }
    ~ToviDriverFile() override { --driver_->openDescriptors_; }
    int Ioctl(unsigned long request, void* argument) override { return driver_->Request(request, argument); }

private:
    std::shared_ptr<ToviDriver> driver_;
};

// The node /dev/tovi, made with one major number.
class ToviDriverNode : public Node {
public:
    ToviDriverNode(std::shared_ptr<ToviDriver> driver, uint32_t major) : driver_(std::move(driver)), major_(major) {}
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
    driver->self_ = driver;
    driver->modulePath_ = "/lib/modules/" + machine.State().release + "/kernel/drivers/net/zjlinux.ko";
    driver->moduleInstalled_ = options.moduleInstalled;
    driver->nodeOnLoad_ = options.nodeOnLoad;
    driver->major_ = options.major;
    driver->version_ = std::move(options.version);
    driver->runDomain_ = options.runDomain;
    if (options.moduleInstalled) machine.AddFile(driver->modulePath_, "\x7f" "ELF", false);

    // The programs hold the driver weakly: the machine owns them, and the
    // driver lives as long as someone holds it or its node is open.
    std::weak_ptr<ToviDriver> weak = driver;
    machine.SetProgram(kLoader, [weak](std::span<const std::string> arguments) -> std::optional<ProgramResult> {
        auto self = weak.lock();
        if (!self || self->failLoad_ || self->loaded_ || !self->moduleInstalled_ || arguments.size() != 1 ||
            arguments[0] != self->modulePath_ || self->machine_.FindNode(self->modulePath_) == nullptr) {
            return ProgramResult{.exitStatus = 1};
        }
        self->Load();
        return ProgramResult{};
    });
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

    driver->UpdateProcDevices();
    if (options.loaded) {
        driver->Load();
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
    if (nodeOnLoad_ && !nodeMajor_) {
        machine_.AddNode(kNode, std::make_shared<ToviDriverNode>(self_.lock(), major_));
        nodeMajor_ = major_;
    }
}

void ToviDriver::Unload() {
    loaded_ = false;
    UpdateProcDevices();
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
    std::snprintf(line, sizeof line, "%3u tovi\n", major_);
    std::string& content = file->Content();
    for (size_t at = content.find(line); at != std::string::npos; at = content.find(line, at)) {
        if (at == 0 || content[at - 1] == '\n') {
            content.erase(at, std::strlen(line));
        } else {
            ++at;
        }
    }
    if (!loaded_) return;
    const size_t block = content.find("\n\nBlock devices:");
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
        mode = static_cast<uint32_t>(std::strtoul(arguments[1].c_str(), nullptr, 8));
        arguments = arguments.subspan(2);
    }
    if (arguments.size() != 4 || arguments[0] != kNode || arguments[1] != "c") return 1;
    const auto major = Decimal(arguments[2]);
    const auto minor = Decimal(arguments[3]);
    if (!major || !minor || *minor != 0 || nodeMajor_ || machine_.FindNode(kNode) != nullptr) return 1;
    machine_.AddNode(kNode, std::make_shared<ToviDriverNode>(self_.lock(), static_cast<uint32_t>(*major)));
    nodeMajor_ = static_cast<uint32_t>(*major);
    nodeMode_ = mode;
    return 0;
}

void ToviDriver::FailRequest(unsigned long code, uint64_t function, int error) {
    if (error == 0) {
        failures_.erase({code, function});
    } else {
        failures_[{code, function}] = error;
    }
}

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
    config.resize(kConfigSpace, 0);
    auto function = std::make_shared<PciFunction>(AddressOf(location), 0, 0, kConfigSpace);
    std::copy(config.begin(), config.end(), function->Storage().begin());
    InstallPciFunction(machine_, std::move(function));
}

std::vector<uint8_t>* ToviDriver::PciConfig(const ToviLocation& location) {
    auto function = FunctionAt(location);
    return function == nullptr ? nullptr : &function->Storage();
}

bool ToviDriver::Claimed(const ToviLocation& location) const {
    auto found = devices_.find(AddressOf(location));
    return found != devices_.end() && found->second.claimed && FunctionAt(location) != nullptr;
}

bool ToviDriver::MarkedInUse(const ToviLocation& location) const {
    std::array<uint8_t, 8> key{};
    std::copy_n(location.begin(), key.size(), key.begin());
    return inUse_.count(key) != 0;
}

size_t ToviDriver::LiveBlocks() const {
    return static_cast<size_t>(std::count_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.live; }));
}

bool ToviDriver::RaiseInterrupt(uint64_t context) {
    if (!InterruptsEnabled(context) || !KernelRange(context, 24)) return false;
    machine::Store8(reinterpret_cast<void*>(static_cast<uintptr_t>(context + 4)), 1);
    return true;
}

std::shared_ptr<PciFunction> ToviDriver::FunctionAt(const ToviLocation& location) const {
    return FindPciFunction(machine_, AddressOf(location));
}

ToviDriver::Device& ToviDriver::DeviceAt(const ToviLocation& location) { return devices_[AddressOf(location)]; }

ToviDriver::Device* ToviDriver::FindHandle(uint64_t handle) {
    if (handle == 0) return nullptr;
    for (auto& [address, device] : devices_) {
        if (device.handle == handle) return &device;
    }
    return nullptr;
}

bool ToviDriver::KernelRange(uint64_t address, uint64_t length) const {
    if (address == 0) return false;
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
std::optional<uint64_t> ToviDriver::Allocate(uint64_t size, uint64_t alignment, uint64_t device,
                                             uint64_t& physical) {
    physical = 0;
    if (alignment == 0) alignment = 1;
    if (failAllocations_ || size == 0 || size > kMaxBlock || !IsPowerOfTwo(alignment) || alignment > kMaxBlock) {
        return std::nullopt;
    }
    const uint64_t pageAlignment = std::max<uint64_t>(alignment, 4096);
    std::vector<uint8_t> bytes(size + alignment, 0);
    const auto host = reinterpret_cast<uintptr_t>(bytes.data());
    const uint64_t skip = (alignment - host % alignment) % alignment;
    const uint64_t base = AlignUp(nextPhysical_, pageAlignment) + (pageAlignment - skip) % pageAlignment;
    machine_.AddMemory(base, std::move(bytes));
    const std::span<uint8_t> memory = machine_.Memory(base + skip, size);
    if (memory.empty()) return std::nullopt;
    physical = base + skip;
    nextPhysical_ = AlignUp(base + skip + size, 16);
    const auto kernel = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(memory.data()));
    blocks_.push_back({.kernel = kernel, .physical = physical, .size = size, .device = device});
    return kernel;
}

int ToviDriver::Request(unsigned long code, void* argument) {
    if (argument == nullptr) return -EFAULT;
    uint8_t head[kHead];
    std::memcpy(head, argument, kHead);
    uint64_t function = 0;
    uint32_t parameters = 0;
    std::memcpy(&function, head, sizeof function);
    std::memcpy(&parameters, head + 8, sizeof parameters);
    if (parameters > kMaxParameters) return -EINVAL;

    std::vector<uint8_t> bytes(kHead + parameters);
    std::memcpy(bytes.data(), argument, bytes.size());
    machine_.GetRecord().Add({.kind = "tovi_request",
                              .subject = CodeText(code) + "/" + std::to_string(function),
                              .data = bytes,
                              .value = static_cast<int64_t>(code),
                              .timeNs = machine_.Clock().MonotonicNs()});

    if (auto failure = failures_.find({code, function}); failure != failures_.end()) return -failure->second;
    Fields block(std::move(bytes));
    int result = 0;
    if (auto status = statuses_.find({code, function}); status != statuses_.end()) {
        block.Put<uint32_t>(16, status->second);
    } else if (code == kOs) {
        result = Os(function, block);
    } else if (code == kPci) {
        result = Pci(function, block);
    } else if (code == kInterrupt) {
        result = Interrupt(function, block);
    } else if (code == kDevice) {
        result = DeviceRequest(function, block);
    } else {
        result = -EINVAL;
    }
    if (result < 0) return result;
    if (!block.Valid()) return -EINVAL;
    std::memcpy(argument, block.Bytes().data(), block.Bytes().size());
    return 0;
}

namespace {

void* HostPointer(uint64_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

uint64_t LoadWidth(uint64_t address, unsigned width) {
    void* at = HostPointer(address);
    switch (width) {
    case 1: return machine::Load8(at);
    case 2: return machine::Load16(at);
    default: return machine::Load32(at);
    }
}

void StoreWidth(uint64_t address, unsigned width, uint64_t value) {
    void* at = HostPointer(address);
    switch (width) {
    case 1: machine::Store8(at, static_cast<uint8_t>(value)); break;
    case 2: machine::Store16(at, static_cast<uint16_t>(value)); break;
    default: machine::Store32(at, static_cast<uint32_t>(value)); break;
    }
}

}  // namespace

int ToviDriver::Os(uint64_t function, Fields& block) {
    switch (function) {
    case 1:
    case 2:
    case 3: {
        const auto port = block.Get<uint16_t>(24);
        if (function == 1) block.Put<uint8_t>(16, machine::PortIn8(port));
        if (function == 2) block.Put<uint16_t>(16, machine::PortIn16(port));
        if (function == 3) block.Put<uint32_t>(16, machine::PortIn32(port));
        return 0;
    }
    case 7:
    case 8:
    case 9: {
        const auto port = block.Get<uint16_t>(18);
        if (function == 7) machine::PortOut8(port, block.Get<uint8_t>(24));
        if (function == 8) machine::PortOut16(port, block.Get<uint16_t>(24));
        if (function == 9) machine::PortOut32(port, block.Get<uint32_t>(24));
        block.Put<uint8_t>(16, 0);
        return 0;
    }
    case 13:
    case 14:
    case 15: {
        const unsigned width = function == 13 ? 1 : function == 14 ? 2 : 4;
        const auto address = block.Get<uint64_t>(24);
        if (!block.Valid()) return 0;
        if (!KernelRange(address, width)) return -EFAULT;
        const uint64_t value = LoadWidth(address, width);
        if (width == 1) block.Put<uint8_t>(16, static_cast<uint8_t>(value));
        if (width == 2) block.Put<uint16_t>(16, static_cast<uint16_t>(value));
        if (width == 4) block.Put<uint32_t>(16, static_cast<uint32_t>(value));
        return 0;
    }
    case 19:
    case 20:
    case 21: {
        const unsigned width = function == 19 ? 1 : function == 20 ? 2 : 4;
        const auto address = block.Get<uint64_t>(24);
        const uint64_t value = width == 1   ? block.Get<uint8_t>(32)
                               : width == 2 ? block.Get<uint16_t>(32)
                                            : block.Get<uint32_t>(32);
        if (!block.Valid()) return 0;
        if (!KernelRange(address, width)) return -EFAULT;
        StoreWidth(address, width, value);
        block.Put<uint8_t>(16, 0);
        return 0;
    }
    case 25:
    case 57: {
        const auto physical = block.Get<uint64_t>(32);
        const auto length = block.Get<uint32_t>(40);
        if (function == 57) (void)block.Get<uint64_t>(48);
        if (!block.Valid()) return 0;
        void* mapped = length == 0 ? nullptr : machine::MapPhysical(physical, length, true);
        if (mapped == nullptr) {
            block.Put<uint32_t>(16, kFailed);
            return 0;
        }
        const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mapped));
        mappings_.push_back({.address = address, .physical = physical, .length = length});
        block.Put<uint64_t>(24, address);
        block.Put<uint32_t>(16, 0);
        return 0;
    }
    case 26:
    case 58: {
        const auto address = block.Get<uint64_t>(24);
        (void)block.Get<uint32_t>(40);
        if (function == 58) (void)block.Get<uint64_t>(48);
        if (!block.Valid()) return 0;
        auto found = std::find_if(mappings_.begin(), mappings_.end(),
                                  [&](const Mapping& m) { return m.address == address; });
        if (found == mappings_.end()) {
            block.Put<uint32_t>(16, kFailed);
            return 0;
        }
        mappings_.erase(found);
        // The machine keeps one mapping per address.
        if (std::none_of(mappings_.begin(), mappings_.end(), [&](const Mapping& m) { return m.address == address; })) {
            machine::UnmapPhysical(HostPointer(address), 0);
        }
        block.Put<uint32_t>(16, 0);
        return 0;
    }
    case 27:
        block.Put<uint64_t>(16, machine_.Clock().MonotonicNs());
        return 0;
    case 36:
        machine_.Clock().Advance(uint64_t{block.Get<uint32_t>(16)} * 1000ULL);
        return 0;
    case 37:
    case 59: {
        const auto address = block.Get<uint64_t>(24);
        if (function == 59) (void)block.Get<uint64_t>(32);
        block.Put<uint64_t>(16, PhysicalOf(address).value_or(0));
        return 0;
    }
    case 38:
    case 55: {
        const auto size = block.Get<uint32_t>(24);
        const auto alignment = block.Get<uint32_t>(28);
        if (function == 55) (void)block.Get<uint64_t>(40);
        (void)block.Get<uint64_t>(32);
        if (!block.Valid()) return 0;
        uint64_t physical = 0;
        const auto kernel = Allocate(size, alignment, 0, physical);
        block.Put<uint64_t>(16, kernel.value_or(0));
        block.Put<uint64_t>(32, physical);
        return 0;
    }
    case 39:
    case 56: {
        const auto address = block.Get<uint64_t>(16);
        if (function == 56) (void)block.Get<uint64_t>(24);
        if (!block.Valid()) return 0;
        for (auto& b : blocks_) {
            if (b.live && b.device == 0 && b.kernel == address) b.live = false;
        }
        return 0;
    }
    case 40:
    case 41:
    case 42: {
        const auto address = block.Get<uint64_t>(24);
        const auto first = function == 42 ? block.Get<uint32_t>(32) : 0;
        const auto second = function == 42 ? block.Get<uint32_t>(36) : 0;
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
        if (function == 40) now = old + 1;
        if (function == 41) now = old - 1;
        if (function == 42 && old == first) now = second;
        if (kernel) {
            machine::Store32(HostPointer(address), now);
        } else {
            std::memcpy(HostPointer(address), &now, sizeof now);
        }
        block.Put<uint32_t>(16, function == 42 ? old : now);
        return 0;
    }
    case 47: {
        const std::span<uint8_t> text = block.Span(20, kDebugText);
        if (!block.Valid()) return 0;
        const auto end = std::find(text.begin(), text.end(), uint8_t{0});
        kernelLog_.emplace_back(text.begin(), end);
        machine_.GetRecord().Add(
            {.kind = "tovi_kernel_log", .subject = kernelLog_.back(), .timeNs = machine_.Clock().MonotonicNs()});
        block.Put<uint32_t>(16, 0);
        return 0;
    }
    case 48: {
        const auto value = block.Get<uint32_t>(16);
        const auto destination = block.Get<uint64_t>(24);
        const auto length = block.Get<uint64_t>(32);
        if (!block.Valid()) return 0;
        if (length == 0) return 0;
        if (!KernelRange(destination, length)) return -EFAULT;
        for (uint64_t i = 0; i < length; ++i) machine::Store8(HostPointer(destination + i), static_cast<uint8_t>(value));
        return 0;
    }
    case 49:
    case 50:
    case 51: {
        const auto source = block.Get<uint64_t>(16);
        const auto destination = block.Get<uint64_t>(24);
        const auto length = block.Get<uint64_t>(32);
        if (!block.Valid()) return 0;
        if (length == 0) return 0;
        const bool sourceOk = function == 51 ? source != 0 : KernelRange(source, length);
        const bool destinationOk = function == 49 ? destination != 0 : KernelRange(destination, length);
        if (!sourceOk || !destinationOk) return -EFAULT;
        if (function == 49) {
            machine::CopyFromMapped(HostPointer(destination), HostPointer(source), length);
        } else if (function == 51) {
            machine::CopyToMapped(HostPointer(destination), HostPointer(source), length);
        } else {
            std::vector<uint8_t> bytes(length);
            machine::CopyFromMapped(bytes.data(), HostPointer(source), length);
            machine::CopyToMapped(HostPointer(destination), bytes.data(), length);
        }
        return 0;
    }
    case 54:
        debugOutput_ = block.Get<uint8_t>(16) != 0;
        return 0;
    default:
        return -EINVAL;
    }
}

int ToviDriver::Pci(uint64_t function, Fields& block) {
    switch (function) {
    case 1:
    case 2: {
        // A location names segments up to 255 only.
        std::vector<ToviLocation> listed;
        for (const auto& pci : ListPciFunctions(machine_)) {
            const PciAddress& a = pci->Address();
            if (a.segment <= 0xFF) {
                listed.push_back(ToviPciLocation(a.bus, a.device, a.function, static_cast<uint8_t>(a.segment)));
            }
        }
        if (function == 1) {
            block.Put<uint16_t>(16, static_cast<uint16_t>(std::min<size_t>(listed.size(), 0xFFFF)));
            return 0;
        }
        const auto wanted = block.Get<uint16_t>(20);
        const std::span<uint8_t> list = block.Span(24, size_t{wanted} * sizeof(ToviLocation));
        if (!block.Valid()) return 0;
        const size_t count = std::min<size_t>(wanted, listed.size());
        for (size_t i = 0; i < count; ++i) {
            std::copy(listed[i].begin(), listed[i].end(), list.begin() + static_cast<ptrdiff_t>(i * sizeof(ToviLocation)));
        }
        block.Put<uint32_t>(16, 0);
        return 0;
    }
    case 3: {
        const ToviLocation location = block.Location(24);
        (void)block.Get<uint32_t>(40);
        const std::span<uint8_t> header = block.Span(44, kConfigHeader);
        if (!block.Valid()) return 0;
        auto device = FunctionAt(location);
        if (device == nullptr) {
            block.Put<uint32_t>(16, kFailed);
            return 0;
        }
        for (uint32_t at = 0; at < kConfigHeader; at += 4) {
            const uint32_t value = device->ReadDword(at);
            std::memcpy(header.data() + at, &value, sizeof value);
        }
        block.Put<uint32_t>(16, 0);
        return 0;
    }
    case 4:
    case 5:
    case 6: {
        const ToviLocation location = block.Location(24);
        const auto dword = block.Get<uint32_t>(40);
        const auto mask = function == 6 ? block.Get<uint8_t>(44) : uint8_t{0x0F};
        const auto value = function == 4 ? 0 : block.Get<uint32_t>(function == 5 ? 44 : 48);
        if (!block.Valid()) return 0;
        auto device = FunctionAt(location);
        if (device == nullptr || dword >= device->ConfigSize() / 4) {
            block.Put<uint32_t>(16, kFailed);
            return 0;
        }
        if (function == 4) {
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
    if (function != 1 && function != 3) return -EINVAL;
    const auto context = block.Get<uint64_t>(24);
    if (!block.Valid()) return 0;
    if (!KernelRange(context, 24) || machine::Load32(HostPointer(context)) != kKernelContextSignature) {
        block.Put<uint32_t>(16, kFailed);
        return 0;
    }
    if (function == 1) {
        interrupts_.insert(context);
    } else {
        interrupts_.erase(context);
    }
    block.Put<uint32_t>(16, 0);
    return 0;
}

int ToviDriver::DeviceRequest(uint64_t function, Fields& block) {
    switch (function) {
    case 1:
    case 2: {
        const ToviLocation location = block.Location(16);
        const auto wanted = function == 2 ? block.Get<uint8_t>(33) : uint8_t{0};
        if (!block.Valid()) return 0;
        std::array<uint8_t, 8> key{};
        std::copy_n(location.begin(), key.size(), key.begin());
        const bool marked = inUse_.count(key) != 0;
        if (function == 1) {
            block.Put<uint8_t>(32, marked ? 1 : 0);
            return 0;
        }
        const bool change = (wanted != 0) != marked;
        if (change && wanted != 0) inUse_.insert(key);
        if (change && wanted == 0) inUse_.erase(key);
        block.Put<uint8_t>(32, change ? 1 : 0);
        return 0;
    }
    case 3:
    case 4:
    case 8: {
        const ToviLocation location = block.Location(24);
        const std::span<uint8_t> resources = block.Span(40, 72);
        const auto handle = block.Get<uint64_t>(112);
        if (!block.Valid()) return 0;
        auto pci = FunctionAt(location);
        if (pci == nullptr) {
            block.Put<uint32_t>(16, kFailed);
            return 0;
        }
        Device* device = &DeviceAt(location);
        if (function == 4) {
            if (device->handle != handle || !device->claimed) {
                block.Put<uint32_t>(16, kFailed);
                return 0;
            }
            device->claimed = false;
            block.Put<uint32_t>(16, 0);
            return 0;
        }
        if (function == 3 && device->claimed) {
            block.Put<uint32_t>(16, kFailed);
            return 0;
        }
        if (function == 3) {
            device->claimed = true;
            pci->SetByte(4, pci->Storage()[4] | 0x07);  // I/O, memory, bus master
        }
        if (device->handle == 0) {
            device->handle = nextHandle_;
            nextHandle_ += 0x1000;
        }
        std::fill(resources.begin(), resources.end(), uint8_t{0});
        auto bar = [&](unsigned i) { return pci->Dword(16 + 4 * i); };
        unsigned filled = 0;
        for (unsigned i = 0; i < 6; ++i) {
            const uint32_t low = bar(i);
            if (low == 0) continue;
            uint32_t type = 2;
            uint64_t address = low & ~0xFULL;
            if ((low & 1) != 0) {
                type = 1;
                address = low & ~0x3ULL;
            } else if ((low >> 1 & 3) == 2 && i < 5) {
                address |= uint64_t{bar(i + 1)} << 32;
                ++i;
            }
            std::memcpy(resources.data() + 12 * filled, &type, sizeof type);
            std::memcpy(resources.data() + 12 * filled + 4, &address, sizeof address);
            ++filled;
        }
        block.Put<uint64_t>(112, device->handle);
        block.Put<uint32_t>(16, 0);
        return 0;
    }
    case 5:
        block.Put<uint32_t>(16, references_);
        return 0;
    case 6:
        ++references_;
        block.Put<uint32_t>(16, references_);
        return 0;
    case 7:
        if (references_ > 0) --references_;
        return 0;
    case 9: {
        const std::span<uint8_t> field = block.Span(16, 32);
        if (!block.Valid()) return 0;
        std::fill(field.begin(), field.end(), uint8_t{0});
        std::copy_n(version_.begin(), std::min<size_t>(version_.size(), field.size()), field.begin());
        return 0;
    }
    case 10: {
        const auto handle = block.Get<uint64_t>(16);
        const auto size = block.Get<uint32_t>(32);
        const auto alignment = block.Get<uint32_t>(36);
        (void)block.Get<uint64_t>(40);
        if (!block.Valid()) return 0;
        uint64_t physical = 0;
        const auto kernel = FindHandle(handle) != nullptr ? Allocate(size, alignment, handle, physical) : std::nullopt;
        block.Put<uint64_t>(24, kernel.value_or(0));
        block.Put<uint64_t>(40, physical);
        return 0;
    }
    case 11: {
        const auto handle = block.Get<uint64_t>(16);
        const auto address = block.Get<uint64_t>(24);
        const auto physical = block.Get<uint64_t>(32);
        (void)block.Get<uint32_t>(40);
        if (!block.Valid()) return 0;
        for (auto& b : blocks_) {
            if (b.live && b.device == handle && b.device != 0 && b.kernel == address && b.physical == physical) {
                b.live = false;
            }
        }
        return 0;
    }
    case 12:
    case 13: {
        const ToviLocation location = block.Location(24);
        const auto offset = block.Get<uint32_t>(40);
        const auto value = block.Get<uint8_t>(44);
        if (!block.Valid()) return 0;
        auto device = FunctionAt(location);
        if (device == nullptr || offset >= device->ConfigSize()) {
            block.Put<uint32_t>(16, kFailed);
            return 0;
        }
        if (function == 12) {
            block.Put<uint8_t>(44, device->ReadByte(offset));
        } else {
            device->WriteDword(offset & ~3u, uint32_t{value} << (8 * (offset & 3)),
                               static_cast<uint8_t>(1u << (offset & 3)));
        }
        block.Put<uint32_t>(16, 0);
        return 0;
    }
    case 14:
        block.Put<uint32_t>(16, 0);
        block.Put<uint32_t>(20, runDomain_);
        return 0;
    default:
        return -EINVAL;
    }
}

}  // namespace sim
