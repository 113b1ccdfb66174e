#pragma once
// The decision for one pushed change, shared by every storage backend so that
// they cannot drift apart. Backends read what the rule needs inside their
// write transaction and apply the answer.
#include <cstdint>
#include <optional>
#include <string>

namespace iw::server {

struct StoredHead {
  std::int64_t rev = 0;
  std::string changeId;
};

enum class PushAction {
  repeat,    // the change was accepted before: answer its rev, store nothing
  accept,    // store as a new version with newRev
  conflict,  // answer the stored version
};

struct PushDecision {
  PushAction action = PushAction::conflict;
  std::int64_t rev = 0;  // repeat: the earlier rev; accept: the new rev
};

// head: the item's current version, if any. repeatedRev: the rev of a version
// (current or kept in history) that carried this changeId, if any.
//
// A client whose baseRev is ahead of the server (the server was restored from
// an older backup, or lost the item) gets baseRev + 1: answering a conflict
// with an older version would make it loop, since it ignores stale answers.
PushDecision decidePush(const std::optional<StoredHead>& head, std::int64_t baseRev,
                        std::optional<std::int64_t> repeatedRev);

}  // namespace iw::server
