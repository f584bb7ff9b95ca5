// Throughput of the core: encoding program images, loading and saving
// project files. Run: build/bench/bench_core (a Release build for real figures).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "programmer/program_image.h"
#include "project/project_file.h"

namespace {

// Deterministic: the same count and seed give the same steps on every run, so timings stay
// comparable. Each field is cut from one 32-bit value per index.
std::vector<ColorStep> MakeSteps(std::size_t count, std::uint32_t seed)
{
    std::vector<ColorStep> steps;
    steps.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so a large index is well defined. With seed 1,
        // index 1 gives 2654435762 (0x9E3779B2): 35762 ms, no fade as it is even, red 0x79, green
        // 0x37, blue 0x9E.
        const std::uint32_t value = static_cast<std::uint32_t>(i) * 2654435761u + seed;
        ColorStep step;
        step.timeMs = value % 100000;
        step.fade = (value & 1u) != 0;
        step.red = static_cast<std::uint8_t>(value >> 8);
        step.green = static_cast<std::uint8_t>(value >> 16);
        step.blue = static_cast<std::uint8_t>(value >> 24);
        steps.push_back(step);
    }
    return steps;
}

// Steps split between the sequences: three quarters normal, the rest switched.
struct Project {
    std::vector<ColorStep> normal;
    std::vector<ColorStep> switched;
};

Project MakeProject(std::size_t steps)
{
    // Subtracting the rounded-down quarter keeps the total exact for any count: 20 steps give 15
    // and 5. The seeds differ so that the two sequences do not start alike.
    return Project{MakeSteps(steps - steps / 4, 1), MakeSteps(steps / 4, 2)};
}

void BM_EncodeProgramImage(benchmark::State& state)
{
    const Project project = MakeProject(static_cast<std::size_t>(state.range(0)));
    // Outlives the loop because the byte figures below need its size.
    std::vector<std::uint8_t> image;
    for (auto _ : state) {
        EncodeProgramImage(project.normal, project.switched, image);
        benchmark::DoNotOptimize(image.data());
    }
    // The argument counts both sequences together, so the rate is in steps per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
    state.counters["image_bytes"] = static_cast<double>(image.size());
}
BENCHMARK(BM_EncodeProgramImage)->Arg(20)->Arg(1000);

void BM_LoadProject(benchmark::State& state)
{
    const Project project = MakeProject(static_cast<std::size_t>(state.range(0)));
    // Serialized once, ahead of the timed loop, so only loading is measured.
    const std::string bytes = SerializeProject(project.normal, project.switched);
    for (auto _ : state) {
        LoadedProject loaded = LoadProjectFromBytes(bytes);
        if (!loaded.ok || loaded.normal.size() + loaded.switched.size() != static_cast<std::size_t>(state.range(0))) {
            state.SkipWithError("project did not load");
            // SkipWithError only marks the run as failed; the loop must still be left explicitly.
            break;
        }
        benchmark::DoNotOptimize(loaded);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_LoadProject)->Arg(20)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_SaveProject(benchmark::State& state)
{
    const Project project = MakeProject(static_cast<std::size_t>(state.range(0)));
    // Carries the length out of the loop, as each string dies with its iteration.
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string bytes = SerializeProject(project.normal, project.switched);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["file_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SaveProject)->Arg(20)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines main, so it must stay outside the unnamed namespace.
BENCHMARK_MAIN();
