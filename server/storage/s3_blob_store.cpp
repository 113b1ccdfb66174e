/*
 * Keeps blobs as objects in an S3 bucket, speaking HTTP through libcurl with requests signed by
 * Signature Version 4. The public operations build a path and go through call, which repeats
 * transient failures; each attempt is one run of once, which signs, sends and collects the reply.
 * Transfers borrow a curl handle from a small idle list, the only state that changes after
 * construction, so a mutex guards it. Failed operations surface as StorageError. The configuration
 * comes from parseS3Url, which reads a URL and environment variables and throws
 * std::invalid_argument when they do not fit.
 */
#include "storage/s3_blob_store.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "storage/sigv4.h"

namespace iw::server {
namespace {

// Accepts exactly 64 lowercase hex digits, so an id can hold no slash and always forms one path
// segment. list also uses the exception to sort out foreign keys.
void checkId(const std::string& id) {
  bool ok = id.size() == 64;
  for (char ch : id) ok = ok && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'));
  if (!ok) throw StorageError("blobs: bad blob id");
}

// Decodes XML entities in one pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and
// not "<".
std::string xmlUnescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    // An ampersand with no semicolon after it is not an entity; the rest of the text is kept as it
    // is.
    std::size_t end = s.find(';', i);
    if (end == std::string_view::npos) {
      out += s.substr(i);
      break;
    }
    std::string_view ent = s.substr(i + 1, end - i - 1);
    if (ent == "amp") out += '&';
    else if (ent == "lt") out += '<';
    else if (ent == "gt") out += '>';
    else if (ent == "quot") out += '"';
    else if (ent == "apos") out += '\'';
    else if (ent.size() > 1 && ent[0] == '#') {
      // "#x2F" is read as hex from its third character and "#47" as decimal from its second; both
      // give '/'.
      unsigned long code = ent[1] == 'x' ? std::strtoul(std::string(ent.substr(2)).c_str(), nullptr, 16)
                                         : std::strtoul(std::string(ent.substr(1)).c_str(), nullptr, 10);
      if (code < 0x80) out += static_cast<char>(code);  // keys and tokens here are ASCII
    } else {
      out += s.substr(i, end - i + 1);
    }
    // Lands on the semicolon, and the loop's increment steps past it.
    i = end;
  }
  return out;
}

// The text of the first <tag> in xml at or after from, or none.
std::optional<std::string> element(std::string_view xml, std::string_view tag, std::size_t from = 0) {
  // The closing '>' is part of the search text, so looking for Key does not stop at <KeyCount>. A
  // tag written with attributes is not found.
  std::string open = "<" + std::string(tag) + ">", close = "</" + std::string(tag) + ">";
  std::size_t a = xml.find(open, from);
  if (a == std::string_view::npos) return std::nullopt;
  a += open.size();
  std::size_t b = xml.find(close, a);
  if (b == std::string_view::npos) return std::nullopt;
  return xmlUnescape(xml.substr(a, b - a));
}

// Turns an ISO timestamp into milliseconds since the Unix epoch, or 0 if it cannot be read.
// Seconds are read as a double so that a fraction is optional: "05.250" gives 5 seconds and 250
// ms. Whatever follows the seconds, such as the Z, is ignored.
std::int64_t parseIsoMs(const std::string& text) {
  std::tm tm{};
  int ms = 0;
  double seconds = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                  &seconds) != 6)
    return 0;
  // std::tm counts years from 1900 and months from 0.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_sec = static_cast<int>(seconds);
  ms = static_cast<int>((seconds - tm.tm_sec) * 1000);
  // timegm takes the fields as UTC; mktime would shift them by the server's time zone.
  return static_cast<std::int64_t>(timegm(&tm)) * 1000 + ms;
}

struct Response {
  long status = 0;
  std::string body;
};

// Read position in the body being sent. The data is a view, so the caller's bytes must stay alive
// until the transfer ends.
struct Upload {
  std::string_view data;
  std::size_t at = 0;
};

