/*
 * Steps through a recorded run and hands the disk states possible at chosen crash points to a
 * caller's check, with helpers that make repeatable blob bytes, write a state out as real files
 * and put a case into words. scanLosses drives a single DiskModel forward, so its points must
 * ascend. What a random loss keeps depends on the seed, the point and the attempt, and describe
 * prints all three.
 */
#include "power_loss.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <utility>

namespace iw::durability {
namespace {

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Taking h as a parameter lets calls be chained: passing one result into the next hashes several
// strings in order.
std::uint64_t fnv1a(std::string_view s, std::uint64_t h = 1469598103934665603ull) {
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

const char* opName(FileOp op) {
  switch (op) {
    case FileOp::Create: return "creation of";
    case FileOp::Write: return "write to";
    case FileOp::Truncate: return "truncation of";
    case FileOp::Sync: return "sync of";
    case FileOp::Delete: return "deletion of";
    case FileOp::Rename: return "rename of";
    case FileOp::SyncFolder: return "sync of folder";
    case FileOp::Mark: return "step";
  }
  return "?";
}

}  // namespace

// The size is mixed into the starting state, so one id gives different bytes at different sizes.
// For size 10 the first number fills bytes 0 to 7, low byte first, and the second fills bytes 8
// and 9.
std::string blobContent(const std::string& id, std::size_t size) {
  std::uint64_t state = fnv1a(id) ^ size;
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = splitmix(state);
    for (std::size_t j = 0; j < 8 && i + j < size; ++j) bytes[i + j] = static_cast<char>(v >> (8 * j));
  }
  return bytes;
}

std::string blobIdFor(std::uint64_t n) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string id;
  while (id.size() < 64) {
    // splitmix advances n, the function's own copy, so the four rounds of 16 digits differ.
    std::uint64_t v = splitmix(n);
    for (int i = 0; i < 16; ++i, v >>= 4) id.push_back(hex[v & 15]);
  }
  return id;
}

void layOut(const std::vector<DiskFile>& files, const std::filesystem::path& from, const std::filesystem::path& to) {
  for (const auto& file : files) {
    const auto relative = std::filesystem::path(file.path).lexically_relative(from);
    // With from = /run, /run/blobs/x becomes blobs/x, while /other/x becomes ../other/x and would
    // be written outside the target folder.
    if (relative.empty() || *relative.begin() == "..") throw std::logic_error("outside the run's folder: " + file.path);
    const auto target = to / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(file.content.data(), static_cast<std::streamsize>(file.content.size()));
    if (!out) throw std::runtime_error("cannot write " + target.string());
  }
}

ScanFigures scanLosses(const std::vector<FileEvent>& events, const std::vector<std::size_t>& points,
                       std::uint64_t seed, int randomTries,
                       const std::function<bool(const std::vector<DiskFile>&, const LossCase&)>& check) {
  DiskModel model(events);
  ScanFigures figures;
  std::set<std::pair<std::uint64_t, std::int64_t>> seen;
  std::int64_t lastMark = -1;
  for (const std::size_t point : points) {
    // Marks are read before advanceTo moves position() past them. A mark at index point itself
    // does not count, as the loss strikes before it.
    for (std::size_t i = model.position(); i < point; ++i)
      if (events[i].op == FileOp::Mark) lastMark = events[i].offset;
    model.advanceTo(point);
    ++figures.points;
    const bool differ = model.hasUnflushed();
    for (const Loss loss : kLosses) {
      // With nothing unflushed the kinds of loss agree, so one is enough. UnsyncedDropped must
      // stay first in kLosses, or this break would skip the point altogether.
      if (!differ && loss != Loss::UnsyncedDropped) break;
      const bool random = loss == Loss::InOrderPrefix || loss == Loss::TornSectors;
      for (int attempt = 0; attempt < (random ? randomTries : 1); ++attempt) {
        const LossCase c{point, loss, attempt, lastMark};
        std::mt19937_64 picks((seed * 1000003u + point) * 31u + static_cast<std::uint64_t>(attempt));
        const auto files = model.afterLoss(loss, picks);
        std::uint64_t h = 1469598103934665603ull;
        // The content's length is stirred in between path and content, so that bytes moving from
        // one to the other change the hash.
        for (const auto& f : files) h = fnv1a(f.content, fnv1a(f.path, h) ^ f.content.size());
        // The last mark belongs to the key because the same files may be right after one step and
        // wrong once a later step is acknowledged.
        if (!seen.insert({h, lastMark}).second) continue;
        ++figures.states;
        if (!check(files, c)) return figures;
      }
    }
  }
  return figures;
}

std::uint64_t lossSeed() {
  const char* text = std::getenv("IW_POWER_LOSS_SEED");
  return text && *text ? std::strtoull(text, nullptr, 10) : 20261231;
}

std::string describe(const std::vector<FileEvent>& events, const LossCase& c, std::uint64_t seed) {
  std::string text = "point " + std::to_string(c.point);
  if (c.point < events.size()) text += std::string(" (") + opName(events[c.point].op) + " " + events[c.point].path + ")";
  else text += " (the end of the run)";
  return text + ", " + lossName(c.loss) + ", try " + std::to_string(c.attempt) + ", after step " +
         std::to_string(c.lastMark) + ", IW_POWER_LOSS_SEED=" + std::to_string(seed);
}

}  // namespace iw::durability
