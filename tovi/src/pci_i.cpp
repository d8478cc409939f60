// PCI configuration access and the bus scan.
#include "tovi/src/pci_i.h"

#include <fcntl.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/vendor_ids.h"
#include "machine/machine.h"
#include "machine/seam_io.h"
#include "tovi/src/linuxtovilibrary.h"
#include "tovi/src/tovioctllib.h"

namespace {

// The flag sits in the low byte of the 16-bit status register, so the capability search can test
// the single byte at offset 6.
constexpr UINT32 kStatusCapabilityList = 1u << 4;
constexpr size_t kStatusRegisterOffset = 6;
constexpr size_t kCapabilitiesPointerOffset = 52;

// The sysfs file `file` of the location's function.
std::string SysfsPath(const _TOVI_DEVICE_LOCATION& location, const CHAR* file) {
    // A name such as 0000:03:00.0 needs 12 characters and the terminator; snprintf cuts a longer
    // one instead of running past the array.
    char name[32];
    std::snprintf(name, sizeof name, TOVI_SYSFS_PCI_FUNCTION, static_cast<unsigned>(location.Pci.Segment),
                  static_cast<unsigned>(location.Pci.Bus), static_cast<unsigned>(location.Pci.Device),
                  static_cast<unsigned>(location.Pci.Function));
    return std::string(TOVI_SYSFS_PCI_DEVICES) + "/" + name + "/" + file;
}

machine::UniqueFd OpenSysfs(const _TOVI_DEVICE_LOCATION& location, const CHAR* file, int flags) {
    return machine::UniqueFd(SysfsPath(location, file).c_str(), flags);
}

// Leaves the file position at the end. The config readers are not disturbed by that, since they
// pass ReadAt an explicit offset.
off_t FileSize(const machine::UniqueFd& file) {
    return machine::Seek(file.Get(), 0, SEEK_END);
}

// Best effort: a file that does not open is skipped and the result of the write is dropped, so
// callers cannot learn whether the text arrived.
void WriteSysfs(const _TOVI_DEVICE_LOCATION& location, const CHAR* file, std::string_view text) {
    const machine::UniqueFd fd = OpenSysfs(location, file, O_WRONLY);
    if (fd) (void)machine::Write(fd.Get(), text.data(), text.size());
}

// The bytes of the mask's set bits.
constexpr UINT32 ByteMaskBits(UINT32 byteMask) {
    // Mask 0x5 selects bytes 0 and 2 and gives 0x00FF00FF. Mask bits above bit 3 have no byte in a
    // dword and are ignored.
    UINT32 bits = 0;
    for (unsigned i = 0; i < 4; ++i) {
        if ((byteMask >> i & 1) != 0) bits |= 0xFFu << (8 * i);
    }
    return bits;
}
static_assert(ByteMaskBits(0x3) == 0x0000FFFF && ByteMaskBits(0x8) == 0xFF000000);

// Cuts each number to the width kept for it: 8 bits of bus and segment, 5 of device, 3 of
// function. The rest of the location is zero.
_TOVI_DEVICE_LOCATION SlotLocation(UINT32 segment, UINT32 bus, UINT32 device, UINT32 function) {
    _TOVI_DEVICE_LOCATION location{};
    location.Pci.Bus = bus & 0xFF;
    location.Pci.Device = device & 0x1F;
    location.Pci.Function = function & 0x7;
    location.Pci.Segment = segment & 0xFF;
    return location;
}

// Writes the first four bytes of list entries up to the capacity and tells
// when the list is full; entries beyond it are only counted.
class DeviceList {
public:
    // A null list forces the capacity to 0, so whatever the caller's count held is ignored and the
    // object only counts.
    DeviceList(_TOVI_DEVICE_LOCATION* list, UINT16 capacity) : list_(list), capacity_(list ? capacity : 0) {}

