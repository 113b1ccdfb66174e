/*
 * Holds the quick reader against nlohmann::json::parse, which supplies the expected values and
 * error texts. expectAsNlohmann compares one text; one test feeds it fixed edge cases, another
 * feeds it generated documents, both whole and damaged. As declining is allowed there, a reader
 * that declined everything would pass both, so the last test requires that a typical call is
 * taken.
 */
#include "common/json_parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace iw {
namespace {

using Json = nlohmann::json;

// Equal values of equal types all the way down: nlohmann's own == calls 1
// and 1u equal, but commands check is_number_unsigned and the like.
bool same(const Json& a, const Json& b) {
  // Compared before the values, so a signed 1 and an unsigned 1 count as different.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // nlohmann's default object keeps its keys sorted, so equal objects yield them in the same
    // order. The sizes are equal by now, so ib cannot run past its end.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
      if (ia.key() != ib.key() || !same(ia.value(), ib.value())) return false;
    return true;
  }
  return a == b;
}

// Whatever the text, parseJson answers as nlohmann::json::parse does, and the
// quick reader either agrees or declines.
void expectAsNlohmann(const std::string& text) {
  SCOPED_TRACE(text);
  std::optional<Json> expected;
  std::string expectedError;
  try {
    expected = Json::parse(text);
  } catch (const Json::exception& e) {
    expectedError = e.what();
  }
  auto quick = parseJsonQuickly(text);
  // Declining is no failure here, but taking a text that nlohmann refuses is.
  if (quick) {
    ASSERT_TRUE(expected.has_value()) << "took text nlohmann refuses: " << expectedError;
    EXPECT_TRUE(same(*quick, *expected)) << quick->dump() << " != " << expected->dump();
  }
  try {
    Json got = parseJson(text);
    ASSERT_TRUE(expected.has_value());
    EXPECT_TRUE(same(got, *expected));
  } catch (const Json::exception& e) {
    EXPECT_FALSE(expected.has_value());
    // The messages can match in full, position included, because the fallback parses the whole
    // text from its start.
    EXPECT_EQ(e.what(), expectedError);
  }
}

TEST(JsonParse, ReadsTrickyTextExactlyAsNlohmannDoes) {
  // 123456789012345678 has 18 digits and is the longest kind the quick reader takes; the 19-digit
  // number after it goes to nlohmann. The strings written with byte escapes hold an overlong form,
  // a surrogate, a code point past U+10FFFF, a cut-off sequence and a lone continuation byte. The
  // 200 nested arrays exceed the depth limit of 128.
  const std::vector<std::string> cases = {
      // numbers: unsigned without a sign, -0, the 18-digit edge, fractions
      "0", "-0", "7", "-7", "123456789012345678", "-123456789012345678", "1234567890123456789",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "1.5", "1e3", "-1E-3", "01", "-",
      "1.", ".5", "+1", "00",
      // strings: escapes, UTF-8 of every length, broken UTF-8, raw control characters
      R"("")", R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u0041\u00e9")", R"("\ud83d\ude00")", R"("\ud83d")", R"("\x")",
      "\"ёж Ж 中 😀\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xE2\x82\"", "\"\x80\"",
      "\"a\x01\"", "\"tab\there\"", "\"open",
      // structure
      "{}", "[]", "  [ 1 , [ ] , { } ]  ", R"({"b":1,"a":2})", R"({"a":1,"a":2})", R"({"a":[1,{"b":null}]})",
      "[1,]", "{\"a\":1,}", "[1 2]", "{\"a\" 1}", "{1:2}", "[", "]", "", "   ", "true", "false", "null", "nul",
      "truex", "[true,false,null]", "\xEF\xBB\xBF[1]", "[1]x", "[1] [2]", "/* c */ 1",
      std::string(200, '[') + std::string(200, ']'),
      // what the page sends
      R"j({"statements":[{"sql":"INSERT INTO items (id) VALUES (?1)","params":["{\"id\":\"n\",\"body\":\"Привет\\nмир\"}",null,3,-1]}]})j",
  };
  for (const auto& text : cases) expectAsNlohmann(text);
}

// Random documents, then random damage to them: bytes changed, cut short.
TEST(JsonParse, AgreesWithNlohmannOnRandomAndDamagedText) {
  // A fixed seed makes a failing round come back on the next run. pick uses a plain remainder
  // because the standard distributions may give different numbers in different libraries.
  std::mt19937 random(20261231);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> pieces = {"a", "ё", "😀", "\\\"", "\\\\", "\\n", "\\u0001", " ", "\t", "/", "\xC3",
                                           "\xE0\xA0\x80", "\xFF"};
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    // Below depth 3 only the first four cases, all scalars, are drawn, so the recursion ends.
    switch (depth > 3 ? pick(4) : pick(7)) {
      // Subtracting 2^31 from a 32-bit number gives both signs, from -2147483648 to 2147483647.
      case 0: return std::to_string(static_cast<std::int64_t>(random()) - (1LL << 31));
      case 1: {
        std::string s = "\"";
        for (int i = pick(6); i > 0; --i) s += pieces[static_cast<std::size_t>(pick(static_cast<int>(pieces.size())))];
        return s + "\"";
      }
      case 2: return pick(2) ? "true" : "null";
      case 3: return pick(2) ? "-0" : "2.5";
      case 4: {
        std::string s = "[";
        for (int i = pick(4); i > 0; --i) s += value(depth + 1) + (i > 1 ? "," : "");
        return s + "]";
      }
      default: {
        std::string s = "{";
        // Up to three members share the keys k0 to k2, so repeated keys are frequent and the rule
        // that the later value wins gets tested.
        for (int i = pick(4); i > 0; --i) s += "\"k" + std::to_string(pick(3)) + "\":" + value(depth + 1) + (i > 1 ? "," : "");
        return s + "}";
      }
    }
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text = value(0);
    expectAsNlohmann(text);
    // An empty text would make pick divide by zero.
    if (text.empty()) continue;
    std::string damaged = text;
    // The literal has 13 characters, so index 13 is its ending NUL, which puts a raw control
    // character among the damage.
    damaged[static_cast<std::size_t>(pick(static_cast<int>(damaged.size())))] = "\"\\,:[]{}0-a\x80 "[pick(14)];
    expectAsNlohmann(damaged);
    // The cut length runs from 0 to one less than the size, so at least one byte is lost and the
    // text may be empty.
    expectAsNlohmann(text.substr(0, static_cast<std::size_t>(pick(static_cast<int>(text.size())))));
  }
}

TEST(JsonParse, TakesTheBridgesUsualTextOnItself) {
  std::string body;
  for (int i = 0; i < 200; ++i) body += "Съешь же ещё этих мягких \"булок\", да выпей\tчаю.\n";
  Json item = {{"id", "00000001-0000-4000-8000-000000000001"}, {"body", body}, {"updatedAt", 1700000000000}};
  Json args = {{"statements", {{{"sql", "INSERT INTO items (current) VALUES (?1)"}, {"params", {item.dump(), nullptr, 0, -3}}}}}};
  auto quick = parseJsonQuickly(args.dump());
  ASSERT_TRUE(quick.has_value());
  EXPECT_TRUE(same(*quick, Json::parse(args.dump())));
}

}  // namespace
}  // namespace iw
