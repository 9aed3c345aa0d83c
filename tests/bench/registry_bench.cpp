// The registry's hot paths.
//
// The link monitor reads ShowIcon every 500 ms: open the key, query the value,
// close the key. Walks by index (exports, `orvreg query /s`, the device
// database) must cost the same per element whatever the size of the key, and
// a profile save (one transaction: delete Profile0..Profile999, write 100
// values of 117 bytes) must stay quick. Each sized case reports its cost per
// element as "per_element" (seconds per value or subkey).
//
// Run: build/default/bin/registry_bench --benchmark_repetitions=5
//          --benchmark_report_aggregates_only=true
#include "platform/win32/regfile.h"
#include "platform/win32/registry.h"

#include "tests/support/temp_root.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Writes the one value that the two ShowIcon benchmarks read. Call it after the TempRoot is made,
// so that the key goes into the temporary registry. The size 2 is the character "1" and its
// terminating NUL.
void prepare() {
    HKEY key = nullptr;
    RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key);
    RegSetValueExA(key, "ShowIcon", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
    RegCloseKey(key);
}

// Opening and closing are inside the loop, as in the monitor's tick. The difference from
// QueryValueOfAnOpenKey is what the open and close cost.
void ReadShowIconAsTheTickDoes(benchmark::State& state) {
    orv::test::TempRoot root;
    prepare();
    char buffer[300];
    for (auto _ : state) {
        HKEY key = nullptr;
        RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\OrvWake", &key);
        // The query takes the buffer's size in this variable and overwrites it with the length of
        // the data, so it has to be set again before every query.
        DWORD size = sizeof buffer;
        RegQueryValueExA(key, "ShowIcon", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(ReadShowIconAsTheTickDoes);

// The same query with the key opened once outside the loop, which leaves the lookup and the copy
// of the value as the timed work.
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

// --- Keys at scale -------------------------------------------------------------------------

constexpr const char* kValuesKey = "Software\\Bench\\Values";
constexpr const char* kSubkeysKey = "Software\\Bench\\Subkeys";

// Turns a failing status into an exception, so that a benchmark stops instead of timing calls that
// did not do their work.
void check(LONG status, const char* what) {
    if (status != ERROR_SUCCESS)
        throw std::runtime_error(std::string(what) + " failed with " + std::to_string(status));
}

// A key of `count` values, each a REG_SZ of about twenty characters, written
// in one transaction.
void makeValues(int count) {
    // One transaction for all values keeps the set-up of 100000 of them short. Its status is
    // checked before the first write, and the key is closed before the commit.
    orv::reg::RegTransaction transaction(HKEY_LOCAL_MACHINE);
    check(transaction.status(), "the transaction");
    HKEY key = nullptr;
    check(RegCreateKeyA(HKEY_LOCAL_MACHINE, kValuesKey, &key), "creating the key");
    for (int i = 0; i < count; ++i) {
        char name[32];
        char data[32];
        // Six digits with leading zeros give every name the same length, so the cost per element
        // does not shift with longer names: the largest case ends at Value099999.
        std::snprintf(name, sizeof name, "Value%06d", i);
        // snprintf returns the length without the NUL, 20 for "data of value 000000"; the write
        // below passes length + 1 = 21 bytes, since a REG_SZ is stored with its terminator.
        const int length = std::snprintf(data, sizeof data, "data of value %06d", i);
        check(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                             static_cast<DWORD>(length + 1)),
              "writing a value");
    }
    RegCloseKey(key);
    check(transaction.commit(), "the commit");
}

// A key of `count` subkeys, each holding one value.
void makeSubkeys(int count) {
    orv::reg::RegTransaction transaction(HKEY_LOCAL_MACHINE);
    check(transaction.status(), "the transaction");
    for (int i = 0; i < count; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "%s\\Key%06d", kSubkeysKey, i);
        HKEY key = nullptr;
        // Nothing else creates the parent keys, so the first pass relies on this call to make the
        // whole path.
        check(RegCreateKeyA(HKEY_LOCAL_MACHINE, path, &key), "creating a subkey");
        const DWORD number = static_cast<DWORD>(i);
        check(RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                             sizeof number),
              "writing a value");
        RegCloseKey(key);
    }
    check(transaction.commit(), "the commit");
}

// Call it after the timed loop, when iterations() is final. The rate flag multiplies the elements
// by the iterations and divides by the time, and the inversion turns that into seconds per
// element: 1000 values walked 10 times in 0.02 s give 0.02 / 10000 = 2 microseconds.
void reportPerElement(benchmark::State& state, int elements) {
    state.SetItemsProcessed(state.iterations() * elements);
    state.counters["per_element"] = benchmark::Counter(
        elements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void EnumerateValues(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    orv::test::TempRoot root;
    makeValues(count);
    HKEY key = nullptr;
    check(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kValuesKey, 0, KEY_READ, &key), "opening the key");
    for (auto _ : state) {
        int seen = 0;
        check(orv::reg::forEachValue(key,
                                     [&](const std::string&, DWORD, const std::vector<BYTE>&) {
                                         // The callback does no more than count, so the time
                                         // measured is that of the walk itself.
                                         ++seen;
                                         return ERROR_SUCCESS;
                                     }),
              "the walk");
        // A walk that ended early would look fast, so a wrong count is reported as an error.
        if (seen != count)
            state.SkipWithError("the walk missed values");
    }
    RegCloseKey(key);
    reportPerElement(state, count);
}
// A walk with a constant cost per element shows the same per_element in all three sizes; one that
// searched from the start for each index would grow about tenfold from one size to the next.
BENCHMARK(EnumerateValues)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The counterpart of EnumerateValues for subkeys, with the same check on the count.
void EnumerateSubkeys(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    orv::test::TempRoot root;
    makeSubkeys(count);
    HKEY key = nullptr;
    check(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSubkeysKey, 0, KEY_READ, &key), "opening the key");
    for (auto _ : state) {
        int seen = 0;
        check(orv::reg::forEachSubkey(key,
                                      [&](const std::string&) {
                                          ++seen;
                                          return ERROR_SUCCESS;
                                      }),
              "the walk");
        if (seen != count)
            state.SkipWithError("the walk missed subkeys");
    }
    RegCloseKey(key);
    reportPerElement(state, count);
}
BENCHMARK(EnumerateSubkeys)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Fills in the root both as a handle and as text, along with the path below it.
orv::reg::KeyName keyName(const char* path) {
    orv::reg::KeyName name;
    name.root = HKEY_LOCAL_MACHINE;
    name.rootName = "HKEY_LOCAL_MACHINE";
    name.path = path;
    return name;
}