    // TRUE when this entry filled the list.
    bool Add(UINT32 segment, UINT32 bus, UINT32 device, UINT32 function) {
        if (list_ != nullptr && found_ < capacity_) {
            // Device and function share the second byte, device in the low five bits: device 3,
            // function 2 gives 0x03 | 0x40 = 0x43.
            const UINT8 slot[4] = {static_cast<UINT8>(bus), static_cast<UINT8>((device & 0x1F) | (function & 0x7) << 5),
                                   0, static_cast<UINT8>(segment)};
            std::memcpy(&list_[found_], slot, sizeof slot);
        }
        ++found_;
        // True just for the entry that brings the count to the capacity. A null list or zero
        // capacity never reports full, so such a scan runs to its end.
        return list_ != nullptr && capacity_ != 0 && found_ == capacity_;
    }

    // Holds at 65535 instead of wrapping: 65536 functions cut to 16 bits would read as 0, which
    // the retrying scan takes for an empty bus.
    UINT16 Found() const { return static_cast<UINT16>(std::min<UINT32>(found_, 0xFFFF)); }

private:
    _TOVI_DEVICE_LOCATION* list_;
    UINT32 capacity_;
    UINT32 found_ = 0;
};

// All ones is what a PCI read gives where no function answers; 0 is what the scan starts from and
// what a failed sysfs read leaves.
bool Present(UINT32 id) {
    return id != 0 && id != 0xFFFFFFFF;
}

// Only reports: the caller still goes on to the driver request, whose status becomes the answer. A
// negative descriptor means there is no driver connection.
void NoteDroppedWrite(const _TOVI_DEVICE_LOCATION& location, UINT32 dword) {
    if (Global_ToviDeviceFileDescriptor >= 0) return;
    ToviMaskedDebugPrint(
        TOVI_DEBUG_PCI_SCAN, "PCI config write to %04x:%02x:%02x.%x dword %u dropped: no driver connection\n",
        static_cast<unsigned>(location.Pci.Segment), static_cast<unsigned>(location.Pci.Bus),
        static_cast<unsigned>(location.Pci.Device), static_cast<unsigned>(location.Pci.Function), dword);
}

}  // namespace

// ---- reads ------------------------------------------------------------------

TOVI_STATUS _ToviOSReadPciConfig32Sysfs(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32* Value) {
    const TOVI_STATUS invalid = ToviMakeCode(TOVI_ERR_INVALID_PCI_SLOT);
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    *Value = 0;
    // The value is already 0 here, so each failure from this point on leaves the caller with 0 and
    // not an old value.
    const machine::UniqueFd file = OpenSysfs(Location, TOVI_SYSFS_PCI_CONFIG, O_RDONLY);
    if (!file) return invalid;
    // Widened before the addition so that a large index does not wrap in 32 bits. Dword 3 gives an
    // end of 16, so the read below starts at byte 12.
    const off_t end = (static_cast<off_t>(Dword) + 1) * 4;
    if (FileSize(file) < end) return invalid;
    // sysfs gives a reader that is not root a file that ends early: a short read is no read.
    UINT32 value = 0;
    // Read into a local first, so that a read that fails partway cannot leave some of its bytes in
    // *Value.
    if (!machine::ReadAt(file.Get(), end - 4, &value, sizeof value)) return invalid;
    *Value = value;
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviOSReadPciConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32* Value) {
    ToviMakeCode(TOVI_ERR_INVALID_PCI_SLOT);
    if (Value == nullptr) return TOVI_INVALID_PARAMETER;
    // The mode is looked up on each call, so the bus scan and the config readers above this level
    // need not know which path serves them.
    if (Global_DriverlessMode) return _ToviOSReadPciConfig32Sysfs(Location, Dword, Value);
    return _ToviOSReadPciConfig32Ioctl(Location, Dword, Value);
}

