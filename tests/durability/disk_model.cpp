/*
 * Replays a recorded run of file events and works out which files a power loss could leave behind.
 * Two name tables point at shared inodes: live_ is what the running program sees, durable_ is what
 * has surely reached the disk. Syncing a file settles its content, while syncing a folder settles
 * the names in it, so each can be lost without the other. advanceTo moves the replay to the moment
 * of the loss, and afterLoss then builds one possible outcome without changing the model.
 */
#include "disk_model.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace iw::durability {
namespace {

constexpr std::int64_t kSector = 512;

// Writing past the end fills the gap with zero bytes: two bytes at offset 5 of a 3-byte file give
// 7 bytes, with 3 and 4 zero.
void writeAt(std::string& content, std::int64_t offset, std::string_view data) {
  const auto end = static_cast<std::size_t>(offset) + data.size();
  if (content.size() < end) content.resize(end, '\0');
  std::copy(data.begin(), data.end(), content.begin() + offset);
}

// The result is compared as text with the path of a folder sync, so both must be spelled alike,
// without a trailing slash.
std::string folderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

}  // namespace

// Without a default case the compiler can warn when a new loss has no name.
const char* lossName(Loss loss) {
  switch (loss) {
    case Loss::UnsyncedDropped: return "unsynced writes dropped";
    case Loss::EverythingKept: return "everything kept";
    case Loss::InOrderPrefix: return "an early part kept";
    case Loss::TornSectors: return "torn sectors";
  }
  return "?";
}

// end counts events: advanceTo(3) applies events 0, 1 and 2. The replay only moves forward, so a
// smaller end does nothing.
void DiskModel::advanceTo(std::size_t end) {
  if (end > events_.size()) throw std::out_of_range("beyond the recorded run");
  while (position_ < end) apply(position_++);
}

// Both tables are searched because a file may be reachable through one alone, such as a deleted
// file whose old name is still durable.
bool DiskModel::hasUnflushed() const {
  if (!unsyncedNames_.empty()) return true;
  for (const auto& [path, inode] : live_)
    if (!inode->pending.empty()) return true;
  for (const auto& [path, inode] : durable_)
    if (!inode->pending.empty()) return true;
  return false;
}

void DiskModel::apply(std::size_t index) {
  const FileEvent& e = events_[index];
  const auto inodeOf = [&]() -> Inode& {
    auto found = live_.find(e.path);
    if (found == live_.end()) throw std::logic_error("no such file in the run: " + e.path);
    return *found->second;
  };
  switch (e.op) {
    case FileOp::Create:
      // Creating a path that already exists leaves its inode and content alone.
      if (!live_.contains(e.path)) {
        auto inode = std::make_shared<Inode>();
        live_[e.path] = inode;
        unsyncedNames_.push_back({FileOp::Create, e.path, {}, inode});
      }
      break;
    case FileOp::Write: {
      Inode& inode = inodeOf();
      writeAt(inode.current, e.offset, e.data);
      // Only the event's index is kept; contentAfterLoss reads the data back from events_.
      inode.pending.push_back(index);
      break;
    }
    case FileOp::Truncate: {
      Inode& inode = inodeOf();
      inode.current.resize(static_cast<std::size_t>(e.offset), '\0');
      inode.pending.push_back(index);
      break;
    }
    case FileOp::Sync: {
      Inode& inode = inodeOf();
      // Settles the content only. A new file's name can still be lost until its folder is synced.
      inode.synced = inode.current;
      inode.pending.clear();
      break;
    }
    case FileOp::Delete:
      live_.erase(e.path);
      // durable_ keeps the old name, and with it the inode, until this change is applied there.
      unsyncedNames_.push_back({FileOp::Delete, e.path, {}, nullptr});
      break;
    case FileOp::Rename: {
      auto inode = live_.at(e.path);
      live_.erase(e.path);
      live_[e.target] = inode;
      unsyncedNames_.push_back({FileOp::Rename, e.path, e.target, inode});
      break;
    }
    case FileOp::SyncFolder: {
      // Changes from other folders stay queued in their old order. A rename belongs to the folder
      // of its source path.
      std::vector<NameChange> rest;
      for (auto& change : unsyncedNames_) {
        if (folderOf(change.path) == e.path) applyName(durable_, change);
        else rest.push_back(std::move(change));
      }
      unsyncedNames_ = std::move(rest);
      break;
    }
    case FileOp::Mark: break;
  }
}

// Used on durable_ when a folder is synced and on a copy in afterLoss. A rename also compares
// inodes, so an older file that still holds the source name is not moved in place of the intended
// one.
void DiskModel::applyName(Names& names, const NameChange& change) {
  switch (change.op) {
    case FileOp::Create: names[change.path] = change.inode; break;
    case FileOp::Delete: names.erase(change.path); break;
    case FileOp::Rename:
      // A rename whose source never reached the disk moves nothing.
      if (auto found = names.find(change.path); found != names.end() && found->second == change.inode) {
        names.erase(found);
        names[change.target] = change.inode;
      }
      break;
    default: break;
  }
}

std::string DiskModel::contentAfterLoss(const Inode& inode, Loss loss, std::mt19937_64& random) const {
  if (loss == Loss::UnsyncedDropped) return inode.synced;
  if (loss == Loss::EverythingKept) return inode.current;
  std::string content = inode.synced;
  // With three pending events an early part keeps 0 to 3 of them; torn sectors visits them all and
  // decides piece by piece below.
  const std::size_t kept = loss == Loss::InOrderPrefix ? random() % (inode.pending.size() + 1) : inode.pending.size();
  for (std::size_t i = 0; i < kept; ++i) {
    const FileEvent& e = events_[inode.pending[i]];
    if (e.op == FileOp::Truncate) {
      if (loss == Loss::InOrderPrefix || random() % 2) content.resize(static_cast<std::size_t>(e.offset), '\0');
      continue;
    }
    if (loss == Loss::InOrderPrefix) {
      writeAt(content, e.offset, e.data);
      continue;
    }
    const std::int64_t end = e.offset + static_cast<std::int64_t>(e.data.size());
    for (std::int64_t at = e.offset; at < end;) {
      // Cuts the write at sector boundaries: 600 bytes at offset 500 become 500-512, 512-1024 and
      // 1024-1100, each kept or dropped on its own. A dropped piece leaves the older bytes, or
      // zeros if a later piece extends the file.
      const std::int64_t next = std::min(end, (at / kSector + 1) * kSector);
      if (random() % 2) writeAt(content, at, std::string_view(e.data).substr(at - e.offset, next - at));
      at = next;
    }
  }
  return content;
}

// Names and contents are drawn separately, so a new name can survive while its data does not, and
// the other way round.
std::vector<DiskFile> DiskModel::afterLoss(Loss loss, std::mt19937_64& random) const {
  Names names = durable_;
  std::size_t keptNames = 0;
  switch (loss) {
    case Loss::UnsyncedDropped: break;
    case Loss::EverythingKept: keptNames = unsyncedNames_.size(); break;
    case Loss::InOrderPrefix: keptNames = random() % (unsyncedNames_.size() + 1); break;
    case Loss::TornSectors: keptNames = unsyncedNames_.size(); break;
  }
  // For torn sectors each name change is kept or dropped at random, but those kept are still
  // applied in recorded order.
  for (std::size_t i = 0; i < keptNames; ++i)
    if (loss != Loss::TornSectors || random() % 2) applyName(names, unsyncedNames_[i]);
  std::vector<DiskFile> files;
  for (const auto& [path, inode] : names) files.push_back({path, contentAfterLoss(*inode, loss, random)});
  return files;
}

}  // namespace iw::durability
