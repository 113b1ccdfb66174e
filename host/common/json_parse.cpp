/*
 * Reads common JSON in one pass and leaves the rest to nlohmann. parseJson first tries Reader,
 * whose document() descends through parseValue into objects, arrays, strings and integers, all
 * moving the same pointer forward. A nullopt from one of them passes straight up and drops the
 * partial value. It means "not taken", not "invalid": the full parser then starts again from the
 * beginning and gives the value or throws.
 */
#include "common/json_parse.h"

#include <array>
#include <cstdint>
#include <string>

namespace iw {
namespace {

using Json = nlohmann::json;

// Bounds the recursion, and with it the stack used. The outermost value has depth 0, so 128 nested
// arrays are read and a 129th is declined.
constexpr int kMaxDepth = 128;
constexpr std::size_t kMaxIntegerDigits = 18;  // never overflows 64 bits

// Bytes a string may hold as they are: printable ASCII other than the quote
// and the backslash. Everything else takes the careful path.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  // The range takes in 0x7F, which JSON allows unescaped. Bytes from 0x80 up stay false and are
  // checked as UTF-8 instead.
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// Works on text it does not own, which must outlive it. A string_view has no terminator to stop
// at, so p_ is compared with end_ before a byte is read. After a nullopt p_ stays where reading
// stopped, so a Reader serves for one document() call.
class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<Json> document() {
    skipSpace();
    auto value = parseValue(0);
    if (!value) return std::nullopt;
    skipSpace();
    // Anything but space after the value, as in "[1]x", declines the whole text.
    if (p_ != end_) return std::nullopt;
    return value;
  }

 private:
  const char* p_;
  const char* end_;

  // char may be signed; without the cast, bytes from 0x80 up could turn into negative indexes into
  // kPlain and fail the range checks for UTF-8.
  static unsigned char byte(const char* at) { return static_cast<unsigned char>(*at); }

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    // Does not look at what follows the word: for "truex" it takes "true", and the caller then
    // declines at the "x".
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  std::optional<Json> parseValue(int depth) {
    if (p_ == end_) return std::nullopt;
    switch (*p_) {
      case '"': {
        auto text = parseString();
        if (!text) return std::nullopt;
        return Json(std::move(*text));
      }
      case '{': return depth < kMaxDepth ? parseObject(depth + 1) : std::nullopt;
      case '[': return depth < kMaxDepth ? parseArray(depth + 1) : std::nullopt;
      case 't': return literal("true") ? std::optional<Json>(Json(true)) : std::nullopt;
      case 'f': return literal("false") ? std::optional<Json>(Json(false)) : std::nullopt;
      case 'n': return literal("null") ? std::optional<Json>(Json(nullptr)) : std::nullopt;
      // Takes every other character too. A "+" or a stray "]" has no digits, so parseInteger
      // declines it.
      default: return parseInteger();
    }
  }

  std::optional<Json> parseObject(int depth) {
    ++p_;  // {
    Json object = Json::object();
    skipSpace();
    // The empty object is settled before the loop, because inside it a key must follow. That is
    // also how the trailing comma in {"a":1,} is declined.
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return object;
    }
    for (;;) {
      skipSpace();
      if (p_ == end_ || *p_ != '"') return std::nullopt;
      auto key = parseString();
      if (!key) return std::nullopt;
      skipSpace();
      if (p_ == end_ || *p_ != ':') return std::nullopt;
      ++p_;
      skipSpace();
      auto value = parseValue(depth);
      if (!value) return std::nullopt;
      // A repeated key: the later value wins, as in nlohmann's own reader.
      object[std::move(*key)] = std::move(*value);
      skipSpace();
      if (p_ == end_) return std::nullopt;
      if (*p_ == '}') {
        ++p_;
        return object;
      }
      if (*p_ != ',') return std::nullopt;
      ++p_;
    }
  }

