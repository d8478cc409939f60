// The running totals of the hardware statistics counters, one per clear-on-read counter of the same name; the
// record is copied byte for byte to callers of the statistics operation.
#pragma once

#include "common/zelm_types.h"

struct kevra_hw_stats {
    UINT64 crcerrs, algnerrc, symerrs, rxerrc, mpc, scc, ecol, mcc, latecol, colc, dc, tncrs, sec, cexterr, rlec;
    UINT64 xonrxc, xontxc, xoffrxc, xofftxc, fcruc;
    UINT64 prc64, prc127, prc255, prc511, prc1023, prc1522;
    UINT64 gprc, bprc, mprc, gptc, gorc, gotc, rnbc, ruc, rfc, roc, rjc, mgprc, mgpdc, mgptc, tor, tot, tpr, tpt;
    UINT64 ptc64, ptc127, ptc255, ptc511, ptc1023, ptc1522, mptc, bptc, tsctc, tsctfc;
    UINT64 iac, icrxptc, icrxatc, ictxptc, ictxatc, ictxqec, ictxqmtc, icrxdmtc, icrxoc;
    UINT64 cbtmpc, htdpmc, cbrdpc, cbrmpc, rpthc, dbgc1, dbgc2, dbgc3, dbgc4, hgptc, htcbdpc, hgorc, hgotc;
    UINT64 lenerrs, scvpc, hrmpc, doosync, o2bgptc, o2bspc, b2ospc, b2ogprc;
};
static_assert(sizeof(kevra_hw_stats) == 672);
