/*
 * Opens and closes one adapter on Linux, working through ioctls on network interfaces, requests to
 * a kernel driver, or sysfs when no such driver is used. _ToviInitializeAdapterOs attaches a
 * TOVI_DEVICE_CONTEXT to the adapter's OsDeviceDetails, and the later calls read their kernel
 * handles and flags from it. _ToviPostInitializeAdapterOs then fills the block shared with the
 * driver, interrupts and DMA memory work through the same record, and _ToviReleaseAdapterOs undoes
 * the steps and frees it. A device and its network interface are tied together by bus address: a
 * scan asks the interfaces one by one for theirs and compares.
 */
#include "tovi/src/linux/library/linuxdevice_i.h"

#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/little_endian.h"
#include "machine/machine.h"
#include "machine/seam_io.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/os_i.h"
#include "tovi/src/pci_i.h"
#include "tovi/src/tovicodes.h"
#include "tovi/src/tovioctllib.h"

// Names are measured against this constant and copied into ifr_name, which the system sizes with
// IFNAMSIZ, so a difference between the two would break the length checks below.
static_assert(TOVI_INTERFACE_NAME_SIZE == IFNAMSIZ);

namespace {

constexpr size_t kMaxNameLength = TOVI_INTERFACE_NAME_SIZE - 1;
// Bits 16 to 23 of the first dword are left out of the comparison, so two locations that differ
// only there count as the same device.
constexpr UINT32 kLocationMatchMask = 0xFF00FFFF;  // segment, bus, device, function
// Counted in dwords: 15 * 4 is byte 0x3C of PCI configuration space, whose lowest byte is the
// Interrupt Line register.
constexpr UINT32 kInterruptLineDword = 15;
constexpr const char* kMemoryDevice = "/dev/mem";

// A null adapter and an adapter without a record both give null, so callers need a single test for
// the two.
TOVI_DEVICE_CONTEXT* ContextOf(const TOVI_ADAPTER_STRUCTURE* Adapter) {
    return Adapter == nullptr ? nullptr : static_cast<TOVI_DEVICE_CONTEXT*>(Adapter->OsDeviceDetails);
}

bool TakesFromDriver(UINT32 InitFlags) {
    return (InitFlags & (TOVI_INIT_FLAG_FULL | TOVI_INIT_FLAG_TAKE_FROM_DRIVER)) != 0;
}

// Reads through Adapter without a test, so callers must have ruled out null first.
bool IsVirtualFunction(const TOVI_ADAPTER_STRUCTURE* Adapter) {
    return Adapter->DeviceLocation.Vf.IsVirtualDevice != 0;
}

// Copies the bytes instead of casting the pointer, which keeps clear of aliasing and alignment
// trouble. Both sides of a comparison must go through here to be laid out alike.
UINT32 FirstDword(const _TOVI_DEVICE_LOCATION& Location) {
    UINT32 value = 0;
    std::memcpy(&value, &Location, sizeof value);
    return value;
}

// A name that does not fit a request is refused rather than cut, so that no
// request ever names another interface.
std::optional<ifreq> InterfaceRequest(const CHAR* Interface) {
    if (Interface == nullptr) return std::nullopt;
    // The count stops at 16, so a text with no terminator in its first 16 characters gives 16 and
    // is refused by the next test without reading further.
    const size_t length = strnlen(Interface, TOVI_INTERFACE_NAME_SIZE);
    if (length == 0 || length > kMaxNameLength) return std::nullopt;
    // The zero fill supplies the terminator: at most 15 characters are copied into the 16 of
    // ifr_name.
    ifreq request{};
    std::memcpy(request.ifr_name, Interface, length);
    return request;
}

// The program takes its arguments as options too, so a name that could read
// as one, or as a path, is never handed to it.
bool IsSafeProgramName(const CHAR* Interface) {
    if (Interface == nullptr) return false;
    const std::string_view name(Interface, strnlen(Interface, TOVI_INTERFACE_NAME_SIZE));
    if (name.empty() || name.size() > kMaxNameLength || name.front() == '-') return false;
    for (const char c : name) {
        // The cast matters because isspace is undefined for negative values, which a plain char
        // above 0x7F may have.
        if (c == '/' || std::isspace(static_cast<unsigned char>(c)) != 0) return false;
    }
    return true;
}

// The socket carries no traffic. Interface ioctls merely need some socket to be issued on, and a
// datagram one needs no connection.
machine::UniqueFd InterfaceSocket() {
    return machine::UniqueFd(machine::Socket(AF_INET, SOCK_DGRAM, 0));
}

// Sets the interface's flags through the socket, or through the interface
// program when they cannot be read.
TOVI_STATUS SetLinuxDriverState(const CHAR* Interface, bool Up) {
    const TOVI_STATUS failed = ToviMakeCode(TOVI_ERR_DRIVER_IOCTL_FAILED);
    if (Interface == nullptr) return TOVI_INVALID_PARAMETER;
    const machine::UniqueFd socket = InterfaceSocket();
    // Answering success here would let the caller take a device from a
    // running network driver.
    if (!socket) return failed;
    // A name that does not fit leaves this empty and skips the ioctls. It then reaches
    // IsSafeProgramName, which refuses it on the same length limits, so the result is a failure.
    std::optional<ifreq> request = InterfaceRequest(Interface);
    // The current flags are read first and only the wanted bits changed, because SIOCSIFFLAGS
    // writes the whole set and would otherwise clear flags such as promiscuous mode.
    if (request && machine::Ioctl(socket.Get(), SIOCGIFFLAGS, &*request) >= 0) {
        if (Up) {
            request->ifr_flags = static_cast<short>(request->ifr_flags | IFF_UP | IFF_RUNNING);
        } else {
            request->ifr_flags = static_cast<short>(request->ifr_flags & ~IFF_UP);
        }
        // Once the flags could be read, a refused write is final: the interface program is tried
        // only when the read fails.
        return machine::Ioctl(socket.Get(), SIOCSIFFLAGS, &*request) < 0 ? failed : TOVI_SUCCESS;
    }
    ToviMaskedDebugPrint(TOVI_DEBUG_INTERFACE,
                         Up ? "_ToviUplinuxdriver the status query ioctl failed, up using system commnad\n"
                            : "_ToviDownlinuxdriver the status query ioctl failed, down using system commnad\n");
    if (!IsSafeProgramName(Interface)) return failed;
    // The name and the word travel as separate arguments, so nothing in the name can split into
    // further ones.
    const std::string arguments[] = {Interface, Up ? "up" : "down"};
    return machine::RunProgram(TOVI_INTERFACE_PROGRAM, arguments) != 0 ? failed : TOVI_SUCCESS;
}

// One field of a bus address: 1 to 4 hexadecimal digits, at most Limit.
std::optional<UINT32> BusAddressField(std::string_view text, UINT32 Limit) {
    // Four digits give at most 0xFFFF, so the conversion cannot overflow before it is compared
    // with Limit.
    if (text.empty() || text.size() > 4) return std::nullopt;
    for (const char c : text) {
        // Checked here because _ToviLinuxAsciiToHex reports no errors and counts any other
        // character as a zero digit.
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
    }
    // A string_view cut from a longer text has no terminator of its own, and the converter reads
    // up to one, so the field is copied first.
    const std::string field(text);
    const UINT64 value = _ToviLinuxAsciiToHex(field.c_str());
    if (value > Limit) return std::nullopt;
    return static_cast<UINT32>(value);
}

// An empty segment means that the text named none, which is not the same as segment 0:
// _ToviGetDeviceFromName then leaves the caller's segment as it was.
struct BusAddress {
    std::optional<UINT32> segment;
    UINT32 bus = 0;
    UINT32 device = 0;
    UINT32 function = 0;
};

// dddd:bb:dd.f or bb:dd.f; anything else is no address at all.
std::optional<BusAddress> ParseBusAddress(std::string_view text) {
    BusAddress address;
    // A colon at index 4 marks the long form. In "0000:03:00.1" it follows the segment, while in
    // "03:00.1" index 4 holds a digit. Four digits are read for the segment, but a value above
    // 0xFF is refused.
    if (text.size() >= 5 && text[4] == ':') {
        address.segment = BusAddressField(text.substr(0, 4), 0xFF);
        if (!address.segment) return std::nullopt;
        text.remove_prefix(5);
    }
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const size_t dot = text.find('.', colon + 1);
    if (dot == std::string_view::npos) return std::nullopt;
    // For "03:00.1" the colon is at 2 and the dot at 5, so the fields are "03", the two characters
    // from index 3, and "1". The limits are the 8, 5 and 3 bits PCI gives to bus, device and
    // function.
    const auto bus = BusAddressField(text.substr(0, colon), 0xFF);
    const auto device = BusAddressField(text.substr(colon + 1, dot - colon - 1), 0x1F);
    const auto function = BusAddressField(text.substr(dot + 1), 0x7);
    if (!bus || !device || !function) return std::nullopt;
    address.bus = *bus;
    address.device = *device;
    address.function = *function;
    return address;
}

// Whether the interface's device is at Location; Interface receives the name.
bool InterfaceMatches(const std::string& name, int Socket, _TOVI_DEVICE_LOCATION Location, CHAR* Interface) {
    // This limit also guarantees that the copy at the end, terminator included, fits the 16
    // characters of Interface.
    if (name.size() > kMaxNameLength) return false;
    // Starts as zero so that an interface reporting no segment is compared as segment 0.
    _TOVI_DEVICE_LOCATION found{};
    if (_ToviGetDeviceFromName(name.c_str(), Socket, &found) != TOVI_SUCCESS) return false;
    // Without a buffer for the name nothing counts as a match, so a scan given a null Interface
    // ends as not found.
    if (Interface == nullptr) return false;
    if ((FirstDword(found) & kLocationMatchMask) != (FirstDword(Location) & kLocationMatchMask)) return false;
    std::memcpy(Interface, name.c_str(), name.size() + 1);
    return true;
}

// Shared body of the fill and request calls, which differ only in FunctionId. Device and the
// context are tested before the driver is asked, so no request goes out whose handle could not be
// recorded. The context is the one attached by _ToviInitializeAdapterOs, which must have run.
TOVI_STATUS DeviceResourceIoctl(UINT64 FunctionId, TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE_LOCATION Location,
                                _TOVI_DEVICE* Device) {
    if (Device == nullptr) {
        ToviMaskedDebugPrint(TOVI_DEBUG_ERROR | TOVI_DEBUG_INIT, "ERROR: Device is NULL\n");
        return TOVI_INVALID_PARAMETER;
    }
    TOVI_DEVICE_CONTEXT* context = ContextOf(Adapter);
    if (context == nullptr) {
        ToviMaskedDebugPrint(TOVI_DEBUG_ERROR | TOVI_DEBUG_INIT, "ERROR: DeviceContext is NULL\n");
        return TOVI_INVALID_PARAMETER;
    }
    _TOVI_IO_RESOURCE resources[TOVI_DEVICE_RESOURCE_COUNT] = {};
    UINT64 kernelDevice = 0;
    const TOVI_STATUS status = _ToviDeviceResourceIoctl(FunctionId, Location, resources, &kernelDevice);
    // Printed before the status is looked at, so the trace shows what came back from a failed call
    // too.
    for (const _TOVI_IO_RESOURCE& resource : resources) {
        const UINT64 address = resource.MemoryAddress;
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "The Ioresource returned %08x'%08x, of type %d\n",
                             static_cast<UINT32>(address >> 32), static_cast<UINT32>(address),
                             static_cast<int>(resource.Type));
    }
    ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "The Status from the ioctl returned  %d\n", static_cast<int>(status));
    if (status != TOVI_SUCCESS) return status;

    UINT32 count = 0;
    // Unused slots are squeezed out: addresses A, 0, B become IoResource[0] = A and IoResource[1]
    // = B with a count of 2. An index here therefore need not equal the driver's slot number, and
    // entries past the count keep their old content.
    for (const _TOVI_IO_RESOURCE& resource : resources) {
        if (resource.MemoryAddress == 0) continue;
        Device->IoResource[count].Type = resource.Type;
        Device->IoResource[count].MemoryAddress = resource.MemoryAddress;
        ++count;
    }
    // A mismatch is only reported. The driver's count replaces the one already in Device.
    if (count != Device->ResourceCount) {
        ToviMaskedDebugPrint(TOVI_DEBUG_ERROR,
                             "The PCi BAR resource count and the system resource count do not match\n");
        Device->ResourceCount = count;
    }
    // Tested after the resources are stored, so this failure leaves Device already changed while
    // KernelDevice keeps its earlier value.
    if (kernelDevice == 0) {
        ToviMaskedDebugPrint(TOVI_DEBUG_ERROR, "Did not received pDev pointer to device in kernel.\n");
        return ToviMakeCode(TOVI_ERR_PCI_CONFIG_NOT_AVAILABLE);
    }
    // Kept for later: the DMA calls pass this handle on, and release needs it to give the regions
    // back.
    context->KernelDevice = reinterpret_cast<void*>(static_cast<uintptr_t>(kernelDevice));
    return TOVI_SUCCESS;
}

