// The platform's field-programmable fuses, each group read from its own file
// under "/fpf/" through the kernel client. A reader answers 0 with its
// out-parameter written, 3 for a null out-parameter (no request), 32 for a
// reply that does not hold the bytes asked for, or the read's failing status;
// on a failure the out-parameter is left alone.
#pragma once

#include "common/zelm_types.h"

inline constexpr UINT32 FPF_HASH_SIZE = 32;

UINT32 RetrieveFpfOemPublicKeyHash(UINT8 hash[FPF_HASH_SIZE]);
// The policy word, little-endian.
UINT32 RetrieveFpfSecureBootPolicy(UINT8 policy[2]);
UINT32 RetrieveFpfXbn(UINT8* on);
UINT32 RetrieveFpfXbnOvrEnforcement(UINT8* on);
UINT32 RetrieveFpfAcmSvn(UINT8* svn);
UINT32 RetrieveFpfKmSvn(UINT8* svn);
UINT32 RetrieveFpfBsmmSvn(UINT8* svn);
UINT32 RetrieveFpfAntiHammering(UINT8* count);
UINT32 RetrieveFpfEkRevokeState(UINT16* revoked);
UINT32 RetrieveFpfHozKeyHash(UINT8 hash[FPF_HASH_SIZE]);
// Enf0 plus twice Enf1; both files are read whatever the first gives, and the
// status is the OR of the two.
UINT32 RetrieveFpfEnf(UINT8* policy);
UINT32 RetrieveFpfClearDetection(UINT8* value);
