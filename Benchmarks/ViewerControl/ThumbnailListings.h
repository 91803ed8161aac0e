#pragma once
// What the objects' and the environments' thumbnail benchmarks share: one
// listing of a folder to its end by a list's load controller, and the cold
// and warm runs over it. Cold: the cache files are removed (untimed) before
// each listing, which renders every thumbnail again; the counter "renders" is
// the last listing's render count. Warm: the cache filled once, each listing
// reads it back; "renders" counts all renders, and any fails the run.

#include "BenchScratch.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace lxbench {

// One listing of `folder` to its end with `Controller`, which reports on
// `Signals` and renders a missing thumbnail with `render`; the number of
// thumbnails rendered and delivered.
template <class Controller, class Signals, class Render>
std::pair<int, int> listFolder(const std::string& folder, Render render)
{
    int renders = 0;
    int thumbnails = 0;
    auto signals = std::make_shared<Signals>();
    signals->loaded.connect([&](const auto& batch, bool) {
        for (const auto& d : *batch)
            thumbnails += d->thumbnail ? 1 : 0;
    });
    Controller controller(wide(folder), signals, &std::chrono::steady_clock::now, [&](const auto&... arguments) {
        ++renders;
        return render(arguments...);
    });
    controller.run();
    return {renders, thumbnails};
}

// `list()` lists a folder of `entries` files; `removeCacheFiles()` empties
// its cache.
template <class List, class RemoveCacheFiles>
void coldListings(benchmark::State& state, int entries, List list, RemoveCacheFiles removeCacheFiles)
{
    list(); // the hidden context is made once, before any timing
    int renders = 0;
    for (auto _ : state) {
        state.PauseTiming();
        removeCacheFiles();
        state.ResumeTiming();
        const auto [r, thumbnails] = list();
        renders = r;
        if (thumbnails != entries)
            state.SkipWithError("a thumbnail is missing");
    }
    state.counters["renders"] = renders;
}

template <class List>
void warmListings(benchmark::State& state, int entries, List list)
{
    list(); // fills the cache
    int renders = 0;
    for (auto _ : state) {
        const auto [r, thumbnails] = list();
        renders += r;
        if (thumbnails != entries)
            state.SkipWithError("a thumbnail is missing");
    }
    state.counters["renders"] = renders;
    if (renders != 0)
        state.SkipWithError("the warm listing rendered");
}

} // namespace lxbench
