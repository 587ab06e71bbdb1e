#pragma once
// Signed proofs that the game server accepts from the reader's local services: the store
// stand-in's receipts and the sign-in stand-in's identity assertions.
//
// They are signed the way platform stores sign their receipts: with an Ed25519 private key that
// only the stand-in holds, and verified with the public key, which is all the game server holds.
// Nothing the server keeps can make a proof that it accepts. A key is the lower-case hex of its
// 32 raw bytes (the private key's seed, or the public key).
//
// Store receipt (the `message` of a purchase report): the JSON record StoreReceipt,
//   {"productId":"heart_20","transactionId":"T-1","signature":"<hex>"}
// where signature = lower-case hex of the Ed25519 signature of
//   "fablewick receipt|" + productId + "|" + transactionId.
//
// Identity assertion (the value after "?g=" or "?f=" in account linking), URL-safe text:
//   <subject>.<issuedAt>.<hex>
// where subject is 1-128 characters of [A-Za-z0-9_-], issuedAt is Unix seconds in decimal and
// hex = the Ed25519 signature of "fablewick assertion|" + provider + "|" + subject + "|" + issuedAt,
// provider "g" or "f". An assertion is good for a limited time after issuedAt (the server's setting).
//
// A real store's or sign-in provider's verification replaces these checks on the server side.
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

std::string HexOf(const unsigned char* data, std::size_t size);

// A fresh Ed25519 key pair, as hex.
struct SigningKeys {
  std::string privateKey;
  std::string publicKey;
};
SigningKeys NewSigningKeys();
// The public key of a private key; "" when the text is no private key.
std::string PublicKeyOf(std::string_view privateKey);
// Whether the text is a private key that can sign.
inline bool CanSign(std::string_view privateKey) { return !PublicKeyOf(privateKey).empty(); }

// The hex signature of the message; "" when the key cannot sign.
std::string SignText(std::string_view privateKey, std::string_view message);
// Whether signature is the key's signature of the message (false for a malformed key or signature).
bool VerifyText(std::string_view publicKey, std::string_view message, std::string_view signature);

StoreReceipt SignReceipt(std::string_view storePrivateKey, const std::string& productId,
                         const std::string& transactionId);
bool VerifyReceipt(std::string_view storePublicKey, const StoreReceipt& receipt);

struct IdentityAssertion {
  std::string provider;  // "g" or "f"
  std::string subject;
  int64_t issuedAt = 0;
};

bool IsAssertionSubject(std::string_view subject);

std::string MakeIdentityAssertion(std::string_view signInPrivateKey, std::string_view provider,
                                  const std::string& subject, int64_t issuedAt);

// The assertion's identity when it is well formed, signed with the private key of this public key,
// and issued no longer than maxAgeSeconds before now (and not more than a minute in the future).
std::optional<IdentityAssertion> VerifyIdentityAssertion(std::string_view signInPublicKey, std::string_view provider,
                                                         std::string_view text, int64_t now, int64_t maxAgeSeconds);

}  // namespace fw
