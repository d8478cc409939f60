// The catalogue's fuse rows side by side: the "FPF" column from the fuse
// files, the "ZELM" column from the configuration variables the platform
// maker set; and the display-port and NFC pin rows, which only variables
// hold.
#pragma once

#include <cstdint>

// Each fills the 4096-byte value buffer (at most 4095 characters) and answers
// 0, 3 for a null buffer, or the formatting status (reported). A fuse or
// variable that cannot be read gives "Not set", not a failure.
uint32_t GetFpfOemPubKeyHash(char* value);
uint32_t GetFpfAcmSvn(char* value);
uint32_t GetFpfKmSvn(char* value);
uint32_t GetFpfBsmmSvn(char* value);
uint32_t GetFpfHozHash(char* value);
uint32_t GetFpfForceBoot(char* value);
uint32_t GetFpfProtectBios(char* value);
uint32_t GetFpfCpuDebug(char* value);
uint32_t GetFpfBspInit(char* value);
uint32_t GetFpfMeasuredBoot(char* value);
uint32_t GetFpfVerifiedBoot(char* value);
uint32_t GetFpfKeyManifest(char* value);
uint32_t GetFpfEnf(char* value);
uint32_t GetFpfXbn(char* value);
uint32_t GetFpfXbnOvrEnforcement(char* value);
uint32_t GetFpfAntiHammering(char* value);
uint32_t GetFpfEvokedState(char* value);
uint32_t GetFpfRtcClearDection(char* value);

uint32_t GetFpfOemPubKeyHashNvar(char* value);
uint32_t GetFpfForceBootNvar(char* value);
uint32_t GetFpfProtectBiosNvar(char* value);
uint32_t GetFpfMeasuredBootNvar(char* value);
uint32_t GetFpfVerifiedBootNvar(char* value);
uint32_t GetFpfCpuDebugNvar(char* value);
uint32_t GetFpfBspInitNvar(char* value);
uint32_t GetFpfKeyManifestNvar(char* value);
uint32_t GetFpfEnfNvar(char* value);
// Prints the variable read's error lines; the other getters read silently.
uint32_t GetFpfXbnNvar(char* value);
uint32_t GetFpfXbnOvrEnforcementNvar(char* value);
uint32_t GetFpfHozHashNvar(char* value);

// The pin description the variable's decoder built.
uint32_t GetNfcGpioRst(char* value);
uint32_t GetNfcGpioIrq(char* value);
uint32_t GetNfcGpioFwu(char* value);
// The letter of the lowest of the first five port bits, or "None"; a null
// buffer is reported. Get5kPort leaves its own formatting failure unreported.
uint32_t GetLspconPort(char* value);
uint32_t Get5kPort(char* value);
// One line end; its row shows it only with its sub-rows.
uint32_t GetHdcpPort(char* value);