// libcurl calls this repeatedly until the body is sent. With 10 bytes left and room for 4 it hands
// out 4, 4 and 2; after that it returns 0, which means the end.
std::size_t onRead(char* buf, std::size_t size, std::size_t n, void* user) {
  auto* up = static_cast<Upload*>(user);
  std::size_t len = std::min(size * n, up->data.size() - up->at);
  std::memcpy(buf, up->data.data() + up->at, len);
  up->at += len;
  return len;
}

// Any return value other than the size offered makes libcurl abort the transfer.
std::size_t onWrite(char* buf, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(buf, size * n);
  return size * n;
}

// Owns the header list. libcurl keeps only the pointer it is given, so the list must outlive the
// transfer.
struct CurlList {
  curl_slist* list = nullptr;
  ~CurlList() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    // On failure curl_slist_append returns null and leaves the old list untouched, so list is
    // replaced only after the check and the destructor can still free it.
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) throw StorageError("s3: out of memory");
    list = next;
  }
};

class S3BlobStore final : public BlobStore {
 public:
  explicit S3BlobStore(S3Config c) : config_(std::move(c)) {
    // libcurl's global setup belongs to the process and not to a store, so it runs once however
    // many stores are opened.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // An IPv6 host needs its brackets back: "::1" with port 9000 becomes "[::1]:9000". The same
    // text goes into the URL, the Host header and the signature, which must agree. Port 0 leaves
    // the scheme's default.
    hostHeader_ = config_.host.find(':') != std::string::npos ? "[" + config_.host + "]" : config_.host;
    if (config_.port) hostHeader_ += ":" + std::to_string(config_.port);
  }

  // Frees only handles that were returned, so no call may still be running.
  ~S3BlobStore() override {
    for (CURL* h : idle_) curl_easy_cleanup(h);
  }

  void put(AccountId account, const std::string& blobId, std::string_view bytes) override {
    checkId(blobId);
    Response r = call("PUT", objectPath(account, blobId), {}, bytes);
    if (r.status != 200) fail("PUT", account, blobId, r);
  }

  // Only a 404 means absent; other failures throw, so a caller cannot mistake an outage for a
  // missing blob.
  std::optional<std::string> get(AccountId account, const std::string& blobId) override {
    checkId(blobId);
    Response r = call("GET", objectPath(account, blobId), {}, {});
    if (r.status == 404) return std::nullopt;
    if (r.status != 200) fail("GET", account, blobId, r);
    return std::move(r.body);
  }

  // A 404 counts as done. If the reply to a successful delete is lost, the retry may find nothing
  // there and must still succeed.
  void remove(AccountId account, const std::string& blobId) override {
    checkId(blobId);
    Response r = call("DELETE", objectPath(account, blobId), {}, {});
    if (r.status != 204 && r.status != 200 && r.status != 404) fail("DELETE", account, blobId, r);
  }

