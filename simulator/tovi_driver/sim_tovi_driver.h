// The simulated kernel driver of the adapter library: its module file, its
// loader and remover (recorded programs), its /proc/devices line, its device
// node /dev/tovi and every request block it takes through ioctl, answered
// over the simulated machine through its seam (ports, physical memory and
// register blocks, those behind PCI BARs included, the virtual clock, whose
// every time-stamp read costs its step).
//
// Each request is recorded before it is answered:
//
//   "tovi_request"  subject: "<code>/<function>" ("0x801/25"); value: the
//                   request code; data: the block as sent (head and
//                   ParameterSize bytes)
//   "tovi_kernel_log"  subject: the text of a debug-print request
//
// Behaviour where the library leaves the driver open:
// - the block is taken whole (head plus ParameterSize bytes) and written back
//   whole; a field beyond ParameterSize, an unknown request code or function
//   fails the ioctl with EINVAL and leaves the block as it was;
// - failing requests answer a status of 1 where the block has a status;
// - register reads and writes, copies and fills name kernel addresses that
//   the driver handed out (mappings, non-paged and DMA blocks); any other
//   kernel address fails the ioctl with EFAULT; process ("user") addresses
//   are taken as given, a null one fails with EFAULT;
// - kernel blocks live in the machine's physical memory at simulated
//   physical addresses from 0x200000000 up, aligned (physically and in the
//   process) as asked; a freed block's memory stays, its address is not
//   handed out again;
// - atomic increment and decrement answer the new value; test-and-set is a
//   compare-and-swap (the word becomes the second operand when it equals the
//   first) that answers the old value;
// - the reference count answers the new count to an increment and does not
//   go below 0;
// - a claim (0x804 function 3) of a claimed device answers the same
//   resources and handle and counts one more; a release (function 4) with
//   the device's handle counts one less; the device is unclaimed at 0;
// - DMA requests (0x804 functions 10 and 11) with device handle 0 serve
//   memory tied to no device (what an adapter without a kernel device, a
//   virtual function, sends); an unknown non-zero handle answers null; DMA
//   blocks are freed by the DMA free alone, non-paged ones by theirs alone;
// - the remover refuses (exit 1) while a descriptor is open or a reference
//   is held; the loader refuses (exit 1) a file that is not the installed
//   module or a module that is already loaded;
// - the node opens (ENXIO otherwise) while the module is loaded and the node
//   was made with the major number the module registered.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "simulator/pci/sim_pci.h"
#include "simulator/sim_machine.h"

namespace sim {

// A device location as the library's blocks carry it: 16 bytes.
using ToviLocation = std::array<uint8_t, 16>;

// A PCI-slot location: bus, device, function and segment in its first dword.
ToviLocation ToviPciLocation(uint8_t bus, uint8_t device, uint8_t function, uint8_t segment = 0);

class ToviDriverFile;
class ToviDriverNode;

class ToviDriver {
public:
    static constexpr char kNode[] = "/dev/tovi";
    static constexpr char kProcDevices[] = "/proc/devices";
    static constexpr char kModuleName[] = "zjlinux";
    static constexpr char kLoader[] = "/sbin/insmod";
    static constexpr char kRemover[] = "/sbin/rmmod";
    static constexpr char kMknod[] = "/bin/mknod";
    static constexpr char kRemove[] = "/bin/rm";
    static constexpr uint64_t kFirstBlockAddress = 0x200000000ULL;

    struct Options {
        // The module file is in place under /lib/modules/<release>.
        bool moduleInstalled = true;
        // The module is already loaded (and its node made) at start.
        bool loaded = false;
        // Loading also makes the node, as a device manager would.
        bool nodeOnLoad = false;
        uint32_t major = 245;
        std::string version = "1.1.4.2";
        uint32_t runDomain = 0;
    };

    // Installs the driver's pieces into `machine`: the module file (for the
    // kernel release the machine reports now), the loader, remover and node
    // programs, and, when loaded, the /proc/devices line and the node.
    static std::shared_ptr<ToviDriver> Install(Machine& machine, Options options);
    static std::shared_ptr<ToviDriver> Install(Machine& machine) { return Install(machine, Options{}); }

    // ---- module, node, references ----------------------------------------
    const std::string& ModulePath() const { return modulePath_; }
    bool Loaded() const { return loaded_; }
    // The major number the node was made with, if it exists.
    std::optional<uint32_t> NodeMajor() const { return nodeMajor_; }
    // The mode the node was made with (mknod -m), 0 when not given.
    uint32_t NodeMode() const { return nodeMode_; }
    uint32_t References() const { return references_; }
    // References held by other processes.
    void AddReferences(uint32_t count) { references_ += count; }
    unsigned OpenDescriptors() const { return openDescriptors_; }

    void SetVersion(std::string version) { version_ = std::move(version); }
    void SetRunDomain(uint32_t domain) { runDomain_ = domain; }