// Exports the key whole (the same walk as `orvreg export`).
void exportOnce(const char* path, std::string& text) {
    // The result tests false on failure, and its message becomes the exception's text.
    const orv::reg::RegFileResult result = orv::reg::exportRegText(keyName(path), text);
    if (!result)
        throw std::runtime_error(result.message);
}

// Imports the export into the emptied key (the deletion is not timed).
void reimport(benchmark::State& state, const char* path, const std::string& text) {
    // The key is emptied before every import, so each pass writes new entries rather than
    // replacing those of the pass before. The caller must have exported the text already, because
    // the first pass deletes the source.
    for (auto _ : state) {
        state.PauseTiming();
        check(RegDeleteTreeA(HKEY_LOCAL_MACHINE, path), "emptying the key");
        state.ResumeTiming();
        const orv::reg::RegFileResult result = orv::reg::importRegText(text);
        if (!result)
            state.SkipWithError(result.message.c_str());
    }
}

// The key is filled once outside the loop; the export leaves it as it was, so every pass does the
// same work.
void ExportValues(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    orv::test::TempRoot root;
    makeValues(count);
    std::string text;
    for (auto _ : state) {
        exportOnce(kValuesKey, text);
        benchmark::DoNotOptimize(text.data());
    }
    reportPerElement(state, count);
}
BENCHMARK(ExportValues)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void ImportValues(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    orv::test::TempRoot root;
    makeValues(count);
    std::string text;
    // Exported before the timed loop, so the text is ready when reimport deletes the key.
    exportOnce(kValuesKey, text);
    reimport(state, kValuesKey, text);
    reportPerElement(state, count);
}
BENCHMARK(ImportValues)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void ExportSubkeys(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    orv::test::TempRoot root;
    makeSubkeys(count);
    std::string text;
    for (auto _ : state) {
        exportOnce(kSubkeysKey, text);
        benchmark::DoNotOptimize(text.data());
    }
    reportPerElement(state, count);
}
BENCHMARK(ExportSubkeys)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Unlike ImportValues, each element here is a key of its own with one value in it, so per_element
// covers creating the key and writing the value.
void ImportSubkeys(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    orv::test::TempRoot root;
    makeSubkeys(count);
    std::string text;
    exportOnce(kSubkeysKey, text);
    reimport(state, kSubkeysKey, text);
    reportPerElement(state, count);
}
BENCHMARK(ImportSubkeys)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The shape of the utility's profile save, in an adapter's driver key that
// holds a saved table of 100 profiles already.
void SaveProfileTable(benchmark::State& state) {
    constexpr int kClearedNames = 1000;
    constexpr int kProfiles = 100;
    constexpr DWORD kStoredProfileSize = 117;
    orv::test::TempRoot root;
    HKEY key = nullptr;
    check(RegCreateKeyA(HKEY_LOCAL_MACHINE,
                        "SYSTEM\\CurrentControlSet\\Control\\Class\\"
                        "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0000",
                        &key),
          "creating the driver key");
    // The content is zeros apart from the first byte, which save sets to the profile's index; 99
    // is the highest, so it fits in a byte.
    std::array<BYTE, kStoredProfileSize> record{};
    // Deletes and writes share one transaction, so the commit is paid once per save, not once per
    // value.
    auto save = [&] {
        orv::reg::RegTransaction transaction(key);
        check(transaction.status(), "the transaction");
        char name[16];
        for (int n = 0; n < kClearedNames; ++n) {
            std::snprintf(name, sizeof name, "Profile%d", n);
            const LONG status = RegDeleteValueA(key, name);
            // Missing names are expected: with 100 profiles stored, Profile0 to Profile99 are
            // deleted and the other 900 names are not found. Other failures throw.
            if (status != ERROR_FILE_NOT_FOUND)
                check(status, "deleting a profile");
        }
        for (int i = 0; i < kProfiles; ++i) {
            std::snprintf(name, sizeof name, "Profile%d", i);
            record[0] = static_cast<BYTE>(i);
            check(RegSetValueExA(key, name, 0, REG_BINARY, record.data(), kStoredProfileSize),
                  "writing a profile");
        }
        check(transaction.commit(), "the commit");
    };
    // An untimed first save fills the table, so that every timed one finds 100 profiles to delete.
    save();
    for (auto _ : state)
        save();
    RegCloseKey(key);
    // An element here is one operation: 1000 deletions and 100 writes make 1100 per save.
    reportPerElement(state, kClearedNames + kProfiles);
}
BENCHMARK(SaveProfileTable)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
