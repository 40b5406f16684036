// The timed loops of the animation-file benchmarks, over the selection already made: saving (capture and write the
// file at path with the save flags) and loading (read, verify and apply it with the load flags; the undo history the
// load leaves is cleared outside the timing). Bytes per second count the file's size, also given as file_MB.
#pragma once

#include "animationmanager/animationmanager.h"

#include <orvane/hold.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

inline void TimeAnimationSaves(benchmark::State& state, const std::wstring& path, DWORD saveFlags)
{
    size_t bytes = 0;
    for (auto _ : state) {
        Veltrik::AnimationData data;
        Veltrik::CollectAnimation(data, saveFlags);
        if (!Veltrik::WriteAnimationFile(data, path))
            state.SkipWithError("write failed");
        bytes = data.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["file_MB"] = double(bytes) / 1e6;
}

// Saves the file first with the save flags, then times its loads.
inline void TimeAnimationLoads(benchmark::State& state, const std::wstring& path, DWORD saveFlags, DWORD loadFlags)
{
    Veltrik::SaveAnimationFile(path, saveFlags);
    Veltrik::AnimationData probe;
    Veltrik::ReadAnimationFile(probe, path);
    for (auto _ : state) {
        if (!Veltrik::LoadAnimationFile(path, loadFlags))
            state.SkipWithError("load failed");
        state.PauseTiming();
        theHold.ClearUndoBuffer();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(probe.size()) * state.iterations());
    state.counters["file_MB"] = double(probe.size()) / 1e6;
}