    // ---- faults ----------------------------------------------------------
    // Every open of the node fails with this errno while it is not 0.
    void FailOpen(int error) { openError_ = error; }
    // Requests of `code` and `function` fail the ioctl with `error` (0
    // clears) and leave the block untouched.
    void FailRequest(unsigned long code, uint64_t function, int error);
    // Requests of `code` and `function` answer `status` in their status
    // field and do nothing else (nullopt clears).
    void AnswerStatus(unsigned long code, uint64_t function, std::optional<uint32_t> status);
    // The loader exits with 1 without loading.
    void FailLoad(bool fail) { failLoad_ = fail; }
    // Non-paged and DMA allocations answer null.
    void FailAllocations(bool fail) { failAllocations_ = fail; }
    // DMA allocations from the n-th one on (counting from 1, those made
    // before included) answer null; 0 never.
    void FailDmaAllocationsFrom(uint64_t n) { failDmaFrom_ = n; }
    // Another process holds the mark of `location`: the is-in-use request
    // answers in use, and this process's marks and unmarks change nothing.
    void MarkInUseByOther(const ToviLocation& location);

    // ---- what the driver sees --------------------------------------------
    // The driver sees the machine's PCI functions (sim_pci.h): it lists
    // every installed function whose segment fits a location's byte, and its
    // configuration requests read and write those functions (read and write
    // behaviours apply; the sysfs file's faults do not).
    //
    // Installs a function at the location with this configuration space
    // (4096 bytes, shorter images padded with zeros), replacing one there.
    void AddPciDevice(const ToviLocation& location, std::vector<uint8_t> config);
    // The stored configuration space of the function at the location, or null.
    std::vector<uint8_t>* PciConfig(const ToviLocation& location);
    // Whether at least one claim of the device is not released.
    bool Claimed(const ToviLocation& location) const;
    bool MarkedInUse(const ToviLocation& location) const;

    // Kernel blocks handed out and not freed.
    size_t LiveBlocks() const;
    // The texts of debug-print requests, in order.
    const std::vector<std::string>& KernelLog() const { return kernelLog_; }
    bool DebugOutputEnabled() const { return debugOutput_; }
    // Whether interrupt handling is on for the kernel-mode context at this
    // address; RaiseInterrupt sets the context's interrupt-occurred byte.
    bool InterruptsEnabled(uint64_t context) const { return interrupts_.count(context) != 0; }
    bool RaiseInterrupt(uint64_t context);

    // Answers one request block (the node's ioctl): 0 or a negative errno.
    int Request(unsigned long code, void* block);

private:
    friend class ToviDriverFile;
    friend class ToviDriverNode;

    struct Block {
        uint64_t kernel = 0;  // address in the process
        uint64_t physical = 0;
        uint64_t size = 0;
        uint64_t device = 0;  // DMA: the device handle, 0 for one tied to no device
        bool dma = false;
        bool live = true;
    };
    struct Mapping {
        uint64_t address = 0;
        uint64_t physical = 0;
        uint64_t length = 0;
    };
    // What the driver keeps of a device besides its function.
    struct Device {
        uint32_t claims = 0;
        uint64_t handle = 0;
    };
    class Fields;

    struct Key {
        explicit Key() = default;
    };

public:
    ToviDriver(Key, Machine& machine) : machine_(machine) {}

private:
    void Load();
    void Unload();
    void UpdateProcDevices();
    int MakeNode(std::span<const std::string> arguments);

    int Os(uint64_t function, Fields& block);
    int Pci(uint64_t function, Fields& block);
    int Interrupt(uint64_t function, Fields& block);
    int DeviceRequest(uint64_t function, Fields& block);

    std::optional<uint64_t> Allocate(uint64_t size, uint64_t alignment, std::optional<uint64_t> dmaDevice,
                                     uint64_t& physical);
    // Whether [address, address + length) lies in one kernel range.
    bool KernelRange(uint64_t address, uint64_t length) const;
    std::optional<uint64_t> PhysicalOf(uint64_t address) const;
    std::shared_ptr<PciFunction> FunctionAt(const ToviLocation& location) const;
    Device& DeviceAt(const ToviLocation& location);
    Device* FindHandle(uint64_t handle);

    Machine& machine_;
    std::weak_ptr<ToviDriver> self_;
    std::string modulePath_;
    bool moduleInstalled_ = false;
    bool loaded_ = false;
    bool nodeOnLoad_ = false;
    uint32_t major_ = 245;
    std::optional<uint32_t> nodeMajor_;
    uint32_t nodeMode_ = 0;
    uint32_t references_ = 0;
    unsigned openDescriptors_ = 0;
    std::string version_;
    uint32_t runDomain_ = 0;

    int openError_ = 0;
    std::map<std::pair<unsigned long, uint64_t>, int> failures_;
    std::map<std::pair<unsigned long, uint64_t>, uint32_t> statuses_;
    bool failLoad_ = false;
    bool failAllocations_ = false;
    uint64_t failDmaFrom_ = 0;
    uint64_t dmaAllocations_ = 0;

    std::vector<Block> blocks_;
    std::vector<Mapping> mappings_;
    uint64_t nextPhysical_ = kFirstBlockAddress;
    std::map<PciAddress, Device> devices_;
    uint64_t nextHandle_ = 0xFFFF888000001000ULL;
    std::set<std::array<uint8_t, 8>> inUse_;
    std::set<std::array<uint8_t, 8>> inUseByOthers_;
    std::set<uint64_t> interrupts_;
    std::vector<std::string> kernelLog_;
    bool debugOutput_ = false;
};

}  // namespace sim