  std::optional<Json> parseArray(int depth) {
    ++p_;  // [
    Json array = Json::array();
    skipSpace();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return array;
    }
    for (;;) {
      skipSpace();
      // After a trailing comma this meets the "]", which parseValue declines, so "[1,]" is not
      // taken.
      auto value = parseValue(depth);
      if (!value) return std::nullopt;
      array.push_back(std::move(*value));
      skipSpace();
      if (p_ == end_) return std::nullopt;
      if (*p_ == ']') {
        ++p_;
        return array;
      }
      if (*p_ != ',') return std::nullopt;
      ++p_;
    }
  }

  // Whole numbers only; nlohmann keeps one without a sign as unsigned.
  std::optional<Json> parseInteger() {
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const char* digits = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    const auto count = static_cast<std::size_t>(p_ - digits);
    // Declines a lone "-", more than 18 digits, and leading zeros such as "01"; a single "0"
    // passes.
    if (count == 0 || count > kMaxIntegerDigits || (count > 1 && *digits == '0')) return std::nullopt;
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return std::nullopt;
    std::uint64_t n = 0;
    for (const char* d = digits; d != p_; ++d) n = n * 10 + static_cast<std::uint64_t>(*d - '0');
    // With at most 18 digits n is below 10^18 and fits a signed 64-bit integer, so the negation
    // cannot overflow. "-0" becomes a signed 0.
    if (negative) return Json(-static_cast<std::int64_t>(n));
    return Json(n);
  }

  // Length of the well-formed UTF-8 sequence at p_ (RFC 3629: no overlong
  // forms, no surrogates, nothing past U+10FFFF), or 0.
  std::size_t utf8Sequence() const {
    const auto left = static_cast<std::size_t>(end_ - p_);
    const unsigned char b0 = byte(p_);
    // Checks the length first, so a sequence cut off by the end of the text gives 0 without
    // reading past it. The narrower bounds apply to the second byte: after 0xE0 it must be at
    // least 0xA0, which rules out overlong forms, and after 0xED at most 0x9F, which rules out
    // surrogates.
    auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
      return i < left && byte(p_ + i) >= lo && byte(p_ + i) <= hi;
    };
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    // Continuation bytes, 0xC0, 0xC1 and everything from 0xF5 up cannot begin a sequence.
    return 0;
  }

  std::optional<std::string> parseString() {
    ++p_;  // "
    std::string out;
    for (;;) {
      // A run of bytes kept as they are: plain ASCII and whole UTF-8 sequences.
      const char* run = p_;
      while (p_ != end_) {
        if (kPlain[byte(p_)]) {
          ++p_;
        } else if (byte(p_) >= 0x80) {
          const std::size_t n = utf8Sequence();
          if (n == 0) return std::nullopt;
          p_ += n;
        } else {
          break;
        }
      }
      // Copies the run in one step, which is what makes long strings fast. For a\nb the output
      // grows by "a", the newline and then "b"; a run may be empty, as between two escapes.
      out.append(run, p_);
      if (p_ == end_) return std::nullopt;
      if (*p_ == '"') {
        ++p_;
        return out;
      }
      // The length check also stops a backslash that ends the text, before p_[1] is read.
      if (*p_ != '\\' || end_ - p_ < 2) return std::nullopt;  // a raw control character
      char escaped;
      switch (p_[1]) {
        case '"': escaped = '"'; break;
        case '\\': escaped = '\\'; break;
        case '/': escaped = '/'; break;
        case 'b': escaped = '\b'; break;
        case 'f': escaped = '\f'; break;
        case 'n': escaped = '\n'; break;
        case 'r': escaped = '\r'; break;
        case 't': escaped = '\t'; break;
        default: return std::nullopt;  // \u and anything malformed
      }
      out.push_back(escaped);
      p_ += 2;
    }
  }
};

}  // namespace

std::optional<nlohmann::json> parseJsonQuickly(std::string_view text) { return Reader(text).document(); }

nlohmann::json parseJson(std::string_view text) {
  // Moves the value out of the optional; returning *quick itself would copy the whole tree.
  if (auto quick = parseJsonQuickly(text)) return std::move(*quick);
  return nlohmann::json::parse(text);
}

}  // namespace iw