// Step 7 of the initialisation: the device's resources, from the driver or
// from configuration space.
TOVI_STATUS ObtainDeviceResources(_TOVI_DEVICE_LOCATION Location, _TOVI_DEVICE* Device,
                                  TOVI_ADAPTER_STRUCTURE* Adapter) {
    // The scan uses Adapter->DeviceLocation while the resource calls use Location, so the caller
    // must have set the adapter's location before initialising. With a network driver present the
    // regions are only looked up; without one they are requested, or the device is enabled through
    // sysfs in driverless mode.
    CHAR name[TOVI_INTERFACE_NAME_SIZE] = {};
    const bool driverless = _ToviIsDriverlessModeOs() != FALSE;
    if (_ToviScanDevicesForMatchingLocation(Adapter->DeviceLocation, name) == TOVI_SUCCESS) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Base driver found, requesting memory regions\n");
        if (driverless) return _ToviFillDeviceStructure(&Location, Device);
        return _ToviFillDeviceResourceIoctl(Adapter, Location, Device);
    }
    ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "No base driver found, requesting memory regions and enabling PCI device\n");
    if (driverless) {
        _ToviOsPciDeviceEnableSysfs(Location);
        return _ToviFillDeviceStructure(&Location, Device);
    }
    return _ToviRequestDeviceResourceIoctl(Adapter, Location, Device);
}

}  // namespace

