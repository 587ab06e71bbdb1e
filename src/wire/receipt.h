#pragma once
// Signed proofs that the game server accepts from the reader's local services.
//
// Store receipt (the `message` of a purchase report): the JSON record StoreReceipt,
//   {"productId":"heart_20","transactionId":"T-1","signature":"<hex>"}
// where signature = lower-case hex of HMAC-SHA256(storeKey, productId + "|" + transactionId).
//
// Identity assertion (the value after "?g=" or "?f=" in account linking), URL-safe text:
//   <subject>.<issuedAt>.<hex>
// where subject is 1-128 characters of [A-Za-z0-9_-], issuedAt is Unix seconds in decimal and
// hex = HMAC-SHA256(signInKey, provider + "|" + subject + "|" + issuedAt), provider "g" or "f".
// An assertion is good for a limited time after issuedAt (the server's setting).
//
// A real store's or sign-in provider's verification replaces these checks on the server side.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json_record.h"

namespace fw {

struct StoreReceipt {
  std::string productId;
  std::string transactionId;
  std::string signature;
  FW_RECORD(StoreReceipt, productId, transactionId, signature)
};

inline std::string HexOf(const unsigned char* data, std::size_t size) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

inline std::string HmacSha256Hex(std::string_view key, std::string_view message) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &size))
    return {};
  return HexOf(mac, size);
}

// Comparison whose time does not depend on where the texts differ.
inline bool SameSecretText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

inline std::string ReceiptSignature(std::string_view storeKey, std::string_view productId,
                                    std::string_view transactionId) {
  std::string message(productId);
  message += '|';
  message += transactionId;
  return HmacSha256Hex(storeKey, message);
}

inline StoreReceipt SignReceipt(std::string_view storeKey, const std::string& productId,
                                const std::string& transactionId) {
  return StoreReceipt{productId, transactionId, ReceiptSignature(storeKey, productId, transactionId)};
}

// A receipt with an empty key never verifies: an unconfigured secret must not accept forgeries.
inline bool VerifyReceipt(std::string_view storeKey, const StoreReceipt& receipt) {
  if (storeKey.empty() || receipt.productId.empty() || receipt.transactionId.empty()) return false;
  return SameSecretText(receipt.signature, ReceiptSignature(storeKey, receipt.productId, receipt.transactionId));
}

struct IdentityAssertion {
  std::string provider;  // "g" or "f"
  std::string subject;
  int64_t issuedAt = 0;
};

inline bool IsAssertionSubject(std::string_view subject) {
  if (subject.empty() || subject.size() > 128) return false;
  for (char c : subject) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

inline std::string AssertionSignature(std::string_view signInKey, std::string_view provider, std::string_view subject,
                                      int64_t issuedAt) {
  std::string message(provider);
  message += '|';
  message += subject;
  message += '|';
  message += std::to_string(issuedAt);
  return HmacSha256Hex(signInKey, message);
}

inline std::string MakeIdentityAssertion(std::string_view signInKey, std::string_view provider,
                                         const std::string& subject, int64_t issuedAt) {
  return subject + "." + std::to_string(issuedAt) + "." + AssertionSignature(signInKey, provider, subject, issuedAt);
}

// The assertion's identity when it is well formed, signed with the key, and issued no longer than
// maxAgeSeconds before now (and not more than a minute in the future).
inline std::optional<IdentityAssertion> VerifyIdentityAssertion(std::string_view signInKey, std::string_view provider,
                                                                std::string_view text, int64_t now,
                                                                int64_t maxAgeSeconds) {
  if (signInKey.empty()) return std::nullopt;
  auto firstDot = text.find('.');
  auto lastDot = text.rfind('.');
  if (firstDot == std::string_view::npos || firstDot == lastDot) return std::nullopt;
  std::string_view subject = text.substr(0, firstDot);
  std::string_view issued = text.substr(firstDot + 1, lastDot - firstDot - 1);
  std::string_view signature = text.substr(lastDot + 1);
  if (!IsAssertionSubject(subject) || issued.empty() || issued.size() > 18) return std::nullopt;
  int64_t issuedAt = 0;
  for (char c : issued) {
    if (c < '0' || c > '9') return std::nullopt;
    issuedAt = issuedAt * 10 + (c - '0');
  }
  if (!SameSecretText(signature, AssertionSignature(signInKey, provider, subject, issuedAt))) return std::nullopt;
  if (issuedAt > now + 60 || now - issuedAt > maxAgeSeconds) return std::nullopt;
  return IdentityAssertion{std::string(provider), std::string(subject), issuedAt};
}

}  // namespace fw
