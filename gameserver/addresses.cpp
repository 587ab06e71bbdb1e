/*
 * Parses address text into 16 bytes, matches it against prefix ranges and picks the client address
 * of a proxied request. IPv4 is held in its IPv6-mapped form, so a single bit comparison serves
 * both families. ClientAddress leans on the parser and on InRanges for each hop it examines.
 */
#include "addresses.h"

#include <arpa/inet.h>

#include <cstring>

namespace fw::gs {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::array<uint8_t, 16>> ParseAddress(std::string_view text, bool& v4) {
  std::string s(Trim(text));
  // Brackets come off, so "[::1]" parses as "::1".
  if (s.size() > 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  std::array<uint8_t, 16> out{};
  in_addr a4{};
  if (inet_pton(AF_INET, s.c_str(), &a4) == 1) {
    out[10] = out[11] = 0xff;
    std::memcpy(out.data() + 12, &a4, 4);
    v4 = true;
    return out;
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, s.c_str(), &a6) == 1) {
    std::memcpy(out.data(), &a6, 16);
    v4 = false;
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::optional<AddressRange> ParseAddressRange(std::string_view text) {
  text = Trim(text);
  auto slash = text.find('/');
  bool v4 = false;
  auto address = ParseAddress(text.substr(0, slash), v4);
  if (!address) return std::nullopt;
  AddressRange r;
  r.prefix = *address;
  if (slash != std::string_view::npos) {
    std::string_view digits = text.substr(slash + 1);
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    int bits = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      bits = bits * 10 + (c - '0');
    }
    if (bits > (v4 ? 32 : 128)) return std::nullopt;
    r.bits = v4 ? bits + 96 : bits;
  }
  return r;
}

bool InRanges(const std::vector<AddressRange>& ranges, std::string_view address) {
  bool v4 = false;
  auto a = ParseAddress(address, v4);
  if (!a) return false;
  for (const auto& r : ranges) {
    bool match = true;
    for (int bit = 0; bit < r.bits && match; ++bit) {
      int byte = bit / 8, mask = 0x80 >> (bit % 8);
      match = ((*a)[byte] & mask) == (r.prefix[byte] & mask);
    }
    if (match) return true;
  }
  return false;
}

std::string ClientAddress(const std::vector<AddressRange>& trustedProxies, const std::string& peer,
                          std::string_view forwardedFor) {
  if (forwardedFor.empty() || !InRanges(trustedProxies, peer)) return peer;
  std::string client = peer;
  while (!forwardedFor.empty()) {
    auto comma = forwardedFor.rfind(',');
    std::string_view hop = Trim(comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1));
    forwardedFor = comma == std::string_view::npos ? std::string_view() : forwardedFor.substr(0, comma);
    bool v4 = false;
    if (!ParseAddress(hop, v4)) break;  // not an address: nothing further left is believed
    client = std::string(hop);
    if (!InRanges(trustedProxies, hop)) break;
  }
  return client;
}

}  // namespace fw::gs