// ---- initialisation and release --------------------------------------------------

TOVI_STATUS _ToviInitializeAdapterOs(_TOVI_DEVICE_LOCATION Location, _TOVI_DEVICE* Device,
                                     TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 InitFlags) {
    const TOVI_STATUS initializationFailed = ToviMakeCode(TOVI_ERR_INITIALIZATION_FAILED);
    ToviMaskedDebugPrint(TOVI_DEBUG_FUNCTION_ENTRY | TOVI_DEBUG_INIT, "Entering Linux _ToviInitializeAdapterOs\n");
    if (Adapter == nullptr) return TOVI_INVALID_PARAMETER;
    // Asked before anything is allocated, so this refusal leaves the adapter untouched.
    if (TakesFromDriver(InitFlags) && _ToviIsAdapterInUse(Location)) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "_ToviInitializeAdapterOs: Adapter is already in use\n");
        return ToviMakeCode(TOVI_ERR_ADAPTER_IN_USE);
    }

    auto* context = static_cast<TOVI_DEVICE_CONTEXT*>(ToviAllocateMemory(sizeof(TOVI_DEVICE_CONTEXT)));
    if (context == nullptr) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "ERROR: Memory allocation for DeviceContext failed.\n");
        return initializationFailed;
    }
    // Release acts on whichever flags and pointers are set, so each must read as unset until its
    // own step has succeeded.
    std::memset(context, 0, sizeof *context);
    // Attached at once, and the failures below return without undoing earlier steps. After such a
    // failure the record, and any mark made in the driver, are still there for
    // _ToviReleaseAdapterOs to clear.
    Adapter->OsDeviceDetails = context;

    const bool driverless = _ToviIsDriverlessModeOs() != FALSE;
    // In driverless mode there is no driver to share the block with. KernelModeContext stays null,
    // which the fill, interrupt test and release functions check for.
    if (!driverless) {
        context->KernelModeContext =
            _ToviAllocateMemoryNonPaged(sizeof(TOVI_KERNEL_MODE_CONTEXT), 0, nullptr, __FILE__, __LINE__);
        if (context->KernelModeContext == nullptr) {
            ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "ERROR: Memory allocation for KernelModeContext failed.\n");
            return initializationFailed;
        }
    }

    if (TakesFromDriver(InitFlags) && !driverless) {
        // The driver's answer is tested again here, since another user may have taken the adapter
        // after the query at the top.
        if (!_ToviMarkAdapterInUse(Adapter, Location, TRUE)) {
            ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Adapter Can be used: %s\n", "FALSE");
            return ToviMakeCode(TOVI_ERR_ADAPTER_IN_USE);
        }
        // The driver's mark does not reach this record; release reads it here.
        context->AdapterInUse = TRUE;
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Adapter Can be used: %s\n", "TRUE");
        // TOVI_INIT_FLAG_FULL alone marks the adapter but leaves the network interface running.
        // The mark comes first, so an adapter refused as in use never has its interface taken
        // down.
        if ((InitFlags & TOVI_INIT_FLAG_TAKE_FROM_DRIVER) != 0) {
            ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Downing the driver\n");
            if (const TOVI_STATUS status = _ToviUnloadDeviceDriverOs(Adapter); status != TOVI_SUCCESS) {
                ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "_ToviInitializeAdapterOs: Cannot unload driver\n");
                return status;
            }
        }
    }

    // A virtual function ends here: Device is not filled and KernelDevice stays null, and release
    // likewise skips the region step for it.
    if (IsVirtualFunction(Adapter)) return TOVI_SUCCESS;

    if (const TOVI_STATUS status = ObtainDeviceResources(Location, Device, Adapter); status != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Failed for filling PCI_DEVICE structure.\n");
        return status;
    }
    return TOVI_SUCCESS;
}

