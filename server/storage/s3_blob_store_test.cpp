#include "storage/s3_blob_store.h"

#include <map>

#include "storage/blob_store_contract.h"
#include "storage/sigv4.h"
#include "storage/testing/test_s3.h"

namespace iw::server {
namespace {

using testing::TestS3;

struct S3Store {
  static std::unique_ptr<BlobStore> open(const std::filesystem::path&) {
    static std::atomic<int> n{0};
    S3Config c = TestS3::shared().config();
    c.prefix = "t" + std::to_string(::getpid()) + "-" + std::to_string(n++) + "/";
    return openS3BlobStore(c);
  }
};

TEST(SigV4, SignsTheWorkedExamplesOfTheS3Documentation) {
  const sigv4::Credentials creds{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "us-east-1"};
  const std::string empty = sigv4::sha256Hex("");
  const std::string date = sigv4::amzDate(1369353600);  // 2013-05-24 00:00:00 UTC
  ASSERT_EQ(date, "20130524T000000Z");
  const std::string host = "examplebucket.s3.amazonaws.com";
  struct Case {
    const char* what;
    sigv4::Request request;
    const char* signature;
  };
  const std::string body = "Welcome to Amazon S3.";
  const Case cases[] = {
      {"GET with a range header",
       {"GET", "/test.txt", {}, {{"Host", host}, {"Range", "bytes=0-9"}, {"x-amz-content-sha256", empty}, {"x-amz-date", date}}, empty, date},
       "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
      {"PUT of a name that needs encoding",
       {"PUT",
        "/test$file.text",
        {},
        {{"date", "Fri, 24 May 2013 00:00:00 GMT"}, {"host", host}, {"x-amz-date", date},
         {"x-amz-storage-class", "REDUCED_REDUNDANCY"}, {"x-amz-content-sha256", sigv4::sha256Hex(body)}},
        sigv4::sha256Hex(body),
        date},
       "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
      {"listing with query parameters given out of order",
       {"GET", "/", {{"prefix", "J"}, {"max-keys", "2"}}, {{"host", host}, {"x-amz-content-sha256", empty}, {"x-amz-date", date}}, empty, date},
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
  for (const Case& c : cases) {
    std::string auth = sigv4::authorization(creds, c.request);
    EXPECT_NE(auth.find("Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"), std::string::npos)
        << c.what;
    EXPECT_EQ(auth.substr(auth.find("Signature=") + 10), c.signature) << c.what;
  }
}

TEST(S3Url, ReadsEndpointBucketPrefixAndRegionWithCredentialsFromTheEnvironment) {
  std::map<std::string, std::string> env{{"AWS_ACCESS_KEY_ID", "AK"}, {"AWS_SECRET_ACCESS_KEY", "SK"}};
  auto getenv = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  S3Config a = parseS3Url("s3://s3.example.org/notes", getenv);
  EXPECT_TRUE(a.https);
  EXPECT_EQ(a.host, "s3.example.org");
  EXPECT_EQ(a.port, 0);
  EXPECT_EQ(a.bucket, "notes");
  EXPECT_EQ(a.prefix, "");
  EXPECT_EQ(a.region, "us-east-1");
  EXPECT_EQ(a.accessKey, "AK");
  EXPECT_EQ(a.secretKey, "SK");

  env["AWS_REGION"] = "eu-central-1";
  S3Config b = parseS3Url("s3+http://10.0.0.5:3900/notes/inkwarden/prod", getenv);
  EXPECT_FALSE(b.https);
  EXPECT_EQ(b.port, 3900);
  EXPECT_EQ(b.prefix, "inkwarden/prod/");
  EXPECT_EQ(b.region, "eu-central-1");
  EXPECT_EQ(parseS3Url("s3://[::1]:9000/b?region=garage", getenv).region, "garage");
  EXPECT_EQ(parseS3Url("s3://[::1]:9000/b?region=garage", getenv).host, "::1");

  for (const char* bad : {"http://host/bucket", "s3://host", "s3://host/", "s3://AK:SK@host/bucket",
                          "s3://host:99999/bucket", "s3://host:x/bucket", "s3://host/bucket?acl=public"})
    EXPECT_THROW(parseS3Url(bad, getenv), std::invalid_argument) << bad;
  env.erase("AWS_SECRET_ACCESS_KEY");
  EXPECT_THROW(parseS3Url("s3://host/bucket", getenv), std::invalid_argument);
}

TEST(S3BlobStore, AWrongSecretIsAnErrorAndNeverReadsAsAMissingObject) {
  S3Config c = TestS3::shared().config();
  c.prefix = "wrong-secret/";
  auto good = openS3BlobStore(c);
  good->put(1, std::string(64, 'a'), "sealed");
  c.secretKey = "not-the-secret";
  auto bad = openS3BlobStore(c);
  EXPECT_THROW(bad->put(1, std::string(64, 'b'), "x"), StorageError);
  EXPECT_THROW((void)bad->get(1, std::string(64, 'a')), StorageError);
  EXPECT_THROW((void)bad->get(1, std::string(64, 'c')), StorageError);
  EXPECT_THROW(bad->list([](const BlobObject&) {}), StorageError);
  EXPECT_EQ(good->get(1, std::string(64, 'a')), "sealed");
  EXPECT_FALSE(good->get(1, std::string(64, 'b')));
}

TEST(S3BlobStore, AnUnreachableStoreIsAStorageError) {
  S3Config c = TestS3::shared().config();
  c.port = 1;
  EXPECT_THROW((void)openS3BlobStore(c)->get(1, std::string(64, 'a')), StorageError);
}

}  // namespace

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(S3, BlobStoreContract, ::testing::Types<S3Store>);
}

}  // namespace iw::server