TOVI_STATUS _ToviOSReadPciConfigSpaceSysfs(_TOVI_DEVICE_LOCATION Location, UINT32 DwordCount, UINT32* Buffer) {
    const TOVI_STATUS invalid = ToviMakeCode(TOVI_ERR_INVALID_PCI_SLOT);
    if (Buffer == nullptr) return TOVI_INVALID_PARAMETER;
    // Must come before the next line, which writes Buffer[0]: with a count of 0 the caller may
    // have no room for even one dword.
    if (DwordCount == 0) return invalid;
    // Only the first dword is cleared. A caller that needs the others defined after a failure has
    // to clear them itself, as _ToviFillPciConfigSpec does.
    Buffer[0] = 0;
    const machine::UniqueFd file = OpenSysfs(Location, TOVI_SYSFS_PCI_CONFIG, O_RDONLY);
    if (!file) return invalid;
    const size_t length = size_t{DwordCount} * 4;
    if (FileSize(file) < static_cast<off_t>(length)) return invalid;
    if (!machine::ReadAt(file.Get(), 0, Buffer, length)) return invalid;
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviOSReadPciConfigSpace(_TOVI_DEVICE_LOCATION Location, UINT32 DwordCount, UINT32* Buffer) {
    // This starting value is also the answer for a count of 0 in driver mode, where the loop does
    // not run; the sysfs reader answers a zero count with the same code.
    TOVI_STATUS status = ToviMakeCode(TOVI_ERR_INVALID_PCI_SLOT);
    if (Buffer == nullptr) return TOVI_INVALID_PARAMETER;
    if (Global_DriverlessMode) return _ToviOSReadPciConfigSpaceSysfs(Location, DwordCount, Buffer);
    // The driver path goes dword by dword and stops at the first failure: the dwords before it
    // stay filled and the later ones are not touched.
    for (UINT32 dword = 0; dword < DwordCount; ++dword) {
        status = _ToviOSReadPciConfig32(Location, dword, &Buffer[dword]);
        if (status != TOVI_SUCCESS) break;
    }
    return status;
}

TOVI_STATUS _ToviFillPciConfigSpec(_TOVI_DEVICE_LOCATION Location, UINT32* Buffer, UINT32 DwordCount) {
    if (Buffer == nullptr || DwordCount == 0 || DwordCount > TOVI_PCI_CONFIG_DWORDS) return TOVI_INVALID_PARAMETER;
    // Cleared first because a read can stop early; the dwords it did not reach then hold 0 and not
    // the caller's old contents.
    std::fill_n(Buffer, DwordCount, 0u);
    const TOVI_STATUS status = _ToviOSReadPciConfigSpace(Location, DwordCount, Buffer);
    // Applied even to a failed read: the device is to look substituted always.
    if (UINT16 deviceId = 0; ToviGetSubstitutedDeviceId(&Location, &deviceId) == TOVI_SUCCESS) {
        // Dword 0 has the vendor in its low half and the device in its high half, so device 0x1234
        // ends up as 0x1234 above the vendor's 16 bits.
        Buffer[0] = UINT32{CORVA_PCI_VENDOR_ID} | UINT32{deviceId} << 16;
    }
    // The status is that of the read alone; a substitution neither hides a failure nor causes one.
    return status;
}

TOVI_STATUS ToviGetPciDeviceInformation(_TOVI_DEVICE_LOCATION Location, _PCI_DEVICE* Config, UINT32 DwordCount) {
    if (Config == nullptr || DwordCount == 0 || DwordCount > TOVI_PCI_CONFIG_DWORDS) return TOVI_INVALID_PARAMETER;
    // Only DwordCount * 4 bytes are copied out, also after a failed read, so bytes of Config
    // beyond them keep their old contents.
    UINT32 dwords[TOVI_PCI_CONFIG_DWORDS] = {};
    const TOVI_STATUS status = _ToviFillPciConfigSpec(Location, dwords, DwordCount);
    std::memcpy(Config, dwords, size_t{DwordCount} * 4);
    return status;
}

TOVI_STATUS ToviReadPciConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32* Value) {
    // Limits both paths to dwords 0 to 63, the first 256 bytes, even where the sysfs file is
    // longer.
    if (Value == nullptr || Dword >= TOVI_PCI_CONFIG_DWORDS) return TOVI_INVALID_PARAMETER;
    return _ToviOSReadPciConfig32(Location, Dword, Value);
}

