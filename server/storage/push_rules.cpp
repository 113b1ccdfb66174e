#include "storage/push_rules.h"

namespace iw::server {

PushDecision decidePush(const std::optional<StoredHead>& head, std::int64_t baseRev,
                        std::optional<std::int64_t> repeatedRev) {
  if (repeatedRev) return {PushAction::repeat, *repeatedRev};
  if (!head) return {PushAction::accept, baseRev + 1};
  // Stored revs start at 1, so a baseRev of 0 for an existing item conflicts.
  if (baseRev >= head->rev) return {PushAction::accept, baseRev + 1};
  return {PushAction::conflict, 0};
}

}  // namespace iw::server
