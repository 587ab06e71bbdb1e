#pragma once
// Address lists of the settings ("127.0.0.1", "::1", "10.0.0.0/8", "fd00::/8"): who may see the
// operator's endpoints and whose X-Forwarded-For is believed.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::gs {

struct AddressRange {
  std::array<uint8_t, 16> prefix{};  // IPv4 as IPv4-mapped IPv6
  int bits = 128;
};

// An address or ADDRESS/BITS; nullopt when it is neither.
std::optional<AddressRange> ParseAddressRange(std::string_view text);
// Whether the address (text, IPv4 or IPv6, IPv4-mapped included) is in one of the ranges.
bool InRanges(const std::vector<AddressRange>& ranges, std::string_view address);

// The client behind trusted proxies: X-Forwarded-For read from the right, skipping the addresses
// of trusted proxies; the peer itself when it is not a trusted proxy or the header says nothing
// usable.
std::string ClientAddress(const std::vector<AddressRange>& trustedProxies, const std::string& peer,
                          std::string_view forwardedFor);

}  // namespace fw::gs
