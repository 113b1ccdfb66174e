#pragma once
// Shared by the power-loss tests: turning a recorded run into disk states at
// chosen crash points, and laying such a state out as real files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "disk_model.h"
#include "file_events.h"

namespace iw::durability {

// Blob bytes that are a function of id and size, so a reader tells complete from partial.
std::string blobContent(const std::string& id, std::size_t size);
// A valid blob id made from a number.
std::string blobIdFor(std::uint64_t n);

// Writes the files (paths under `from`) into the same places under `to`.
void layOut(const std::vector<DiskFile>& files, const std::filesystem::path& from, const std::filesystem::path& to);

// The seed of every random choice: IW_POWER_LOSS_SEED, or a fixed one.
std::uint64_t lossSeed();

struct LossCase {
  std::size_t point;      // the loss strikes before this event
  Loss loss;
  int attempt;            // with the seed and the point, picks what a random loss keeps
  std::int64_t lastMark;  // the last step the run completed before the loss; -1 for none
};

struct ScanFigures {
  std::size_t points = 0;  // crash points tried
  std::size_t states = 0;  // distinct disk states checked
};

// For each point (ascending), each kind of loss, `randomTries` times for the
// random kinds: calls check with the disk state, skipping a state already
// checked with the same last mark. Stops at the first check that answers false.
ScanFigures scanLosses(const std::vector<FileEvent>& events, const std::vector<std::size_t>& points,
                       std::uint64_t seed, int randomTries,
                       const std::function<bool(const std::vector<DiskFile>&, const LossCase&)>& check);

// "point 12 (sync of .../inkwarden.db-wal), torn sectors, try 1, ...,
// IW_POWER_LOSS_SEED=7": enough to find the case again.
std::string describe(const std::vector<FileEvent>& events, const LossCase& c, std::uint64_t seed);

}  // namespace iw::durability