TOVI_STATUS ToviReadPciConfigVariable(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 ByteMask, UINT32* Value) {
    const TOVI_STATUS status = ToviReadPciConfig32(Location, Dword, Value);
    // Masked bytes stay in their place and are not shifted down: 0x12345678 with mask 0x2 gives
    // 0x00005600. The status test also guards the access, since a null Value has failed by now.
    if (status == TOVI_SUCCESS) *Value &= ByteMaskBits(ByteMask);
    return status;
}

// ---- writes -------------------------------------------------------------------

TOVI_STATUS _ToviOSWritePciConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 Value) {
    NoteDroppedWrite(Location, Dword);
    return _ToviOSWritePciConfig32Ioctl(Location, Dword, Value);
}

TOVI_STATUS _ToviOSWritePciConfigVariable(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT8 ByteMask, UINT32 Value) {
    NoteDroppedWrite(Location, Dword);
    return _ToviOSWritePciConfigVariableIoctl(Location, Dword, ByteMask, Value);
}

TOVI_STATUS ToviWritePciConfig32(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 Value) {
    if (Dword >= TOVI_PCI_CONFIG_DWORDS) return TOVI_INVALID_PARAMETER;
    return _ToviOSWritePciConfig32(Location, Dword, Value);
}

TOVI_STATUS ToviWritePciConfigVariable(_TOVI_DEVICE_LOCATION Location, UINT32 Dword, UINT32 ByteMask, UINT32 Value) {
    if (Dword >= TOVI_PCI_CONFIG_DWORDS) return TOVI_INVALID_PARAMETER;
    return _ToviOSWritePciConfigVariable(Location, Dword, static_cast<UINT8>(ByteMask & 0xFF), Value);
}

TOVI_STATUS _ToviWritePciConfig16(_TOVI_DEVICE_LOCATION Location, UINT32 ByteOffset, UINT16 Value) {
    // Offset 256 would land in dword 64, and an odd one would straddle two halves.
    if (ByteOffset > 254 || ByteOffset % 2 != 0) return TOVI_INVALID_PARAMETER;
    // An even offset is either the low or the high half of its dword. Offset 6 is the high half of
    // dword 1: mask 0xC, and value 0x0010 is passed as 0x00100000 so that it lines up with the
    // mask.
    const bool high = ByteOffset % 4 != 0;
    return _ToviOSWritePciConfigVariable(Location, ByteOffset / 4, high ? 0xC : 0x3,
                                         high ? UINT32{Value} << 16 : UINT32{Value});
}

// ---- capabilities -------------------------------------------------------------

UINT8* ToviFindPciCapability(_PCI_DEVICE* Config, UINT8 CapabilityId, UINT32* Offset) {
    if (Config == nullptr || CapabilityId == 0) return nullptr;
    // The pointers followed below come from the device and can name any byte up to 255, so Config
    // must be backed by a full 256-byte image, not just the dwords a short read filled.
    auto* image = reinterpret_cast<UINT8*>(Config);
    if ((image[kStatusRegisterOffset] & kStatusCapabilityList) == 0) return nullptr;
    UINT8 pointer = image[kCapabilitiesPointerOffset];
    // Both 0 and 0xFF end the list, 0xFF being what a function that does not answer gives. The
    // step limit ends a list that loops back on itself.
    for (UINT32 step = 0; step < TOVI_PCI_CAPABILITY_WALK_LIMIT && pointer != 0 && pointer != 0xFF; ++step) {
        if (image[pointer] == CapabilityId) {
            if (Offset != nullptr) *Offset = pointer;
            return &image[pointer];
        }
        // The byte after the identifier links to the next entry: if 0x41 holds 0x50, the entry at
        // 0x40 is followed by the one at 0x50.
        pointer = image[static_cast<UINT8>(pointer + 1)];
    }
    return nullptr;
}

