#pragma once
// A disk that keeps only what was flushed: replays a run's file events and
// answers what the files may hold if the power fails after any prefix of them.
// A file's data is safe once the file was synced; a name (creation, rename,
// deletion) once its folder was. Anything newer may be lost, kept, or kept in
// part: whole 512-byte sectors of each write (bytes outside a write are never
// touched), in any mix.
#include <cstddef>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "file_events.h"

namespace iw::durability {

enum class Loss {
  UnsyncedDropped,   // only what was flushed survives
  EverythingKept,    // the system wrote everything out just in time
  InOrderPrefix,     // each file and each folder kept an early part of its news
  TornSectors,       // any sectors of any unflushed write, any unflushed names
};
inline constexpr Loss kLosses[] = {Loss::UnsyncedDropped, Loss::EverythingKept, Loss::InOrderPrefix,
                                   Loss::TornSectors};
const char* lossName(Loss loss);

struct DiskFile {
  std::string path;
  std::string content;
};

class DiskModel {
 public:
  explicit DiskModel(const std::vector<FileEvent>& events) : events_(events) {}

  // Applies the events before `end`; the model only moves forward.
  void advanceTo(std::size_t end);
  std::size_t position() const { return position_; }
  // True when something written or named is not flushed yet, so that losses differ.
  bool hasUnflushed() const;

  // The files as they may be found after a power loss now, by path.
  std::vector<DiskFile> afterLoss(Loss loss, std::mt19937_64& random) const;

 private:
  struct Inode {
    std::string synced;
    std::string current;
    std::vector<std::size_t> pending;  // writes and truncations since the last sync
  };
  struct NameChange {
    FileOp op;
    std::string path, target;
    std::shared_ptr<Inode> inode;
  };
  using Names = std::map<std::string, std::shared_ptr<Inode>>;

  void apply(std::size_t index);
  std::string contentAfterLoss(const Inode& inode, Loss loss, std::mt19937_64& random) const;
  static void applyName(Names& names, const NameChange& change);

  const std::vector<FileEvent>& events_;
  std::size_t position_ = 0;
  Names live_, durable_;
  std::vector<NameChange> unsyncedNames_;
};

}  // namespace iw::durability
