// The link monitor reads ShowIcon every 500 ms: open the key, query the value,
// close the key. Run: build/default/bin/registry_bench --benchmark_repetitions=10
#include "platform/registry.h"

#include "tests/support/temp_root.h"

#include <benchmark/benchmark.h>

namespace {

void prepare() {
    HKEY key = nullptr;
    RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key);
    RegSetValueExA(key, "ShowIcon", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
    RegCloseKey(key);
}

void ReadShowIconAsTheTickDoes(benchmark::State& state) {
    orv::test::TempRoot root;
    prepare();
    char buffer[300];
    for (auto _ : state) {
        HKEY key = nullptr;
        RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key);
        DWORD size = sizeof buffer;
        RegQueryValueExA(key, "ShowIcon", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(ReadShowIconAsTheTickDoes);

void QueryValueOfAnOpenKey(benchmark::State& state) {
    orv::test::TempRoot root;
    prepare();
    HKEY key = nullptr;
    RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key);
    char buffer[300];
    for (auto _ : state) {
        DWORD size = sizeof buffer;
        RegQueryValueExA(key, "ShowIcon", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
        benchmark::DoNotOptimize(buffer);
    }
    RegCloseKey(key);
}
BENCHMARK(QueryValueOfAnOpenKey);

} // namespace

BENCHMARK_MAIN();