BOOLEAN ToviHasPciCapability(_TOVI_DEVICE_LOCATION* Location, UINT8 CapabilityId, UINT32* Offset) {
    if (Location == nullptr) return FALSE;
    _TOVI_DEVICE_LOCATION local{};
    // For a location that the helper recognises only the first four bytes are read, and the rest
    // of the copy stays zero; otherwise the whole structure is copied.
    std::memcpy(&local, Location, ToviIsDeviceLocationAToviDeviceLocation(Location) ? 4 : sizeof local);
    _PCI_DEVICE image{};
    // The search needs all 64 dwords, so a read that fails answers FALSE even if part of the image
    // arrived. Substitution alters dword 0 only and leaves the capability data alone.
    if (ToviGetPciDeviceInformation(local, &image, TOVI_PCI_CONFIG_DWORDS) != TOVI_SUCCESS) return FALSE;
    UINT32 found = 0;
    if (ToviFindPciCapability(&image, CapabilityId, &found) == nullptr) return FALSE;
    // Written only on success; after FALSE the caller's offset is unchanged.
    if (Offset != nullptr) *Offset = found;
    return TRUE;
}

BOOLEAN ToviIsPcixAdapter(_TOVI_DEVICE_LOCATION* Location) {
    return ToviHasPciCapability(Location, TOVI_PCI_CAPABILITY_PCIX, nullptr);
}

// ---- listing --------------------------------------------------------------------

