/*
 * Builds the token in two passes: entropy fills the whole buffer in chunks first, and only then is
 * it encoded, so a failed call yields an error and not a shortened token.
 */
#include "common/random.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace iw {

Result<std::string> makeHexToken(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  // getentropy hands out at most 256 bytes per call.
  for (std::size_t done = 0; done < bytes;) {
    std::size_t n = std::min<std::size_t>(256, bytes - done);
    if (getentropy(raw.data() + done, n) != 0) return fail(std::string("random: ") + std::strerror(errno));
    done += n;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : raw) {
    // High nibble first: byte 0x2f becomes "2f".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

}  // namespace iw