// For a device whose network driver is present: the regions are read out, not claimed.
TOVI_STATUS _ToviFillDeviceResourceIoctl(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE_LOCATION Location,
                                         _TOVI_DEVICE* Device) {
    ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Get pci memory regions.\n");
    return DeviceResourceIoctl(TOVI_DEVICE_FILL_RESOURCES, Adapter, Location, Device);
}

// For a device without a network driver. The claim made here is what
// _ToviReleaseDeviceResourceIoctl later gives back.
TOVI_STATUS _ToviRequestDeviceResourceIoctl(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE_LOCATION Location,
                                            _TOVI_DEVICE* Device) {
    ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Request pci memory regions.\n");
    return DeviceResourceIoctl(TOVI_DEVICE_REQUEST_RESOURCES, Adapter, Location, Device);
}

// Must follow _ToviInitializeAdapterOs, which allocates the block, and must wait until RegisterSet
// and ToviMacType are set in the adapter, because their values are copied at this moment and not
// followed afterwards.
TOVI_STATUS _ToviPostInitializeAdapterOs(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter == nullptr) return TOVI_INVALID_PARAMETER;
    if (_ToviIsDriverlessModeOs()) return TOVI_SUCCESS;
    return _ToviFillDeviceContext(Adapter, Adapter->DeviceLocation, ContextOf(Adapter));
}

