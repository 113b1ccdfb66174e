// blob_has, blob_put, blob_get, blob_delete and blob_list.
#include "app/command_handlers.h"
#include "storage/blob_store.h"

namespace iw {

// Answers the blob commands by handing each one's arguments to the store in blobsDir and passing a
// store error back unchanged. A put takes its id from the first header and its content from the
// body, while the other single-blob commands read the id from the named arguments.
CommandResult blobHas(HostContext& host, const CommandArgs& args) {
  auto exists = blobExists(host.state.blobsDir, args.str("id"));
  if (!exists) return std::move(exists).takeError();
  return Answer::value(*exists);
}

CommandResult blobPut(HostContext& host, const CommandArgs& args) {
  if (auto put = putBlob(host.state.blobsDir, args.headers.at(0), args.body); !put) return std::move(put).takeError();
  return Answer::null();
}

CommandResult blobGet(HostContext& host, const CommandArgs& args) {
  // The answer is a presence byte followed by the content.
  std::string answer(1, '\x01');
  // readBlob appends, so the presence byte already in answer stays first: content "ab" gives 01 61
  // 62.
  auto found = readBlob(host.state.blobsDir, args.str("id"), answer);
  if (!found) return std::move(found).takeError();
  if (!*found) answer.assign(1, '\x00');
  return Answer::raw(std::move(answer));
}

CommandResult blobDelete(HostContext& host, const CommandArgs& args) {
  if (auto deleted = deleteBlob(host.state.blobsDir, args.str("id")); !deleted) return std::move(deleted).takeError();
  return Answer::null();
}

CommandResult blobList(HostContext& host, const CommandArgs&) {
  auto ids = listBlobs(host.state.blobsDir);
  if (!ids) return std::move(ids).takeError();
  return Answer::value(*ids);
}

}  // namespace iw
