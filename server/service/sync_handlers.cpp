// Pull, push and blobs.
#include "service/api_internal.h"
#include "service/validation.h"

namespace iw::server {
namespace {

constexpr std::int64_t kDefaultPullLimit = 200, kMaxPullLimit = 500;
// 16,777,216, handed to storage as the budget for one page alongside the item limit.
constexpr std::int64_t kPullBudget = 16LL << 20;
constexpr std::size_t kMaxPushChanges = 100;
constexpr std::size_t kMaxItemBlobChars = 2'097'152;
constexpr std::size_t kMinBlobBytes = 41;  // nonce, header and tag of an empty sealed blob

// Relies on badRequest not returning: past the check the iterator is dereferenced, which would be
// invalid for an absent field. The index goes into the message so a client can find the bad change
// in its batch.
std::string changeField(const Json& change, std::size_t i, const char* name) {
  auto it = change.find(name);
  if (it == change.end() || !it->is_string())
    badRequest("changes[" + std::to_string(i) + "]." + name + " must be a string");
  return it->get<std::string>();
}

// The caller picks the status, 403 for uploads and 404 for downloads, while the error code and the
// reset time stay the same.
[[noreturn]] void softLimit(int status, std::int64_t now) {
  refuse(status, "traffic_limit", "Monthly traffic limit reached; attachments pause until it resets.",
         {{"reason", "traffic"}, {"resetAt", nextMonthStart(now)}});
}

// Splits on '&' and lets the first matching name decide: in "a=1&ifSeq=7" the second part yields
// parseSeq("7"). No percent-decoding is done. An absent name gives no value.
std::optional<std::int64_t> queryInteger(const std::string& query, const std::string& name) {
  std::size_t i = 0;
  // The last part sets i to size + 1, which ends the loop; an empty query gets one pass over an
  // empty part.
  while (i <= query.size()) {
    std::size_t j = query.find('&', i);
    if (j == std::string::npos) j = query.size();
    std::string part = query.substr(i, j - i);
    if (part.rfind(name + "=", 0) == 0) return parseSeq(part.substr(name.size() + 1));
    i = j + 1;
  }
  return std::nullopt;
}

}  // namespace

ApiResponse Api::pull(Call& c) {
  std::int64_t after = 0;
  // A missing or null cursor starts from sequence 0. A JSON number is refused, because cursors are
  // given out as strings.
  if (auto it = c.body.find("cursor"); it != c.body.end() && !it->is_null()) {
    auto seq = it->is_string() ? parseSeq(it->get<std::string>()) : std::nullopt;
    if (!seq) refuse(400, "bad_cursor", "The cursor is not one this server gave out.");
    after = *seq;
  }
  std::int64_t limit = kDefaultPullLimit;
  if (auto it = c.body.find("limit"); it != c.body.end() && !it->is_null()) {
    if (!it->is_number()) badRequest("limit must be a number");
    double v = it->get<double>();
    // Clamped while still a double, since casting an out-of-range double to an integer is
    // undefined: 0.5 becomes 1, 37.9 becomes 37 and 1e30 becomes 500.
    limit = v < 1 ? 1 : v > kMaxPullLimit ? kMaxPullLimit : static_cast<std::int64_t>(v);
  }
  PullPage page = storage_.pull(c.accountId, after, limit, kPullBudget);
  Json items = Json::array();
  for (const ItemVersion& v : page.items) items.push_back({{"id", v.id}, {"rev", v.rev}, {"blob", v.blob}});
  // The cursor is sent as text because many JSON readers hold numbers as doubles and lose
  // exactness above 2^53.
  return jsonResponse(200, {{"items", items}, {"cursor", std::to_string(page.cursor)}, {"hasMore", page.hasMore}});
}

// Validates the whole batch before storage is touched, so one malformed change refuses the request
// with nothing stored. Revision conflicts are different: they come back per item inside a 200
// answer.
ApiResponse Api::push(Call& c) {
  auto it = c.body.find("changes");
  if (it == c.body.end() || !it->is_array()) badRequest("changes must be an array");
  if (it->size() > kMaxPushChanges) refuse(413, "too_large", "At most 100 changes per push.");
  std::vector<Change> changes;
  changes.reserve(it->size());
  for (std::size_t i = 0; i < it->size(); ++i) {
    const Json& ch = (*it)[i];
    if (!ch.is_object()) badRequest("changes[" + std::to_string(i) + "] must be an object");
    Change out;
    out.id = changeField(ch, i, "id");
    out.changeId = changeField(ch, i, "changeId");
    out.blob = changeField(ch, i, "blob");
    if (!isUuid(out.id)) badRequest("changes[" + std::to_string(i) + "].id must be a lower-case UUID");
    if (!isUuid(out.changeId)) badRequest("changes[" + std::to_string(i) + "].changeId must be a lower-case UUID");
    auto rev = ch.find("baseRev");
    // Unsigned values are compared as unsigned first; read as signed, a huge one could turn
    // negative or wrap. The bound of INT64_MAX - 1 leaves room for a revision one higher. A value
    // such as 2.0 is not an integer here and is refused.
    if (rev == ch.end() || !rev->is_number_integer() ||
        (rev->is_number_unsigned() ? rev->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX - 1)
                                   : rev->get<std::int64_t>() < 0))
      badRequest("changes[" + std::to_string(i) + "].baseRev must be an integer of 0 or more");
    out.baseRev = rev->get<std::int64_t>();
    if (out.blob.empty()) badRequest("changes[" + std::to_string(i) + "].blob must not be empty");
    if (out.blob.size() > kMaxItemBlobChars) refuse(413, "too_large", "A sealed item is larger than 2,097,152 characters.");
    changes.push_back(std::move(out));
  }
  Json results = Json::array();
  for (const PushResult& r : storage_.push(c.accountId, changes, c.now, HistoryPolicy{config_.limits.historyMaxVersions})) {
    if (r.accepted)
      results.push_back({{"id", r.id}, {"status", "accepted"}, {"rev", r.rev}});
    else
      results.push_back({{"id", r.id},
                         {"status", "conflict"},
                         {"current", {{"id", r.current.id}, {"rev", r.current.rev}, {"blob", r.current.blob}}}});
  }
  return jsonResponse(200, {{"results", results}});
}

