// Generic offload helpers the modules share: the current IPsec security
// association, the used-association count, the packet context copy, and the
// segmentation and IPsec defaults the modules store when they set up their
// offloads.
#pragma once

#include <array>

#include "common/zelm_types.h"
#include "tovi/src/device_i.h"
#include "tovi/src/devicegen_i.h"
#include "tovi/src/tovicodes.h"

// The association the IPsec defaults install: diagnostic patterns that are
// easy to spot in a register dump, not secrets.
inline constexpr std::array<UINT32, 4> TOVI_IPSEC_TEST_KEY_WORDS = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};
inline constexpr UINT32 TOVI_IPSEC_TEST_SALT = 0x5A5AA5A5;
inline constexpr UINT32 TOVI_IPSEC_TEST_SPI = 1;
// The maximum segment size the segmentation defaults store.
inline constexpr UINT32 TOVI_TSO_DEFAULT_MSS = 560;

// The module's count of associations in use; 0 for a bad handle or a module without the count.
UINT32 _ToviGetUsedIpSecSaCount(TOVI_ADAPTER_HANDLE Handle);
// Copies the association at CurrentSa and answers the index. The handle is
// not checked; without an association array, or with CurrentSa at or past the
// module's association count, *Sa is zeroed instead. A null Sa is not written.
UINT8 _ToviGetCurrentIpSecSa(TOVI_ADAPTER_HANDLE Handle, TOVI_IPSEC_SA_INFO* Sa);
// No handle or range check: the caller keeps Index below the association count.
TOVI_STATUS _ToviSetCurrentIpSecSa(TOVI_ADAPTER_HANDLE Handle, UINT8 Index);
// 0xC86A2001 for a bad handle, 1 for a null Context.
TOVI_STATUS _ToviGetPacketContextInfo(TOVI_ADAPTER_HANDLE Handle, TOVI_PACKET_CONTEXT_INFO* Context);
// Stores the default segment size; the store's status is not reported.
void _ToviSetupTsoDefaults(TOVI_ADAPTER_HANDLE Handle);
// Installs the test association as association 0 with transmit and receive
// on. A module without associations, or a work array that cannot be
// allocated: nothing is stored and the answer is 0.
TOVI_STATUS _ToviSetupIpSecDefaults(TOVI_ADAPTER_HANDLE Handle);
