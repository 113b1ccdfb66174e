#pragma once
// Blobs as objects in an S3-compatible bucket (AWS S3, Garage, Ceph RGW,
// SeaweedFS, ...), addressed path-style: <endpoint>/<bucket>/<prefix>a/<account>/<id>.
// Each put is one signed PUT of the whole object, which the store makes
// visible whole or not at all.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "storage/blob_store.h"

namespace iw::server {

struct S3Config {
  bool https = true;
  std::string host;  // name or address
  int port = 0;      // 0: the scheme's default
  std::string bucket;
  std::string prefix;  // empty or ending in "/"
  std::string region = "us-east-1";
  std::string accessKey;
  std::string secretKey;
};

// s3://HOST[:PORT]/BUCKET[/PREFIX][?region=R] (https) or s3+http://... for a
// store on a trusted network. Credentials never go in the URL (it shows in
// process lists): they come from AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY,
// the region from ?region=, else AWS_REGION or AWS_DEFAULT_REGION. getenv is
// injected for tests. Throws std::invalid_argument with a readable reason.
S3Config parseS3Url(const std::string& url,
                    const std::function<std::optional<std::string>(const char*)>& getenv);

std::unique_ptr<BlobStore> openS3BlobStore(const S3Config& config);

}  // namespace iw::server
