/*
 * Signs and checks short statements with Ed25519: store receipts and sign-in assertions. Both
 * kinds go through SignText and VerifyText, with keys and signatures passed as hex and decoded by
 * BytesOfHex. ReceiptMessage and AssertionMessage build the exact bytes that are signed, so signer
 * and verifier must share them, and a change there invalidates signatures already issued. Failures
 * come back as an empty string, false or nullopt, not as exceptions of this code's own.
 */
#include "wire/receipt.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <vector>

namespace fw {

namespace {

// Ed25519 fixes these sizes: 32 bytes for the private seed and for the public key, 64 for a
// signature.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using MdPtr = std::unique_ptr<EVP_MD_CTX, MdFree>;

// Lower-case or upper-case hex of exactly `size` bytes; nullopt otherwise.
std::optional<std::vector<unsigned char>> BytesOfHex(std::string_view hex, std::size_t size) {
  // The exact length also keeps the pair indexing below in range.
  if (hex.size() != size * 2) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<unsigned char> out(size);
  for (std::size_t i = 0; i < size; ++i) {
    int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    // Tested before the shift, since -1 marks a character that is no hex digit. For "1f", hi is 1
    // and lo is 15, giving 31.
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return out;
}

KeyPtr PrivateKey(std::string_view hex) {
  auto raw = BytesOfHex(hex, kKeyBytes);
  if (!raw) return nullptr;
  return KeyPtr(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw->data(), raw->size()));
}

KeyPtr PublicKey(std::string_view hex) {
  auto raw = BytesOfHex(hex, kKeyBytes);
  if (!raw) return nullptr;
  return KeyPtr(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw->data(), raw->size()));
}

std::string PublicHex(EVP_PKEY* key) {
  unsigned char raw[kKeyBytes];
  // OpenSSL reads the buffer's capacity from `size` and writes the key's length back into it.
  std::size_t size = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1 || size != kKeyBytes) return "";
  return HexOf(raw, size);
}

// The opening words differ from those of AssertionMessage, so a signature made for one kind of
// statement does not verify as the other, even under the same key.
std::string ReceiptMessage(std::string_view productId, std::string_view transactionId) {
  std::string message = "fablewick receipt|";
  message += productId;
  message += '|';
  message += transactionId;
  return message;
}

std::string AssertionMessage(std::string_view provider, std::string_view subject, int64_t issuedAt) {
  std::string message = "fablewick assertion|";
  message += provider;
  message += '|';
  message += subject;
  message += '|';
  message += std::to_string(issuedAt);
  return message;
}

}  // namespace

std::string HexOf(const unsigned char* data, std::size_t size) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

// Either both keys are filled or both are empty. The private key is the random seed itself in hex;
// the public key is derived from it.
SigningKeys NewSigningKeys() {
  unsigned char seed[kKeyBytes];
  if (RAND_bytes(seed, sizeof seed) != 1) return {};
  SigningKeys keys;
  keys.privateKey = HexOf(seed, sizeof seed);
  keys.publicKey = PublicKeyOf(keys.privateKey);
  if (keys.publicKey.empty()) return {};
  return keys;
}

std::string PublicKeyOf(std::string_view privateKey) {
  KeyPtr key = PrivateKey(privateKey);
  return key ? PublicHex(key.get()) : "";
}

std::string SignText(std::string_view privateKey, std::string_view message) {
  KeyPtr key = PrivateKey(privateKey);
  MdPtr md(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing and takes the message in
  // one call.
  if (!key || !md || EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key.get()) != 1) return "";
  unsigned char signature[kSignatureBytes];
  std::size_t size = sizeof signature;
  if (EVP_DigestSign(md.get(), signature, &size, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1 ||
      size != kSignatureBytes)
    return "";
  return HexOf(signature, size);
}

// A malformed key or signature counts as a failed check, the same as a mismatch.
bool VerifyText(std::string_view publicKey, std::string_view message, std::string_view signature) {
  KeyPtr key = PublicKey(publicKey);
  auto raw = BytesOfHex(signature, kSignatureBytes);
  MdPtr md(EVP_MD_CTX_new());
  if (!key || !raw || !md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Compared with 1 because OpenSSL may return a negative value on error, which would otherwise
  // convert to true.
  return EVP_DigestVerify(md.get(), raw->data(), raw->size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// With an unusable key the receipt still comes back, but with an empty signature, which
// VerifyReceipt refuses.
StoreReceipt SignReceipt(std::string_view storePrivateKey, const std::string& productId,
                         const std::string& transactionId) {
  return StoreReceipt{productId, transactionId, SignText(storePrivateKey, ReceiptMessage(productId, transactionId))};
}

bool VerifyReceipt(std::string_view storePublicKey, const StoreReceipt& receipt) {
  if (receipt.productId.empty() || receipt.transactionId.empty()) return false;
  return VerifyText(storePublicKey, ReceiptMessage(receipt.productId, receipt.transactionId), receipt.signature);
}

// Leaves out '.', which separates the parts of an assertion, and '|', which separates the fields
// of the signed message.
bool IsAssertionSubject(std::string_view subject) {
  if (subject.empty() || subject.size() > 128) return false;
  for (char c : subject) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The subject is not checked here. One with a dot, such as "a.b", is refused on verification: the
// time field would then read "b." followed by the number.
std::string MakeIdentityAssertion(std::string_view signInPrivateKey, std::string_view provider,
                                  const std::string& subject, int64_t issuedAt) {
  return subject + "." + std::to_string(issuedAt) + "." +
         SignText(signInPrivateKey, AssertionMessage(provider, subject, issuedAt));
}

// The provider comes from the caller, not from the text, so an assertion signed for another
// provider fails the signature check.
std::optional<IdentityAssertion> VerifyIdentityAssertion(std::string_view signInPublicKey, std::string_view provider,
                                                         std::string_view text, int64_t now, int64_t maxAgeSeconds) {
  auto firstDot = text.find('.');
  auto lastDot = text.rfind('.');
  // Needs two different dots; no dot at all or a single one is refused.
  if (firstDot == std::string_view::npos || firstDot == lastDot) return std::nullopt;
  std::string_view subject = text.substr(0, firstDot);
  std::string_view issued = text.substr(firstDot + 1, lastDot - firstDot - 1);
  std::string_view signature = text.substr(lastDot + 1);
  // At most 18 digits fit in int64, so the loop below cannot overflow.
  if (!IsAssertionSubject(subject) || issued.empty() || issued.size() > 18) return std::nullopt;
  int64_t issuedAt = 0;
  for (char c : issued) {
    if (c < '0' || c > '9') return std::nullopt;
    issuedAt = issuedAt * 10 + (c - '0');
  }
  if (!VerifyText(signInPublicKey, AssertionMessage(provider, subject, issuedAt), signature)) return std::nullopt;
  // Both limits are inclusive. With now = 1000 and a maximum age of 300, times from 700 to 1060
  // pass, while 699 and 1061 are refused.
  if (issuedAt > now + 60 || now - issuedAt > maxAgeSeconds) return std::nullopt;
  return IdentityAssertion{std::string(provider), std::string(subject), issuedAt};
}

}  // namespace fw