TOVI_STATUS _ToviFillDeviceContext(TOVI_ADAPTER_STRUCTURE* Adapter, _TOVI_DEVICE_LOCATION Location,
                                   TOVI_DEVICE_CONTEXT* Context) {
    // Having no block to fill is not an error, as in driverless mode, so the answer is success.
    if (Adapter == nullptr || Context == nullptr || Context->KernelModeContext == nullptr) return TOVI_SUCCESS;
    UINT32 dword = 0;
    ToviReadPciConfig32(Location, kInterruptLineDword, &dword);
    // Built in a local copy and sent in one piece, since the driver's block is reached only
    // through the copy calls. The padding is the 3 bytes between InterruptOccurred at 4 and
    // RegisterSet at 8.
    TOVI_KERNEL_MODE_CONTEXT kernel;
    std::memset(&kernel, 0, sizeof kernel);  // the padding goes to the driver too
    kernel.Signature = TOVI_KERNEL_MODE_CONTEXT_SIGNATURE;
    // Filling the block again would wipe an interrupt the driver has already noted, so this
    // belongs before interrupts are enabled.
    kernel.InterruptOccurred = 0;
    kernel.RegisterSet = Adapter->RegisterSet;
    kernel.InterruptLine = dword & 0xFF;
    kernel.AdapterType = static_cast<UINT32>(Adapter->ToviMacType);
    ToviUtoKMemcpy(Context->KernelModeContext, &kernel, sizeof kernel);
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviReleaseAdapterOs(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter == nullptr) return TOVI_SUCCESS;
    TOVI_DEVICE_CONTEXT* context = ContextOf(Adapter);
    const bool driverless = _ToviIsDriverlessModeOs() != FALSE;

    // Whether a network driver is present is asked afresh here, not remembered from
    // initialisation. If one is found, the regions are left with it.
    if (!IsVirtualFunction(Adapter)) {
        CHAR name[TOVI_INTERFACE_NAME_SIZE] = {};
        if (_ToviScanDevicesForMatchingLocation(Adapter->DeviceLocation, name) != TOVI_SUCCESS && !driverless) {
            ToviMaskedDebugPrint(TOVI_DEBUG_RELEASE,
                                 "No base driver found, releasing memory regions and disabling PCI device\n");
            // Without the driver's handle there is no claim of ours to give back.
            if (context != nullptr && context->KernelDevice != nullptr) {
                ToviMaskedDebugPrint(TOVI_DEBUG_RELEASE,
                                     "sending release region request since no mathcing location found\n");
                _ToviReleaseDeviceResourceIoctl(Adapter->DeviceLocation,
                                                reinterpret_cast<uintptr_t>(context->KernelDevice));
            }
        }
    }
    if (driverless) _ToviOsPciDeviceDisableSysfs(Adapter->DeviceLocation);
    if (context == nullptr) return TOVI_SUCCESS;

    if (context->AdapterInUse) {
        ToviMaskedDebugPrint(TOVI_DEBUG_RELEASE, "Marking the adapter no longer in use!\n");
        // The mark is withdrawn before the interface is brought up again, and both steps need the
        // context, so the memory is freed only after them.
        _ToviMarkAdapterInUse(Adapter, Adapter->DeviceLocation, FALSE);
        context->AdapterInUse = FALSE;
        // Reads the flags stored in the adapter, not the InitFlags argument of
        // _ToviInitializeAdapterOs, so the caller must keep the two in agreement.
        if ((Adapter->InitFlags & TOVI_INIT_FLAG_TAKE_FROM_DRIVER) != 0) {
            ToviMaskedDebugPrint(TOVI_DEBUG_RELEASE, "Reload base driver\n");
            // Does nothing unless BaseDriverDown is set, so an interface that was already down
            // before initialisation stays down. The answer is not used, and release goes on.
            _ToviReloadDeviceDriverOs(Adapter);
        }
    }
    if (context->KernelModeContext != nullptr) {
        ToviMaskedDebugPrint(TOVI_DEBUG_RELEASE, "before freeing kernel mode context\n");
        _ToviFreeMemoryNonPaged(context->KernelModeContext, __FILE__, __LINE__);
        ToviMaskedDebugPrint(TOVI_DEBUG_RELEASE, "After freeing kernel mode context\n");
    }
    ToviFreeMemory(context);
    // Cleared so that a second release, or a late DMA or interrupt call, finds no context instead
    // of freed memory.
    Adapter->OsDeviceDetails = nullptr;
    return TOVI_SUCCESS;
}

// ---- the network driver of a device ---------------------------------------------

TOVI_STATUS _ToviUnloadDeviceDriverOs(TOVI_ADAPTER_STRUCTURE* Adapter) {
    if (Adapter == nullptr) return TOVI_INVALID_PARAMETER;
    TOVI_DEVICE_CONTEXT* context = ContextOf(Adapter);
    CHAR name[TOVI_INTERFACE_NAME_SIZE] = {};
    const TOVI_STATUS found = _ToviScanDevicesForMatchingLocation(Adapter->DeviceLocation, name);
    // Reset before any early return, so the flag can only describe this attempt and not an earlier
    // one.
    if (context != nullptr) context->BaseDriverDown = FALSE;
    // A device with no interface needs nothing taken down, so this counts as success.
    if (found != TOVI_SUCCESS) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INTERFACE, "No Device Driver loaded for this device\n");
        return TOVI_SUCCESS;
    }
    ToviMaskedDebugPrint(TOVI_DEBUG_INTERFACE, "Matching name found %s\n", name);
    // An interface that is already down keeps the flag FALSE, and a later reload will not raise
    // it. A state that cannot be read counts as up, so taking it down is still attempted.
    if (!_ToviIsLinuxDriverUp(name)) return TOVI_SUCCESS;
    const TOVI_STATUS status = _ToviDownLinuxDriver(name);
    // Set even when the call failed, so that release still tries to bring the interface back up.
    if (context != nullptr) context->BaseDriverDown = TRUE;
    return status;
}