  // Walks the bucket page by page and reports objects whose key has the shape objectPath builds.
  // No lock or curl handle is held while visit runs, so it may call back into the store.
  void list(const std::function<void(const BlobObject&)>& visit) override {
    const std::string root = config_.prefix + "a/";
    std::optional<std::string> token;
    for (;;) {
      sigv4::Pairs query{{"list-type", "2"}, {"prefix", root}};
      if (token) query.emplace_back("continuation-token", *token);
      Response r = call("GET", "/" + config_.bucket, query, {});
      if (r.status != 200) throw StorageError("s3: list: " + describe(r));
      std::string_view xml = r.body;
      for (std::size_t at = xml.find("<Contents>"); at != std::string_view::npos;
           at = xml.find("<Contents>", at + 1)) {
        std::size_t end = xml.find("</Contents>", at);
        // Cutting out one entry keeps a missing field from being filled with that of the next
        // object.
        std::string_view entry = xml.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        auto key = element(entry, "Key");
        if (!key || key->rfind(root, 0) != 0) continue;
        // <root><account>/<id>; anything else under the prefix is not ours.
        std::string rest = key->substr(root.size());
        std::size_t slash = rest.find('/');
        if (slash == std::string::npos || slash == 0) continue;
        std::string id = rest.substr(slash + 1);
        AccountId accountId = 0;
        try {
          std::size_t used = 0;
          accountId = std::stoll(rest.substr(0, slash), &used);
          // stoll stops at the first non-digit, so "12x/..." uses 2 characters while the slash is
          // at 3, and the key is skipped.
          if (used != slash) continue;
          checkId(id);
        } catch (...) {
          // Not a number, out of range or a bad id: the key is passed over and the listing goes
          // on. visit is called outside the try, so its own exceptions reach the caller.
          continue;
        }
        auto size = element(entry, "Size");
        auto modified = element(entry, "LastModified");
        visit({accountId, id, size ? std::stoll(*size) : 0, modified ? parseIsoMs(*modified) : 0});
      }
      if (element(xml, "IsTruncated").value_or("false") != "true") break;
      token = element(xml, "NextContinuationToken");
      // Going on without a token would fetch the first page again and never end.
      if (!token || token->empty()) throw StorageError("s3: list: truncated without a continuation token");
    }
  }

 private:
  // Puts the bucket in the path, not in the host name: bucket b, prefix "iw/" and account 7 give
  // "/b/iw/a/7/<id>". list takes such keys apart again, so the two must change together.
  std::string objectPath(AccountId account, const std::string& blobId) const {
    return "/" + config_.bucket + "/" + config_.prefix + "a/" + std::to_string(account) + "/" + blobId;
  }

  [[noreturn]] static void fail(const char* method, AccountId account, const std::string& blobId, const Response& r) {
    throw StorageError(std::string("s3: ") + method + " a/" + std::to_string(account) + "/" + blobId + ": " +
                       describe(r));
  }

  // Adds the error code from an S3 error body when there is one, as in "HTTP 403 AccessDenied".
  static std::string describe(const Response& r) {
    std::string out = "HTTP " + std::to_string(r.status);
    if (auto code = element(r.body, "Code")) out += " " + *code;
    return out;
  }

  // Every call is idempotent (whole-object PUT, GET, DELETE, LIST), so
  // failures that S3 calls transient (5xx, throttling, a dropped connection)
  // are tried again a few times.
  Response call(const std::string& method, const std::string& path, const sigv4::Pairs& query,
                std::string_view body) {
    std::string lastError;
    for (int attempt = 1; attempt <= 3; ++attempt) {
      // Waits 200 ms before the second attempt and 400 ms before the third.
      if (attempt > 1) std::this_thread::sleep_for(std::chrono::milliseconds(200 * (attempt - 1)));
      // A fresh Response per attempt, so that part of a broken reply is not left in front of the
      // next body.
      Response r;
      std::string error;
      if (!once(method, path, query, body, r, error)) {
        lastError = error;
        continue;
      }
      // Other statuses, including the remaining 4xx, are answers for the caller to judge;
      // repeating them would not help.
      if (r.status >= 500 || r.status == 429) {
        lastError = describe(r);
        continue;
      }
      return r;
    }
    throw StorageError("s3: " + method + " " + path.substr(config_.bucket.size() + 1) + ": " + lastError);
  }

