// Loopback, mPHY modes, line loopback and the PHY scripts of module 0.
#pragma once

#include "common/zelm_types.h"
#include "tovi/adapters/module0/kevra_hw.h"
#include "tovi/src/device_i.h"
#include "tovi/src/device_i_adapter.h"

TOVI_STATUS TovIVz10xReadMphyRegister32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT32* Value);
TOVI_STATUS ToviVz10xWriteMphyRegister32(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT32 Value);
TOVI_STATUS _ToviVz10xSetLineLoopback(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable);
TOVI_STATUS _ToviVz10xSetMarvellLineLoopback(TOVI_ADAPTER_HANDLE Handle, BOOLEAN Enable, UINT32 Page,
                                             TOVI_REGISTER Register);
TOVI_STATUS _ToviVz10xSetMphyGbeMode(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xSetMphyKroltMode(TOVI_ADAPTER_HANDLE Handle);
TOVI_STATUS _ToviVz10xSetMphyLoopbackInKroltMode(TOVI_ADAPTER_HANDLE Handle);
void _ToviVz10xPhyInitScripts(TOVI_ADAPTER_HANDLE Handle);
// The one way into a loopback mode; may rewrite the settings' AutoNegEnabled, ForcedSpeedDuplex and LoopbackMode.
BOOLEAN _ToviVz10xSetLoopbackMode(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LINK_SETTINGS* LinkSettings);
TOVI_STATUS _ToviVz10xGetLoopbackMode(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LOOPBACK_MODE* LoopbackMode,
                                      TOVI_MEDIA_TYPE MediaType);
BOOLEAN _ToviVz10xSetMacLoopback(TOVI_ADAPTER_STRUCTURE* Adapter);
BOOLEAN _ToviVz10xSetSerdesLoopback(TOVI_ADAPTER_STRUCTURE* Adapter);

// ---- PHY loopback: Speed is 10, 100 or 1000 ----
BOOLEAN _ToviVz10xSetPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _ToviVz10xSetIntegratedM88PhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _ToviVz10xSetNonIntegratedPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _ToviVz10xSetYdkPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _ToviVz10xSetOxuPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _ToviVz10xSetLsiPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _ToviVz10xSetAthPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _ToviVz10xSetSoltrimPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _ToviVz10xSetDrevokPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _ToviVz10xSetFexmorPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _ToviVz10xSetRulvikLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
BOOLEAN _ToviVz126SetYdkPhyLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, UINT16 Speed);
void _ToviVz10xDisableM88PhyReceiver(TOVI_ADAPTER_STRUCTURE* Adapter);
void _ToviVz10xEnableM88PhyReceiver(TOVI_ADAPTER_STRUCTURE* Adapter);
void _ToviVz10xResetTrevakClkAndCrs(TOVI_ADAPTER_STRUCTURE* Adapter);

// ---- external (plug) loopback at the settings' ForcedSpeedDuplex ----
BOOLEAN _ToviVz10xSetExternalLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LINK_SETTINGS* LinkSettings);
void _ToviVz10xEnableCazmoExternalLoopback1000(TOVI_ADAPTER_HANDLE Handle);
void _ToviVz10xEnableObrinExternalLoopback1000(TOVI_ADAPTER_HANDLE Handle);

// ---- what the three loopback units share ----
// The interface record's memory of the active mode; nothing without a record.
void Vz10xRememberLoopback(TOVI_ADAPTER_STRUCTURE* Adapter, TOVI_LOOPBACK_MODE Mode);
BOOLEAN Vz10xIsCopper(TOVI_ADAPTER_HANDLE Handle);
// Read, clear `Clear`, set `Set`, write back; nothing is written when the read fails.
void Vz10xUpdatePhyRegister(TOVI_ADAPTER_HANDLE Handle, TOVI_REGISTER Register, UINT16 Clear, UINT16 Set);
void Vz10xUpdatePagedPhyRegister(TOVI_ADAPTER_HANDLE Handle, UINT32 Page, TOVI_REGISTER Register, UINT16 Clear,
                                 UINT16 Set);
// CTRL with its speed field (bits 8-9) cleared and `Word` set; the value written.
UINT32 Vz10xSetCtrlSpeedWord(TOVI_ADAPTER_HANDLE Handle, UINT32 Word);