TOVI_STATUS _ToviReloadDeviceDriverOs(TOVI_ADAPTER_STRUCTURE* Adapter) {
    TOVI_DEVICE_CONTEXT* context = ContextOf(Adapter);
    if (context == nullptr || !context->BaseDriverDown) return TOVI_INVALID_PARAMETER;
    CHAR name[TOVI_INTERFACE_NAME_SIZE] = {};
    // The name is looked up again because the context does not keep it. Taking an interface down
    // does not remove it from the system, so the scan can still find it. If the scan fails,
    // BaseDriverDown stays set and a later call may try again.
    if (const TOVI_STATUS found = _ToviScanDevicesForMatchingLocation(Adapter->DeviceLocation, name);
        found != TOVI_SUCCESS) {
        return found;
    }
    // Up, down and up again: a single up does not bring every driver's link back.
    _ToviUpLinuxDriver(name);
    _ToviDownLinuxDriver(name);
    // Only this last call decides the answer; the results of the first two are dropped.
    const TOVI_STATUS status = _ToviUpLinuxDriver(name);
    // Cleared even if the last call failed, so a second reload is refused as an invalid parameter.
    context->BaseDriverDown = FALSE;
    return status;
}

TOVI_STATUS _ToviUpLinuxDriver(const CHAR* Interface) {
    return SetLinuxDriverState(Interface, true);
}

TOVI_STATUS _ToviDownLinuxDriver(const CHAR* Interface) {
    return SetLinuxDriverState(Interface, false);
}

BOOLEAN _ToviIsLinuxDriverUp(const CHAR* Interface) {
    // Whatever cannot be asked counts as up: the device is then left alone.
    const machine::UniqueFd socket = InterfaceSocket();
    if (!socket) return TRUE;
    std::optional<ifreq> request = InterfaceRequest(Interface);
    if (!request || machine::Ioctl(socket.Get(), SIOCGIFFLAGS, &*request) < 0) {
        ToviMaskedDebugPrint(
            TOVI_DEBUG_INTERFACE,
            "_ToviIsLinuxDriverUp the status query ioctl failed, the driver is present assume its up\n");
        return TRUE;
    }
    // IFF_UP is the administrative state. An interface without a cable still counts as up here.
    if ((request->ifr_flags & IFF_UP) != 0) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INTERFACE, "_ToviIsLinuxDriverUp returning Drive is up\n");
        return TRUE;
    }
    ToviMaskedDebugPrint(TOVI_DEBUG_INTERFACE, "_ToviIsLinuxDriverUp returning Drive is down\n");
    return FALSE;
}

// ---- the network interface of a device -------------------------------------------

TOVI_STATUS _ToviScanDevicesForMatchingLocation(_TOVI_DEVICE_LOCATION Location, CHAR* Interface) {
    const TOVI_STATUS invalidSlot = ToviMakeCode(TOVI_ERR_INVALID_PCI_SLOT);
    std::vector<std::string> entries;
    const bool listed = machine::ListDirectory(TOVI_SYSFS_CLASS_NET, entries) == 0;
    // Emptied before any return, so after a failed scan the caller holds an empty name and not a
    // stale one.
    if (Interface != nullptr) Interface[0] = '\0';
    const machine::UniqueFd socket = InterfaceSocket();
    if (!socket) return invalidSlot;

    if (!listed) {
        // A failed listing may have left some entries behind, so the fallback names start from an
        // empty list.
        entries.clear();
        for (UINT32 i = 0; i < TOVI_FALLBACK_INTERFACE_COUNT; ++i) entries.push_back("eth" + std::to_string(i));
    }
    for (const std::string& entry : entries) {
        // Passes over the directory's own "." and "..".
        if (entry.empty() || entry.front() == '.') continue;
        // The first match in listing order wins. An entry without a usable bus address, such as
        // the loopback interface, simply does not match.
        if (InterfaceMatches(entry, socket.Get(), Location, Interface)) return TOVI_SUCCESS;
    }
    return invalidSlot;
}

