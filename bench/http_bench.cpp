// One proxied request through the dispatcher to a loopback server and back:
// the host's share of every sync call (meta check, a fresh client, framing).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "services/testing/loopback_server.h"
#include "storage/storage_test_host.h"

namespace {

void BM_HttpRequestRoundTrip(benchmark::State& st) {
  const std::string payload(static_cast<std::size_t>(st.range(0)), 'x');
  iw::testing::LoopbackServer server(
      [&](const iw::testing::SeenRequest&) { return iw::testing::LoopbackServer::response(200, {}, payload); });
  const std::string api = "http://127.0.0.1:" + std::to_string(server.port());
  ::setenv("INKWARDEN_API_URL", api.c_str(), 1);
  iw::testing::TempDir dir;
  iw::testing::StorageHost host(dir.path());
  const std::string meta = nlohmann::json{{"method", "PUT"}, {"url", api + "/v1/blob"}}.dump();
  for (auto _ : st) {
    auto r = host.raw("http_request", payload, {{"x-iw-meta", meta}});
    if (!r) st.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 2 * st.range(0));
  ::unsetenv("INKWARDEN_API_URL");
}
BENCHMARK(BM_HttpRequestRoundTrip)->Arg(0)->Arg(1 << 20)->UseRealTime();

}  // namespace
