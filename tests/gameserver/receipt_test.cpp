#include "wire/receipt.h"

#include <gtest/gtest.h>

namespace fw {
namespace {

TEST(StoreReceipt, SignedReceiptVerifiesAndAnyChangeBreaksIt) {
  StoreReceipt good = SignReceipt("key", "heart_20", "T-1");
  EXPECT_TRUE(VerifyReceipt("key", good));
  // The text the reader puts into the purchase report reads back into the same receipt.
  EXPECT_TRUE(VerifyReceipt("key", FromJsonText<StoreReceipt>(ToJsonText(good))));

  struct Case {
    const char* name;
    std::string key;
    StoreReceipt receipt;
  };
  StoreReceipt otherProduct = good;
  otherProduct.productId = "heart_1500";
  StoreReceipt otherTransaction = good;
  otherTransaction.transactionId = "T-2";
  StoreReceipt upperHex = good;
  for (auto& c : upperHex.signature) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  StoreReceipt truncated = good;
  truncated.signature.pop_back();
  const Case cases[] = {
      {"other key", "other", good},
      {"empty key", "", SignReceipt("", "heart_20", "T-1")},
      {"product changed", "key", otherProduct},
      {"transaction changed", "key", otherTransaction},
      {"signature case changed", "key", upperHex},
      {"signature truncated", "key", truncated},
      {"empty transaction", "key", SignReceipt("key", "heart_20", "")},
  };
  for (const auto& c : cases) EXPECT_FALSE(VerifyReceipt(c.key, c.receipt)) << c.name;
}

TEST(IdentityAssertion, VerifiesForItsProviderWithinItsLifetime) {
  const int64_t issued = 1'700'000'000;
  std::string text = MakeIdentityAssertion("sk", "g", "user-42", issued);
  auto identity = VerifyIdentityAssertion("sk", "g", text, issued + 10, 600);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->subject, "user-42");
  EXPECT_EQ(identity->provider, "g");

  struct Case {
    const char* name;
    std::string key, provider, text;
    int64_t now;
  };
  const Case cases[] = {
      {"other provider", "sk", "f", text, issued},
      {"other key", "xx", "g", text, issued},
      {"expired", "sk", "g", text, issued + 601},
      {"from the future", "sk", "g", text, issued - 120},
      {"subject changed", "sk", "g", "user-43" + text.substr(7), issued},
      {"no dots", "sk", "g", "garbage", issued},
      {"unsafe subject", "sk", "g", MakeIdentityAssertion("sk", "g", "a&b", issued), issued},
      {"empty key", "", "g", MakeIdentityAssertion("", "g", "user", issued), issued},
  };
  for (const auto& c : cases) EXPECT_FALSE(VerifyIdentityAssertion(c.key, c.provider, c.text, c.now, 600)) << c.name;
}

}  // namespace
}  // namespace fw