TOVI_STATUS _ToviGetDeviceFromName(const CHAR* Interface, int Socket, _TOVI_DEVICE_LOCATION* Location) {
    const TOVI_STATUS invalidSlot = ToviMakeCode(TOVI_ERR_INVALID_PCI_SLOT);
    if (Interface == nullptr || Location == nullptr) return TOVI_INVALID_PARAMETER;
    ethtool_drvinfo information{};
    information.cmd = ETHTOOL_GDRVINFO;
    std::optional<ifreq> request = InterfaceRequest(Interface);
    // The kernel writes its answer through this pointer, so information has to outlive the ioctl.
    // The cmd field set above tells it which query is meant.
    if (request) request->ifr_data = reinterpret_cast<char*>(&information);
    if (!request || machine::Ioctl(Socket, SIOCETHTOOL, &*request) < 0) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INTERFACE, "Interface info ioctl failed for %s\n", Interface);
        return invalidSlot;
    }
    // bus_info is a fixed array, so the length is bounded by its size and does not rely on a
    // terminator.
    const std::string busInfo(information.bus_info, strnlen(information.bus_info, sizeof information.bus_info));
    ToviMaskedDebugPrint(TOVI_DEBUG_RELEASE, "BDF string %s\n", busInfo.c_str());
    // A bus address of another form (or none, as of a virtual interface) is
    // no location, rather than a wrong one.
    const std::optional<BusAddress> address = ParseBusAddress(busInfo);
    if (!address) return invalidSlot;
    // Location is written only once the whole address has parsed, so a failure leaves it
    // unchanged. A missing segment keeps the caller's value, which means the caller should set it
    // beforehand.
    if (address->segment) {
        Location->Pci.Segment = *address->segment;
        ToviMaskedDebugPrint(TOVI_DEBUG_RELEASE, "Segment this for the device to be uped for driver %d\n",
                             static_cast<int>(*address->segment));
    }
    Location->Pci.Bus = address->bus;
    ToviMaskedDebugPrint(TOVI_DEBUG_RELEASE, "Bus this for the device to be uped for driver %d\n",
                         static_cast<int>(address->bus));
    Location->Pci.Device = address->device;
    Location->Pci.Function = address->function;
    return TOVI_SUCCESS;
}

UINT64 _ToviLinuxAsciiToHex(const CHAR* Text) {
    if (Text == nullptr) return 0;
    // Only as many places as digits are read, so a long text cannot shift
    // its leading digits out.
    const size_t count = strnlen(Text, 16);
    UINT64 value = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(Text[i]);
        // A character that is no hexadecimal digit still takes a place, as zero: "1g" gives 0x10.
        // Callers that need strict input must check it first, as BusAddressField does.
        UINT64 digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        // Each digit moves the earlier ones up four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
        // Sixteen digits fill the 64 bits exactly.
        value = value << 4 | digit;
    }
    return value;
}

// Length is the size of Name on entry. It changes only when the buffer is too short, and then
// receives the size needed, so the caller can enlarge the buffer and call again.
TOVI_STATUS ToviGetDeviceConnectionName(_TOVI_DEVICE_LOCATION* Location, CHAR* Name, UINT32* Length) {
    if (Location == nullptr || Name == nullptr || Length == nullptr || *Length == 0) return TOVI_INVALID_PARAMETER;
    // The scan writes to a local buffer because it needs the full 16 characters, which Name may
    // not have. Name is thus untouched on failure.
    CHAR interface[TOVI_INTERFACE_NAME_SIZE] = {};
    if (const TOVI_STATUS status = _ToviScanDevicesForMatchingLocation(*Location, interface); status != TOVI_SUCCESS) {
        return status;
    }
    // The terminator is counted: "eth0" needs 5.
    const auto needed = static_cast<UINT32>(std::strlen(interface) + 1);
    if (*Length < needed) {
        *Length = needed;
        return ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);
    }
    std::memcpy(Name, interface, needed);
    ToviMaskedDebugPrint(TOVI_DEBUG_INTERFACE, "ConnectionName: %s\n", Name);
    return TOVI_SUCCESS;
}

// ---- DMA memory and interrupts of an adapter -------------------------------------

void* _ToviAllocateMemoryNonPagedOs(TOVI_ADAPTER_STRUCTURE* Adapter, UINT32 ByteCount, UINT32 Alignment,
                                    UINT64* PhysicalAddress) {
    // Needs the context from _ToviInitializeAdapterOs. KernelDevice is passed on as it stands, and
    // it is null for a virtual function, whose resources are never requested.
    const TOVI_DEVICE_CONTEXT* context = ContextOf(Adapter);
    if (context == nullptr) return nullptr;
    return _ToviAllocateMemoryNonPagedPci(context->KernelDevice, ByteCount, Alignment, PhysicalAddress, __FILE__,
                                          __LINE__);
}

// The memory must be freed before _ToviReleaseAdapterOs: once the context is gone this returns
// without freeing anything. Use the adapter that allocated it, since its device handle goes along
// with the address.
void _ToviFreeMemoryNonPagedOs(TOVI_ADAPTER_STRUCTURE* Adapter, void* Address) {
    const TOVI_DEVICE_CONTEXT* context = ContextOf(Adapter);
    if (context == nullptr) return;
    _ToviFreeMemoryNonPagedPci(context->KernelDevice, Address);
}

// Hands the driver the address of the shared block, where it notes interrupts, so
// _ToviPostInitializeAdapterOs should have filled that block first.
TOVI_STATUS _ToviInitializeInterruptsOs(TOVI_ADAPTER_STRUCTURE* Adapter) {
    const TOVI_DEVICE_CONTEXT* context = ContextOf(Adapter);
    if (context == nullptr) return TOVI_INVALID_PARAMETER;
    return _ToviEnableInterruptsIoctl(context->KernelModeContext);
}

