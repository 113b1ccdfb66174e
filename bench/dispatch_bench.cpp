// Cost of one command through the dispatcher, argument checks included, with
// the in-memory secret store (the bridge's own share of every call).
#include <benchmark/benchmark.h>

#include <future>

#include "app/dispatcher.h"
#include "app/test_doubles.h"
#include "storage/memory_secret_store.h"

namespace {

void BM_AsyncSecretGet(benchmark::State& st) {
  iw::testing::FakeHost<> fake;
  iw::Dispatcher dispatcher(fake.host, 4);
  (void)fake.secrets.keychainSet("iw.bench.v1", "value");
  // A promise takes a value only once, so each iteration makes its own. Waiting on the future
  // keeps the timing honest: it covers the way to the answer, not just the hand-off to the
  // dispatcher.
  for (auto _ : st) {
    std::promise<iw::CommandResult> done;
    dispatcher.dispatch({"secret_get", nlohmann::json{{"name", "iw.bench.v1"}}, std::nullopt, {}},
                        [&](iw::CommandResult r) { done.set_value(std::move(r)); });
    auto r = done.get_future().get();
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_AsyncSecretGet);

void BM_RawBodyHeaderCheck(benchmark::State& st) {
  // Command and call are built once, outside the timed loop. The two registered sizes, 1 KiB and 1
  // MiB, show whether the check costs more as the body grows.
  const auto* command = iw::findCommand("blob_put");
  iw::CommandCall call{"blob_put", std::nullopt, std::string(static_cast<std::size_t>(st.range(0)), 'x'),
                       {{"X-Blob-Id", std::string(64, 'a')}}};
  for (auto _ : st) {
    auto r = iw::Dispatcher::check(*command, call);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RawBodyHeaderCheck)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace
