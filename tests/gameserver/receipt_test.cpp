/*
 * Checks the Ed25519 signing helpers and the two signed texts built on them, store receipts and
 * identity assertions. Each test first shows that a matching key pair verifies, then alters a key,
 * a field, the signature or the time and expects a refusal. The cases run without a server, since
 * keys, text and the current time are passed in as arguments.
 */
#include "wire/receipt.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>

namespace fw {
namespace {

// The first test vector of RFC 8032 (Ed25519, empty message): keys are raw bytes as hex.
TEST(Signing, Ed25519KnownAnswerAndKeyHandling) {
  const std::string privateKey = "9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f";
  const std::string publicKey = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
  const std::string signature =
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
      "655141438e7a100b";
  // Ed25519 signatures are deterministic, so the exact text can be compared and not just verified.
  EXPECT_EQ(PublicKeyOf(privateKey), publicKey);
  EXPECT_EQ(SignText(privateKey, ""), signature);
  EXPECT_TRUE(VerifyText(publicKey, "", signature));

  SigningKeys fresh = NewSigningKeys();
  // 32 bytes written as 64 hex digits.
  EXPECT_EQ(fresh.privateKey.size(), 64u);
  EXPECT_EQ(PublicKeyOf(fresh.privateKey), fresh.publicKey);
  EXPECT_NE(fresh.privateKey, NewSigningKeys().privateKey);
  // Four ways to be no key: empty, not hex, half the length, and the right length with two
  // characters that are not hex digits.
  for (const char* bad : {"", "key", "9d61b19deffd5a60ba844af492ec2cc4",
                          "zz61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"}) {
    EXPECT_FALSE(CanSign(bad)) << bad;
    EXPECT_EQ(SignText(bad, "m"), "") << bad;
    // The signature is a good one for the empty message, so the key alone causes the refusal.
    EXPECT_FALSE(VerifyText(bad, "", signature)) << bad;
  }
}

TEST(StoreReceipt, OnlyThePrivateKeyMakesAReceiptThePublicKeyTakes) {
  const SigningKeys store = NewSigningKeys();
  // The one accepted receipt; the altered ones below start as copies of it.
  StoreReceipt good = SignReceipt(store.privateKey, "heart_20", "T-1");
  EXPECT_TRUE(VerifyReceipt(store.publicKey, good));
  // The text the reader puts into the purchase report reads back into the same receipt.
  EXPECT_TRUE(VerifyReceipt(store.publicKey, FromJsonText<StoreReceipt>(ToJsonText(good))));

  StoreReceipt otherProduct = good;
  otherProduct.productId = "heart_1500";
  StoreReceipt otherTransaction = good;
  otherTransaction.transactionId = "T-2";
  StoreReceipt truncated = good;
  // Leaves an odd number of hex digits, which cannot be whole bytes.
  truncated.signature.pop_back();
  StoreReceipt flipped = good;
  // Picks a digit that surely differs from the one in place, whatever the random key produced.
  flipped.signature[10] = flipped.signature[10] == '0' ? '1' : '0';
  // What a holder of the public key alone could try: it as a signing key, or as an HMAC secret.
  StoreReceipt signedWithPublic = SignReceipt(store.publicKey, "heart_20", "T-1");
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const std::string message = "heart_20|T-1";
  HMAC(EVP_sha256(), store.publicKey.data(), static_cast<int>(store.publicKey.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &size);
  // A well-formed receipt whose signature is an HMAC-SHA256 keyed with the public key's text, so a
  // verifier that confused the two schemes would take it.
  StoreReceipt hmac{"heart_20", "T-1", HexOf(mac, size)};
  struct Case {
    const char* name;
    std::string key;
    StoreReceipt receipt;
  };
  // The first three rows keep the good receipt and change the key; the others keep the right
  // public key and change the receipt.
  const Case cases[] = {
      {"another store's key", NewSigningKeys().publicKey, good},
      {"the private key taken for the public one", store.privateKey, good},
      {"no key", "", good},
      {"product changed", store.publicKey, otherProduct},
      {"transaction changed", store.publicKey, otherTransaction},
      {"signature truncated", store.publicKey, truncated},
      {"signature changed", store.publicKey, flipped},
      {"signed with the public key", store.publicKey, signedWithPublic},
      {"HMAC with the public key", store.publicKey, hmac},
      {"empty transaction", store.publicKey, SignReceipt(store.privateKey, "heart_20", "")},
  };
  for (const auto& c : cases) EXPECT_FALSE(VerifyReceipt(c.key, c.receipt)) << c.name;
}

TEST(IdentityAssertion, VerifiesForItsProviderWithinItsLifetime) {
  const SigningKeys signIn = NewSigningKeys();
  const std::string& sk = signIn.privateKey;
  const std::string& pk = signIn.publicKey;
  // A fixed time, handed to both the maker and the verifier, so the lifetime checks do not depend
  // on the machine's clock.
  const int64_t issued = 1'700'000'000;
  std::string text = MakeIdentityAssertion(sk, "g", "user-42", issued);
  // Ten seconds into a lifetime of 600.
  auto identity = VerifyIdentityAssertion(pk, "g", text, issued + 10, 600);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->subject, "user-42");
  EXPECT_EQ(identity->provider, "g");

  struct Case {
    const char* name;
    std::string key, provider, text;
    int64_t now;
  };
  // Expiry is tried one second past the lifetime, at 601. "user-42" has 7 characters, so substr(7)
  // keeps the rest of the text and only the subject differs from what was signed. "a&b" is signed
  // with the right key and refused for its characters.
  const Case cases[] = {
      {"other provider", pk, "f", text, issued},
      {"other key", NewSigningKeys().publicKey, "g", text, issued},
      {"the private key taken for the public one", sk, "g", text, issued},
      {"signed with the public key", pk, "g", MakeIdentityAssertion(pk, "g", "user-42", issued), issued},
      {"expired", pk, "g", text, issued + 601},
      {"from the future", pk, "g", text, issued - 120},
      {"subject changed", pk, "g", "user-43" + text.substr(7), issued},
      {"no dots", pk, "g", "garbage", issued},
      {"unsafe subject", pk, "g", MakeIdentityAssertion(sk, "g", "a&b", issued), issued},
      {"no key", "", "g", text, issued},
  };
  for (const auto& c : cases) EXPECT_FALSE(VerifyIdentityAssertion(c.key, c.provider, c.text, c.now, 600)) << c.name;
}

}  // namespace
}  // namespace fw
