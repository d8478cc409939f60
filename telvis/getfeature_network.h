// The catalogue's getters over the management client's network view (link,
// addresses, IPv6, privacy level, provisioning) and over the wireless
// adapter and the wireless microcode the firmware holds.
#pragma once

#include <cstdint>

// Each fills the 4096-byte value buffer (at most 4095 characters) and answers
// 0, 3 for a null buffer, or the failing status. The link, IPv6 and privacy
// getters send their own management-client request; a reply too short for the
// field read from it answers 32.
uint32_t GetBrxLinkStatus(char* value);
uint32_t GetBrxIpv6Enable(char* value);
uint32_t GetBrxWirelessIpv6Enable(char* value);
// The addresses, each followed by a tab: at most as many as the reply holds
// whole, whatever count it claims.
uint32_t GetBrxIpv6Addr(char* value);
uint32_t GetBrxWirelessIpv6Addr(char* value);
uint32_t GetBrxPrivacyLevel(char* value);

uint32_t GetBrxSystemUuid(char* value);
uint32_t GetBrxMacAddress(char* value);
uint32_t GetBrxWirelessMacAddr(char* value);
uint32_t GetBrxIpv4Addr(char* value);
uint32_t GetBrxWirelessIpv4Addr(char* value);
uint32_t GetBrxConfigState(char* value);
uint32_t GetBrxProvisioningMode(char* value);

// Over the firmware's wireless-microcode partition; without one both
// identifiers read as 0.
uint32_t GetWlanUcodeMismatch(char* value);
uint32_t GetWlanUcodeFw(char* value);
uint32_t GetWlanUcodeFwName(char* value);
// Over the first listed wireless adapter on the PCI bus.
uint32_t GetWlanHwName(char* value);
uint32_t GetWlanHwId(char* value);