  // Makes one signed attempt. It returns false only when no complete HTTP reply came back; an
  // error status still counts as true and is left to call. Signing here gives each retry a current
  // timestamp.
  bool once(const std::string& method, const std::string& path, const sigv4::Pairs& query, std::string_view body,
            Response& out, std::string& error) {
    sigv4::Request req;
    req.method = method;
    req.path = path;
    req.query = query;
    req.payloadHash = sigv4::sha256Hex(body);
    req.amzDate = sigv4::amzDate(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
    // These are the signed headers. The lines added to the curl list below must carry the same
    // values, or the store will reject the signature.
    req.headers = {{"host", hostHeader_}, {"x-amz-content-sha256", req.payloadHash}, {"x-amz-date", req.amzDate}};
    std::string auth = sigv4::authorization({config_.accessKey, config_.secretKey, config_.region}, req);

    std::string url = std::string(config_.https ? "https://" : "http://") + hostHeader_ + sigv4::uriEncode(path, true);
    std::string queryText;
    for (const auto& [k, v] : query)
      queryText += (queryText.empty() ? "?" : "&") + sigv4::uriEncode(k, false) + "=" + sigv4::uriEncode(v, false);
    url += queryText;

    CurlList headers;
    headers.add("Host: " + hostHeader_);
    headers.add("x-amz-content-sha256: " + req.payloadHash);
    headers.add("x-amz-date: " + req.amzDate);
    headers.add("Authorization: " + auth);
    // An empty value removes the "Expect: 100-continue" that libcurl may add to uploads, and with
    // it the wait for an interim reply.
    headers.add("Expect:");
    if (method == "PUT") headers.add("Content-Type: application/octet-stream");

    // Declared after url and headers, so it is released before they are freed. The pooled handle
    // may still hold pointers to them, which the reset on its next use clears.
    Handle h(*this);
    Upload upload{body, 0};
    curl_easy_setopt(h.curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, headers.list);
    // Keeps libcurl from using signals for timeouts, which does not work well with several
    // threads.
    curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.curl, CURLOPT_CONNECTTIMEOUT, 10L);
    // The limits hold per attempt: 600 seconds in all, and an earlier end if less than 1 byte per
    // second moves for 60 seconds.
    curl_easy_setopt(h.curl, CURLOPT_TIMEOUT, 600L);
    curl_easy_setopt(h.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h.curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h.curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &out.body);
    if (method == "PUT") {
      curl_easy_setopt(h.curl, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(h.curl, CURLOPT_READFUNCTION, onRead);
      curl_easy_setopt(h.curl, CURLOPT_READDATA, &upload);
      curl_easy_setopt(h.curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (method == "DELETE") {
      curl_easy_setopt(h.curl, CURLOPT_CUSTOMREQUEST, "DELETE");
    }
    CURLcode rc = curl_easy_perform(h.curl);
    if (rc != CURLE_OK) {
      error = curl_easy_strerror(rc);
      // After a transport error the connection is in doubt, so the handle is closed instead of
      // going back to the idle list.
      h.broken = true;
      return false;
    }
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &out.status);
    return true;
  }

  // A reused easy handle keeps its connection to the store open.
  struct Handle {
    // Borrows the handle returned last, or makes a new one. The reset clears the old options but
    // keeps open connections. The lock covers only the list, so transfers run in parallel.
    explicit Handle(S3BlobStore& s) : store(s) {
      {
        std::lock_guard lock(store.mutex_);
        if (!store.idle_.empty()) {
          curl = store.idle_.back();
          store.idle_.pop_back();
        }
      }
      if (curl)
        curl_easy_reset(curl);
      else
        curl = curl_easy_init();
      if (!curl) throw StorageError("s3: out of memory");
    }
    ~Handle() {
      if (!broken) {
        std::lock_guard lock(store.mutex_);
        // At most 16 handles wait idle; one returned beyond that is closed.
        if (store.idle_.size() < 16) {
          store.idle_.push_back(curl);
          return;
        }
      }
      curl_easy_cleanup(curl);
    }
    S3BlobStore& store;
    CURL* curl = nullptr;
    bool broken = false;
  };

  S3Config config_;
  std::string hostHeader_;
  // Guards idle_ only. A borrowed handle is out of the list and belongs to one thread.
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

}  // namespace

S3Config parseS3Url(const std::string& url, const std::function<std::optional<std::string>(const char*)>& getenv) {
  S3Config c;
  std::string rest;
  if (url.rfind("s3://", 0) == 0) {
    rest = url.substr(5);
  } else if (url.rfind("s3+http://", 0) == 0) {
    c.https = false;
    rest = url.substr(10);
  } else {
    throw std::invalid_argument("blob store URL must start with s3:// or s3+http://");
  }
  std::string query;
  // The options are cut off first, so a slash or colon in them cannot be taken for part of the
  // address.
  if (auto q = rest.find('?'); q != std::string::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  std::size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "" : rest.substr(slash + 1);
  if (authority.find('@') != std::string::npos)
    throw std::invalid_argument(
        "blob store URL must not hold credentials: set AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY");
  std::string portText;
  // The colons inside a bracketed IPv6 address must not be read as the start of a port. The
  // brackets are dropped here and put back by the S3BlobStore constructor.
  if (!authority.empty() && authority[0] == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string::npos) throw std::invalid_argument("blob store URL has a bad IPv6 address");
    c.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') portText = authority.substr(close + 2);
  } else if (auto colon = authority.find(':'); colon != std::string::npos) {
    c.host = authority.substr(0, colon);
    portText = authority.substr(colon + 1);
  } else {
    c.host = authority;
  }
  if (c.host.empty()) throw std::invalid_argument("blob store URL needs a host");
  if (!portText.empty()) {
    // Five digits at most keeps stoi below from overflowing; 99999 still fits and then fails the
    // range check.
    bool digits = portText.size() <= 5;
    for (char ch : portText) digits = digits && ch >= '0' && ch <= '9';
    if (!digits || std::stoi(portText) < 1 || std::stoi(portText) > 65535)
      throw std::invalid_argument("blob store URL has a bad port");
    c.port = std::stoi(portText);
  }
  std::size_t bucketEnd = path.find('/');
  c.bucket = path.substr(0, bucketEnd);
  if (c.bucket.empty()) throw std::invalid_argument("blob store URL needs a bucket: s3://HOST/BUCKET");
  if (bucketEnd != std::string::npos) {
    c.prefix = path.substr(bucketEnd + 1);
    // Objects are named prefix + "a/...", so the slash must be there: "iw" would otherwise give
    // "iwa/".
    if (!c.prefix.empty() && c.prefix.back() != '/') c.prefix += '/';
  }
  // Empty pairs such as a trailing '&' are skipped, but an unknown option is an error, so a typing
  // mistake does not go unnoticed.
  for (std::size_t at = 0; at < query.size();) {
    std::size_t amp = query.find('&', at);
    std::string pair = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    if (pair.rfind("region=", 0) == 0)
      c.region = pair.substr(7);
    else if (!pair.empty())
      throw std::invalid_argument("blob store URL: unknown option " + pair.substr(0, pair.find('=')));
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  // A region in the URL wins, then AWS_REGION, then AWS_DEFAULT_REGION; otherwise the default in
  // S3Config stays. An empty "region=" still counts as given and is refused below.
  if (query.find("region=") == std::string::npos) {
    if (auto r = getenv("AWS_REGION"); r && !r->empty())
      c.region = *r;
    else if (auto d = getenv("AWS_DEFAULT_REGION"); d && !d->empty())
      c.region = *d;
  }
  if (c.region.empty()) throw std::invalid_argument("blob store URL has an empty region");
  auto key = getenv("AWS_ACCESS_KEY_ID");
  auto secret = getenv("AWS_SECRET_ACCESS_KEY");
  if (!key || key->empty() || !secret || secret->empty())
    throw std::invalid_argument("an S3 blob store needs AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY in the environment");
  c.accessKey = *key;
  c.secretKey = *secret;
  return c;
}

// Makes no request, so a wrong host or key shows only at the first operation.
std::unique_ptr<BlobStore> openS3BlobStore(const S3Config& config) { return std::make_unique<S3BlobStore>(config); }

}  // namespace iw::server