TOVI_STATUS _ToviReadPciDeviceScanPci(_TOVI_DEVICE_LOCATION* List, UINT16* Count) {
    if (Count == nullptr) return TOVI_INVALID_PARAMETER;
    // *Count is taken as the capacity here, before any exit overwrites it with the number found.
    DeviceList found(List, *Count);
    for (UINT32 segment = 0; segment < TOVI_PCI_PROBE_SEGMENTS; ++segment) {
        for (UINT32 bus = 0; bus < 256; ++bus) {
            for (UINT32 device = 0; device < 32; ++device) {
                const _TOVI_DEVICE_LOCATION first = SlotLocation(segment, bus, device, 0);
                UINT32 id = 0;
                // The status is not checked: an identifier that is 0 or all ones decides that the
                // slot is empty. Function 0 stands for the whole slot, so without it functions 1
                // to 7 are not probed.
                _ToviOSReadPciConfig32(first, 0, &id);
                if (!Present(id)) continue;
                if (found.Add(segment, bus, device, 0)) {
                    *Count = found.Found();
                    return TOVI_SUCCESS;
                }
                UINT32 header = 0;
                _ToviOSReadPciConfig32(first, 3, &header);
                // Bit 23 of dword 3 is the top bit of the header type byte, which marks a
                // multi-function device. With a header of 0x00800000 functions 1 to 7 are probed;
                // with 0 they are skipped, as some single-function devices answer for every
                // function number.
                if ((header >> 23 & 1) == 0) continue;
                for (UINT32 function = 1; function < 8; ++function) {
                    _ToviOSReadPciConfig32(SlotLocation(segment, bus, device, function), 0, &id);
                    if (!Present(id)) continue;
                    if (found.Add(segment, bus, device, function)) {
                        *Count = found.Found();
                        return TOVI_SUCCESS;
                    }
                }
            }
        }
    }
    *Count = found.Found();
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviReadPciDeviceSysfs(_TOVI_DEVICE_LOCATION* List, UINT16* Count) {
    const TOVI_STATUS failed = ToviMakeCode(TOVI_ERR_INITIALIZATION_FAILED);
    if (Count == nullptr) return TOVI_INVALID_PARAMETER;
    std::vector<std::string> names;
    if (machine::ListDirectory(TOVI_SYSFS_PCI_DEVICES, names) != 0) {
        *Count = 0;
        // With the count at 0 the retrying scan takes this for an empty bus and tries again; the
        // code reaches its caller if the last attempt fails too.
        return failed;
    }
    DeviceList found(List, *Count);
    for (const std::string& name : names) {
        if (name.empty() || name[0] == '.') continue;
        // The domain is read whole: cut to four digits, 10000:e1:00.0 became another function's name.
        unsigned segment = 0, bus = 0, device = 0, function = 0;
        // The fields are hexadecimal: 0000:3b:00.1 gives bus 59, device 0, function 1.
        std::sscanf(name.c_str(), "%8x:%2x:%2x.%1x", &segment, &bus, &device, &function);
        // Domain 0x10000 does not fit the single segment byte of an entry. Such a function is
        // neither stored nor counted, so a count and a later listing agree.
        if (segment > TOVI_PCI_MAX_SEGMENT) {
            ToviMaskedDebugPrint(TOVI_DEBUG_PCI_SCAN, "PCI function %s skipped: its domain does not fit a location\n",
                                 name.c_str());
            continue;
        }
        // Once the list is full the remaining names are not looked at, so the count then equals
        // the capacity.
        if (found.Add(segment, bus, device, function)) break;
    }
    *Count = found.Found();
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviReadPciDevice(_TOVI_DEVICE_LOCATION* List, UINT16* Count) {
    if (Global_DriverlessMode) return _ToviReadPciDeviceSysfs(List, Count);
    return _ToviReadPciDeviceScanPci(List, Count);
}

UINT16 _ToviReadPciDeviceCount(void) {
    UINT16 count = 0;
    // A null list makes this a pure count. The status is dropped, so a failed listing looks the
    // same as a machine with no functions.
    _ToviReadPciDevice(nullptr, &count);
    return count;
}

TOVI_STATUS _ToviScanBusRetrying(ToviBusReader Read, _TOVI_DEVICE_LOCATION* List, UINT32* Count) {
    if (Count == nullptr) return TOVI_INVALID_PARAMETER;
    const TOVI_STATUS countOnly = ToviMakeCode(TOVI_ERR_NOT_ENOUGH_SPACE);
    TOVI_STATUS result = TOVI_SUCCESS;
    for (UINT32 attempt = 0; attempt < TOVI_PCI_SCAN_ATTEMPTS; ++attempt) {
        UINT16 found = 0;
        if (List != nullptr) {
            // Read overwrites found with its result, so the capacity is taken from *Count afresh
            // on each attempt.
            found = static_cast<UINT16>(*Count & 0xFFFF);
            result = Read(List, &found);
        } else {
            Read(nullptr, &found);
            *Count = found;
            // A count-only call gets this code even when counting went well; callers must look at
            // *Count and not treat the answer as a failure.
            result = countOnly;
        }
        // Attempts follow each other without a delay. If all five find nothing, a call with a list
        // answers the last Read's status, which is success for a driver probe of an empty bus.
        if (found != 0) break;
        ToviMaskedDebugPrint(TOVI_DEBUG_PCI_SCAN, "Reattempting scan of PCI bus - no devices were located.\n");
    }
    return result;
}

TOVI_STATUS ToviScanPciBus(_TOVI_DEVICE_LOCATION* List, UINT32* Count) {
    return _ToviScanBusRetrying(_ToviReadPciDevice, List, Count);
}

// ---- the enable switch -------------------------------------------------------------

TOVI_STATUS _ToviOsPciDeviceEnableSysfs(_TOVI_DEVICE_LOCATION Location) {
    // The outcome is not reported, so a caller that must know whether the device is enabled has to
    // check by other means.
    WriteSysfs(Location, TOVI_SYSFS_PCI_ENABLE, "1\n");
    return TOVI_SUCCESS;
}

TOVI_STATUS _ToviOsPciDeviceDisableSysfs(_TOVI_DEVICE_LOCATION Location) {
    WriteSysfs(Location, TOVI_SYSFS_PCI_ENABLE, "0\n");
    return TOVI_SUCCESS;
}
