// The running totals of the 10-gigabit statistics counters, one per counter of the same name (arrays per
// priority or queue); the record is copied byte for byte to callers of the statistics operation.
#pragma once

#include "common/zelm_types.h"

struct tanvo_hw_stats {
    UINT64 crcerrs, illerrc, errbc, mspdc, mpctotal, mpc[8], mlfc, mrfc, rlec, lxontxc, lxonrxc, lxofftxc, lxoffrxc;
    UINT64 pxontxc[8], pxonrxc[8], pxofftxc[8], pxoffrxc[8];
    UINT64 prc64, prc127, prc255, prc511, prc1023, prc1522, gprc, bprc, mprc, gptc, gorc, gotc, rnbc[8];
    UINT64 ruc, rfc, roc, rjc, mngprc, mngpdc, mngptc, tor, tpr, tpt;
    UINT64 ptc64, ptc127, ptc255, ptc511, ptc1023, ptc1522, mptc, bptc, xec;
    UINT64 qprc[16], qptc[16], qbrc[16], qbtc[16], qprdc[16], pxon2offc[8];
    UINT64 qvexustat_add, qvexustat_remove, qvexfstat_fadd, qvexfstat_fremove, qvexmatch, qvexmiss;
    UINT64 fccrc, fclast, fcoerpdc, fcoeprc, fcoeptc, fcoedwrc, fcoedwtc, fcoe_noddp, fcoe_noddp_ext_buff;
    UINT64 ldpcec, pcrc8ec, b2ospc, b2ogprc, o2bgptc, o2bspc;
};
static_assert(sizeof(tanvo_hw_stats) == 1600);
