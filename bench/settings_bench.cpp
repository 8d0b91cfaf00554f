// One settings read against the floor of a keyed map.
//
//   ulc_bench_settings   each read is one open-or-create of the key, one query
//                        and one close, as the library reads its settings; the
//                        floor is one look-up in an unordered_map keyed by the
//                        same key path and value name. "ratio" is the read's
//                        time over the floor's (measured in the same process).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "global/Settings.h"
#include "platform/ce/registry.h"
#include "platform/testing/testing.h"

namespace {

constexpr int32_t kSetting = 10; // PhotoQuality, a value that is set below

// A registry holding every numeric setting, as a configured device has it.
void FillRegistry() {
    for (int32_t id = 0; id < kDwordSettingCount; ++id) {
        const DwordSetting& row = DwordSettingTable[id];
        HKEY key = nullptr;
        if (RegCreateKeyExW(row.rootKey, row.keyPath, 0, nullptr, 0, 0, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            continue;
        DWORD value = static_cast<DWORD>(id * 7);
        RegSetValueExW(key, row.valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
        RegCloseKey(key);
    }
}

struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::pair<std::u16string_view, std::u16string_view> k) const {
        size_t a = std::hash<std::u16string_view>{}(k.first);
        return a ^ (std::hash<std::u16string_view>{}(k.second) + 0x9e3779b9 + (a << 6) + (a >> 2));
    }
    size_t operator()(const std::pair<std::u16string, std::u16string>& k) const {
        return (*this)(std::pair<std::u16string_view, std::u16string_view>(k.first, k.second));
    }
};
struct KeyEqual {
    using is_transparent = void;
    template <class A, class B> bool operator()(const A& a, const B& b) const {
        return std::u16string_view(a.first) == std::u16string_view(b.first) &&
               std::u16string_view(a.second) == std::u16string_view(b.second);
    }
};
using Floor =
    std::unordered_map<std::pair<std::u16string, std::u16string>, uint32_t, KeyHash, KeyEqual>;

Floor FloorMap() {
    Floor map;
    for (int32_t id = 0; id < kDwordSettingCount; ++id) {
        const DwordSetting& row = DwordSettingTable[id];
        map[{std::u16string(row.keyPath), std::u16string(row.valueName)}] =
            static_cast<uint32_t>(id * 7);
    }
    return map;
}

// The floor's look-up: the key path and value name from the setting's row,
// found in the map, the default when missing.
uint32_t FloorRead(const Floor& map, int32_t id) {
    const DwordSetting& row = DwordSettingTable[id];
    auto it = map.find(std::pair<std::u16string_view, std::u16string_view>(
        std::u16string_view(row.keyPath, row.keyPath.Length()),
        std::u16string_view(row.valueName, row.valueName.Length())));
    return it == map.end() ? row.defaultValue : it->second;
}

double NanosPerCall(const std::function<void()>& call) {
    constexpr int kCalls = 200000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i)
        call();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
               .count() /
           kCalls;
}

void BM_SettingsRead(benchmark::State& state) {
    ce::testing::ResetPlatform();
    ce::testing::RecordObservations(false); // as in a program
    FillRegistry();
    const Floor map = FloorMap();
    if (GetDwordSetting(kSetting) != kSetting * 7 || FloorRead(map, kSetting) != kSetting * 7)
        return state.SkipWithError("the setting does not read back");
    for (auto _ : state)
        benchmark::DoNotOptimize(GetDwordSetting(kSetting));
    double read = NanosPerCall([] { benchmark::DoNotOptimize(GetDwordSetting(kSetting)); });
    double floor = NanosPerCall([&] { benchmark::DoNotOptimize(FloorRead(map, kSetting)); });
    state.counters["floor ns"] = floor;
    state.counters["ratio"] = read / floor;
}
BENCHMARK(BM_SettingsRead);

void BM_SettingsMapFloor(benchmark::State& state) {
    const Floor map = FloorMap();
    for (auto _ : state)
        benchmark::DoNotOptimize(FloorRead(map, kSetting));
}
BENCHMARK(BM_SettingsMapFloor);

} // namespace
