/*
 * Tries the client-input checks with values just inside and just outside each limit, and then the
 * month arithmetic that api.h declares. The tests share no fixture or state. Where several
 * refusals stand together, each input breaks a different rule, so a failure points to the check
 * that went missing.
 */
#include "service/validation.h"

#include <gtest/gtest.h>

#include "service/api.h"

namespace iw::server {
namespace {

TEST(Validation, EmailsAreNormalisedThenCheckedRoughlyAsTheAppDoes) {
  EXPECT_EQ(normalizeEmail("  Ann.Lee@Example.ORG\t"), "ann.lee@example.org");
  struct Row {
    const char* email;
    bool ok;
  };
  const Row rows[] = {
      {"a@b.co", true},        {"ann+notes@mail.example.org", true}, {"a@b", false},
      {"@example.org", false}, {"a@.org", false},                    {"a@example.", false},
      {"a@@example.org", false}, {"a b@example.org", false},         {"", false},
  };
  for (const Row& r : rows) EXPECT_EQ(isValidEmail(r.email), r.ok) << r.email;
  // "@example.org" is 12 characters long, so 242 more reach the limit exactly and 243 pass it by
  // one.
  EXPECT_TRUE(isValidEmail(std::string(242, 'a') + "@example.org"));  // 254 characters
  EXPECT_FALSE(isValidEmail(std::string(243, 'a') + "@example.org"));
}

TEST(Validation, IdsAndSequenceNumbersTakeOnlyTheirExactForms) {
  EXPECT_TRUE(isUuid("0f8fad5b-d9cb-469f-a165-70867728950e"));
  EXPECT_FALSE(isUuid("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  // The right digits without their dashes: 32 characters instead of 36.
  EXPECT_FALSE(isUuid("0f8fad5bd9cb469fa16570867728950e"));
  EXPECT_TRUE(isBlobId(std::string(64, 'f')));
  // "g" is the first letter after the hex digits.
  EXPECT_FALSE(isBlobId(std::string(64, 'g')));
  EXPECT_EQ(parseSeq("0"), 0);
  EXPECT_EQ(parseSeq("9223372036854775807"), INT64_MAX);
  // The number one above INT64_MAX also has 19 digits, so the overflow check has to catch it, not
  // the length check.
  for (const char* bad : {"", "-1", "+1", "1.0", " 1", "9223372036854775808", "0x10"})
    EXPECT_FALSE(parseSeq(bad)) << bad;
}

TEST(Validation, EnvelopesMustBeVersionTwoWithTheirOwnSaltAndParameters) {
  const std::string salt = "q7f2NzpxBHxUa7gj7JV+aQ==";
  const Kdf kdf{3, 67108864};
  // Varies version, salt and ops; mem is fixed at the value in kdf. The version goes in as raw
  // JSON, without quotes.
  auto envelope = [&](const std::string& v, const std::string& s, int ops) {
    return "{\"v\":" + v + ",\"kdf\":{\"alg\":\"argon2id13\",\"ops\":" + std::to_string(ops) +
           ",\"mem\":67108864,\"salt\":\"" + s + "\"},\"pw\":{\"nonce\":\"n\",\"ct\":\"c\"},\"rk\":{\"ct\":\"C\",\"nonce\":\"N\"}}";
  };
  auto rk = checkEnvelope(envelope("2", salt, 3), salt, kdf);
  ASSERT_TRUE(rk);
  EXPECT_EQ(*rk, "{\"ct\":\"C\",\"nonce\":\"N\"}");  // member order does not matter
  // The next three each change one thing from the accepted envelope: the version, the salt, then
  // ops.
  EXPECT_FALSE(checkEnvelope(envelope("1", salt, 3), salt, kdf));
  EXPECT_FALSE(checkEnvelope(envelope("2", "other", 3), salt, kdf));
  EXPECT_FALSE(checkEnvelope(envelope("2", salt, 4), salt, kdf));
  EXPECT_FALSE(checkEnvelope("{\"v\":2}", salt, kdf));
  EXPECT_FALSE(checkEnvelope("[]", salt, kdf));
  EXPECT_TRUE(isAcceptableKdf({3, 67108864}));
  EXPECT_TRUE(isAcceptableKdf({16, 1073741824}));
  // One step outside the bounds each time: ops below 3 and above 16, then mem one below its
  // minimum.
  EXPECT_FALSE(isAcceptableKdf({2, 67108864}));
  EXPECT_FALSE(isAcceptableKdf({17, 67108864}));
  EXPECT_FALSE(isAcceptableKdf({3, 67108863}));
}

TEST(TrafficMonth, ResetsAtTheStartOfTheNextUtcMonthAcrossTheYearEnd) {
  const std::int64_t dec31late = 1798761599000;  // 2026-12-31T23:59:59Z
  const std::int64_t jan1 = 1798761600000;       // 2027-01-01T00:00:00Z
  EXPECT_EQ(nextMonthStart(dec31late), jan1);
  // The keys of neighbouring months differ by 1 even over New Year. A key written as year and
  // month digits would jump by 89, from 202612 to 202701.
  EXPECT_EQ(monthKey(jan1), monthKey(dec31late) + 1);
  EXPECT_EQ(nextMonthStart(jan1), 1801440000000);  // 2027-02-01
  // One day on, since 29 February is the last day of that month in a leap year.
  EXPECT_EQ(nextMonthStart(1709164800000), 1709251200000);  // 2024-02-29 -> 2024-03-01
}

}  // namespace
}  // namespace iw::server
