#include "storage/api_url.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace iw {
namespace {

TEST(ApiUrl, NormalisesAcceptedUrls) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.example.com", "https://api.example.com"},
      {"https://api.example.com///", "https://api.example.com"},
      {"HTTPS://API.Example.COM/v1/", "https://api.example.com/v1"},
      {"https://api.example.com:443/v1", "https://api.example.com/v1"},
      {"https://api.example.com:8443/v1/Sync", "https://api.example.com:8443/v1/Sync"},
      {"https://api.example.com:/x", "https://api.example.com/x"},
      {"http://localhost:8080/", "http://localhost:8080"},
      {"http://LOCALHOST", "http://localhost"},
      {"http://127.0.0.1:80/api", "http://127.0.0.1/api"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"https://10.0.0.5/", "https://10.0.0.5"},
  };
  for (const auto& [input, text] : cases) {
    auto url = checkApiUrl(input);
    ASSERT_TRUE(url.ok()) << input << ": " << url.error();
    EXPECT_EQ(url->text, text) << input;
  }
}

TEST(ApiUrl, RefusesUnsafeOrMalformedUrls) {
  const std::string https = "API url must be https (http is allowed only for localhost)";
  const std::string credentials = "API url must not contain credentials";
  const std::pair<const char*, std::string> cases[] = {
      {"http://api.example.com", https},
      {"http://localhost.example.com", https},
      {"http://127.0.0.2", https},
      {"http://[::2]", https},
      {"ftp://localhost", https},
      {"file:///etc/passwd", https},
      {"javascript:alert(1)", https},
      {"https://user:secret@api.example.com", credentials},
      {"https://token@api.example.com", credentials},
      {"https://@api.example.com", credentials},
      {"http://user@localhost", credentials},
      {"", "bad API url: relative URL without a base"},
      {"api.example.com", "bad API url: relative URL without a base"},
      {"/v1", "bad API url: relative URL without a base"},
      {"https://", "bad API url: empty host"},
      {"https:api.example.com", "bad API url: empty host"},
      {"https://:443/v1", "bad API url: empty host"},
      {"https://api example.com", "bad API url: invalid character"},
      {" https://api.example.com", "bad API url: invalid character"},
      {"https://api.example.com\\@evil.example", "bad API url: invalid character"},
      {"https://api.ex%61mple.com", "bad API url: invalid domain character"},
      {"https://api.example.com:99999", "bad API url: invalid port number"},
      {"https://api.example.com:8o", "bad API url: invalid port number"},
      {"https://[::1", "bad API url: invalid IPv6 address"},
      {"https://[example.com]", "bad API url: invalid IPv6 address"},
      {"https://пример.рф", "bad API url: invalid character"},
  };
  for (const auto& [input, text] : cases) {
    auto url = checkApiUrl(input);
    ASSERT_FALSE(url.ok()) << input;
    EXPECT_EQ(url.error(), text) << input;
  }
}

TEST(ApiUrl, GivesTheOriginThatTheProxyAllows) {
  EXPECT_EQ(checkApiUrl("https://API.example.com:8443/v1")->origin(), "https://api.example.com:8443");
  EXPECT_EQ(checkApiUrl("https://api.example.com:443/v1")->origin(), "https://api.example.com");
  auto local = checkApiUrl("http://localhost:3000/v1");
  EXPECT_EQ(local->origin(), "http://localhost:3000");
  EXPECT_EQ(local->port, 3000);
  EXPECT_EQ(local->host, "localhost");
}

TEST(ApiUrl, ComesFromTheEnvironmentOrElseTheBuildDefault) {
  ::unsetenv("INKWARDEN_API_URL");
  EXPECT_EQ(apiBaseUrl()->text, IW_DEFAULT_API_URL);
  ::setenv("INKWARDEN_API_URL", "http://127.0.0.1:4000//", 1);
  EXPECT_EQ(apiBaseUrl()->text, "http://127.0.0.1:4000");
  ::setenv("INKWARDEN_API_URL", "https://sync.example.com/\xff", 1);
  EXPECT_EQ(apiBaseUrl()->text, IW_DEFAULT_API_URL) << "a value that is not UTF-8 counts as unset";
  ::setenv("INKWARDEN_API_URL", "http://sync.example.com", 1);
  EXPECT_FALSE(apiBaseUrl().ok());
  ::unsetenv("INKWARDEN_API_URL");
}

}  // namespace
}  // namespace iw
