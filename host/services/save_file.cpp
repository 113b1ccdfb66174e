#include "services/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/random.h"
#include "services/form_decoding.h"
#include "common/file_io.h"
#include "common/unique_fd.h"
#include "storage/utf8.h"

namespace iw {
namespace {

// The longest file name the usual Linux file systems take.
constexpr std::size_t kMaxNameBytes = 255;

// At most max bytes of text, cut between characters.
std::string_view utf8Prefix(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// "." + name + "." + suffix + ".tmp", with the name shortened where a long
// target name would push the temporary one past the file system's limit.
std::string temporaryName(std::string_view name, std::string_view suffix) {
  const std::size_t extra = 1 + 1 + suffix.size() + 4;
  return "." + std::string(utf8Prefix(name, kMaxNameBytes - extra)) + "." + std::string(suffix) + ".tmp";
}

}  // namespace

std::string proposedSaveName(std::string_view header) {
  // A raw "&" ends a form value; the page encodes its own as %26.
  const std::string decoded = toValidUtf8(formDecode(header.substr(0, header.find('&'))));
  std::string out;
  out.reserve(decoded.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const auto c = static_cast<unsigned char>(decoded[i]);
    if (c == '/' || c == ':' || c < 0x20 || c == 0x7F) {
      out.push_back('_');
    } else if (c == 0xC2 && i + 1 < decoded.size() && static_cast<unsigned char>(decoded[i + 1]) <= 0x9F) {
      out.push_back('_');  // U+0080 to U+009F, the C1 controls
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

Result<void> replaceFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  const std::string name = toValidUtf8(target.filename().native());
  auto suffix = makeHexToken(4);
  if (!suffix) return std::move(suffix).takeError();
  const std::filesystem::path temporary = dir / temporaryName(name, *suffix);

  // O_EXCL: whatever already sits under this name (a link planted in a shared
  // folder, say) is not ours to write through or to remove.
  UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file) return systemError();
  auto written = [&]() -> Result<void> {
    if (auto ok = writeAll(file.get(), bytes); !ok) return ok;
    if (::fsync(file.get()) != 0) return systemError();
    if (file.close() != 0) return systemError();
    if (::rename(temporary.c_str(), target.c_str()) != 0) return systemError();
    return success();
  }();
  if (!written) {
    (void)file.close();
    ::unlink(temporary.c_str());
    return written;
  }
  return syncFolder(dir);
}

}  // namespace iw