ApiResponse Api::putBlob(Call& c) {
  if (!isBlobId(c.param)) refuse(400, "bad_id", "Blob ids are 64 lower-case hexadecimal characters.");
  const Account& a = *c.account;
  Effective l = limitsOf(a);
  // The counter belongs to the month stored beside it; if that is not the current month, it counts
  // as 0 here without being written back.
  std::int64_t used = a.trafficMonth == monthKey(c.now) ? a.trafficUsed : 0;
  if (used >= l.softTraffic) softLimit(403, c.now);
  auto size = static_cast<std::int64_t>(c.req.body.size());
  if (c.req.body.size() < kMinBlobBytes) badRequest("a sealed blob has at least 41 bytes");
  bool known = storage_.blobSize(a.id, c.param).has_value();
  // Refuses early, before any object is written: 900 bytes stored plus 200 new against a limit of
  // 1,000 fails. An id that already has a row skips this. The figures are read before the lock, so
  // recordBlob gets the limit too and has the final say.
  if (!known && a.blobBytes + size > l.blobBytes) refuse(413, "quota_exceeded", "Attachment storage limit reached.");

  // Held across the put, the recording and the possible removal, so another holder of the same
  // lock does not meet an object whose row is still undecided.
  std::lock_guard hold(blobLock(a.id, c.param));
  // The object first: the database never names an object that is not there.
  blobs_.put(a.id, c.param, c.req.body);
  BlobRecorded r = storage_.recordBlob(a.id, c.param, size, c.now, l.blobBytes);
  if (r.outcome == BlobRecordOutcome::quotaExceeded) {
    // The object is taken back only if no row names it. An earlier upload under the same id may
    // have left a row, which still needs its object.
    if (!storage_.blobSize(a.id, c.param)) blobs_.remove(a.id, c.param);
    refuse(413, "quota_exceeded", "Attachment storage limit reached.");
  }
  return emptyResponse(204);
}

ApiResponse Api::getBlob(Call& c) {
  if (!isBlobId(c.param)) refuse(400, "bad_id", "Blob ids are 64 lower-case hexadecimal characters.");
  const Account& a = *c.account;
  std::int64_t used = a.trafficMonth == monthKey(c.now) ? a.trafficUsed : 0;
  // Checked before the lookup, so an account over its limit gets the traffic answer whether or not
  // the blob exists.
  if (used >= limitsOf(a).softTraffic) softLimit(404, c.now);
  // The row decides whether a blob exists. An object without a row, such as one awaiting cleanup,
  // is not served.
  if (!storage_.blobSize(a.id, c.param)) refuse(404, "not_found", "No such blob.");
  auto bytes = blobs_.get(a.id, c.param);
  if (!bytes) refuse(404, "not_found", "No such blob.");
  ApiResponse r;
  r.status = 200;
  r.contentType = "application/octet-stream";
  r.body = std::move(*bytes);
  return r;
}

ApiResponse Api::deleteBlob(Call& c) {
  if (!isBlobId(c.param)) refuse(400, "bad_id", "Blob ids are 64 lower-case hexadecimal characters.");
  auto ifSeq = queryInteger(c.req.query, "ifSeq");
  // A missing and an unparsable ifSeq both arrive as no value, so a delete without the
  // precondition is impossible.
  if (!ifSeq) badRequest("ifSeq must be a non-negative integer");
  // Only storage is changed here; the object itself is not removed by this handler.
  switch (storage_.deleteBlob(c.accountId, c.param, *ifSeq, c.now)) {
    case BlobDeleteOutcome::deleted:
      return emptyResponse(204);
    case BlobDeleteOutcome::notFound:
      refuse(404, "not_found", "No such blob.");
    case BlobDeleteOutcome::seqChanged:
      break;
  }
  refuse(409, "seq_changed", "Something changed since that sequence number; pull and try again.");
}

}  // namespace iw::server