// Has to come before _ToviReleaseAdapterOs, which frees the block whose address was given to the
// driver.
TOVI_STATUS _ToviUninitializeInterruptsOs(TOVI_ADAPTER_STRUCTURE* Adapter) {
    const TOVI_DEVICE_CONTEXT* context = ContextOf(Adapter);
    if (context == nullptr) return TOVI_INVALID_PARAMETER;
    return _ToviDisableInterruptsIoctl(context->KernelModeContext);
}

// Takes a fresh copy of the block on each call and looks at the driver's mark in it. The mark is
// only read, not reset, so it keeps answering TRUE until something else clears it.
BOOLEAN _ToviHasInterruptOccurredOs(TOVI_ADAPTER_STRUCTURE* Adapter) {
    const TOVI_DEVICE_CONTEXT* context = ContextOf(Adapter);
    if (context == nullptr || context->KernelModeContext == nullptr) return FALSE;
    TOVI_KERNEL_MODE_CONTEXT kernel{};
    ToviKtoUMemcpy(&kernel, context->KernelModeContext, sizeof kernel);
    return kernel.InterruptOccurred != 0 ? TRUE : FALSE;
}

// ---- iSCSI boot --------------------------------------------------------------------

BOOLEAN _LinuxToviIsAdapterIscsiBoot(_TOVI_DEVICE_LOCATION* Location) {
    ToviMaskedDebugPrint(TOVI_DEBUG_INIT,
                         "_LinuxToviIsAdapterIscsiBoot: Scanning low mem for iBFT table in %d byte chunks\n",
                         static_cast<int>(TOVI_IBFT_SCAN_STEP));
    if (Location == nullptr) return FALSE;
    // The descriptor is not handed to the mapping call. Opening the device here decides whether
    // the scan goes ahead at all.
    const machine::UniqueFd memory(kMemoryDevice, O_RDONLY);
    if (!memory) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "_ToviLinuxFindIscsiIbftTable: Could not open /dev/mem\n");
        return FALSE;
    }
    void* mapping = machine::MapPhysical(TOVI_IBFT_SCAN_BASE, TOVI_IBFT_SCAN_LENGTH, false);
    if (mapping == nullptr) {
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "_ToviLinuxFindIscsiIbftTable: Could not mmap /dev/mem\n");
        return FALSE;
    }
    // The 0x60000 bytes, from 0xA0000 up to 1 MiB, are copied to ordinary memory, so the mapping
    // is given back at one place before the search begins.
    std::vector<UINT8> low(TOVI_IBFT_SCAN_LENGTH);
    machine::CopyFromMapped(low.data(), mapping, low.size());
    machine::UnmapPhysical(mapping, TOVI_IBFT_SCAN_LENGTH);

    // Byte offsets from the start of the table to each NIC's 16-bit bus address. They are fixed,
    // so the table's own structure offsets are not followed.
    constexpr size_t kNic1Address = 0xF8;
    constexpr size_t kNic2Address = 0x198;
    const std::span<const UINT8> bytes(low);
    const auto testNic = [&](size_t table, size_t field, int number) {
        // The bus is in the high byte, the device in bits 3 to 7 and the function in bits 0 to 2:
        // 0x0319 is bus 3, device 3, function 1. The segment takes no part in the comparison.
        const UINT16 address = le::Read16(bytes, table + field).value_or(0);
        const unsigned bus = address >> 8;
        const unsigned device = (address >> 3) & 0x1F;
        const unsigned function = address & 0x7;
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "Testing against nic %d @ b/d/f = %d/%d/%d\n", number,
                             static_cast<int>(bus), static_cast<int>(device), static_cast<int>(function));
        return bus == Location->Pci.Bus && device == Location->Pci.Device && function == Location->Pci.Function;
    };
    BOOLEAN answer = FALSE;
    // The last offset visited is 0x5FE20, where the second NIC's field ends at 0x5FFBA, still
    // inside the 0x60000 bytes copied.
    for (size_t offset = 0; offset <= TOVI_IBFT_LAST_OFFSET; offset += TOVI_IBFT_SCAN_STEP) {
        // Both texts must be present: the signature at the start, and at byte 10 the OEM ID of an
        // ACPI table header. An iBFT with another OEM ID is passed over, as the fixed offsets may
        // not suit it.
        if (std::memcmp(&low[offset], "iBFT", 4) != 0 || std::memcmp(&low[offset + 10], "CORVA", 5) != 0) continue;
        ToviMaskedDebugPrint(TOVI_DEBUG_INIT, "_ToviLinuxFindIscsiIbftTable: Found iBFT Table\n");
        // The scan goes on after a match, but a later table can only turn the answer to TRUE,
        // never back to FALSE.
        if (testNic(offset, kNic1Address, 1)) {
            answer = TRUE;
        } else if (!answer && testNic(offset, kNic2Address, 2)) {
            answer = TRUE;
        }
    }
    return answer;
}
