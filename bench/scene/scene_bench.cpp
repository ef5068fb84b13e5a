// Scene building and the whole render to SVG against loading, for synthetic drawings of
// 100,000 and 1,000,000 lines (each with a tenth as many arcs, circles, polylines and texts).
// The drawings are written once into a temporary folder, in a child process. Loading and
// building run in this process, and also each in a fresh (forked) process, the way the qdw
// tool meets them; the render is the qdw tool itself, run as a child, whose peak
// memory the kernel reports when it ends. After the run, the ratios that matter are
// printed against their targets, and the builder's own share of the build (a build into
// graphics that keep nothing) beside them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/graphics/graphics.h"
#include "null_graphics.h"
#include "scene/scene_builder.h"
#include "scene/text.h"
#include "tools/qdwgen/drawings.h"
#include "tools/qdwgen/inspect.h"

namespace {

using namespace bench;

struct Inputs {
  fs::path dir;
  fs::path Plain(std::int64_t n) const { return dir / ("synthetic-" + std::to_string(n) + ".qDw"); }
  fs::path Output() const { return dir / "rendered.svg"; }
  fs::path Registry() const { return dir / "registry"; }
};

Inputs* g_inputs = nullptr;
scene::TextEngine g_textEngine;  // the add-in's, as OrvexInitAddIn makes it
Results g_results;  // CPU time: this thread's, or the child's

void Write(const Inputs& in) {
  ForEachSynthetic(
      [&](std::int64_t n, qdwgen::DrawingBuilder& builder) { builder.Save(in.Plain(n), false); });
}

void Record(benchmark::State& state, const std::string& name, double wall, double cpu) {
  const double n = static_cast<double>(state.iterations());
  g_results.Record(name, wall, cpu, n);
  state.counters["cpu_s"] = cpu / n;
}

// "qdw render FILE -o OUT.svg" as a child process: wall time, the child's CPU time and its
// peak resident set. Registered first, so that it runs while this process is still small.
void BM_RenderSvg(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const std::string file = g_inputs->Plain(n).string();
  const std::string out = g_inputs->Output().string();
  double wall = 0, cpu = 0, peak = 0;
  for (auto _ : state) {
    const ChildRun run = RunChild({QDW_TOOL_PATH, "render", file, "-o", out}, g_inputs->Registry());
    state.PauseTiming();
    if (!run.ok) {
      state.SkipWithError("qdw render failed");
      break;
    }
    wall += run.wall;
    cpu += run.cpu;
    peak = std::max(peak, run.peakBytes);
    state.counters["svg_MB"] = static_cast<double>(fs::file_size(out)) / 1e6;
    fs::remove(out);
    state.ResumeTiming();
  }
  Record(state, "render_" + std::to_string(n), wall, cpu);
  const double fileBytes = static_cast<double>(fs::file_size(file));
  state.counters["peak_rss_MB"] = peak / 1e6;
  state.counters["peak_per_file_byte"] = peak / fileBytes;
  g_results.values["render_peak_per_file_byte_" + std::to_string(n)] = peak / fileBytes;
}
BENCHMARK(BM_RenderSvg)->Arg(kSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RenderSvg)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// In-process loads and builds are timed after one untimed run, so that the first run's page
// faults do not weigh on the large drawing's few iterations and vanish in the small one's many;
// cold runs are measured apart, each in a fresh process.
void BM_Load(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const fs::path file = g_inputs->Plain(n);
  { qdwgen::LoadedDrawing warmUp = qdwgen::LoadDrawing(file); }
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuSeconds();
    qdwgen::LoadedDrawing drawing = qdwgen::LoadDrawing(file);
    cpu += ThreadCpuSeconds() - cpuStart;
    wall += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    { auto release = std::move(drawing); }
    state.ResumeTiming();
  }
  Record(state, "load_" + std::to_string(n), wall, cpu);
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}

// The active sheet of a loaded drawing, the first made active when none is stored.
IQuorvane* Prepared(qdwgen::LoadedDrawing& drawing) {
  IQuorvane* document = drawing.document.Get();
  ComPtr<ISheet> sheet;
  document->GetActiveSheet(sheet.Put());
  if (!sheet) {
    document->GetSheetAtIndex(0, sheet.Put());
    document->SetActiveSheet(sheet.Get());
  }
  return document;
}

// The build of a loaded drawing into a fresh segment tree, as the add-in's LoadFile runs it:
// below an open model segment, the builder (with its measuring drivers) set up and torn down.
// Gives wall and CPU seconds; throws on graphics errors.
std::pair<double, double> TimedBuild(IQuorvane* document, qdw::host::Graphics& g) {
  const auto times = WallAndCpu([&] {
    g.KOpenSegment("/models/model0");
    {
      scene::SceneBuilder builder(g, &g_textEngine);
      builder.Build(document);
    }
    g.CloseSegment();
  });
  if (g.ErrorCount()) throw std::runtime_error("graphics errors: " + g.LastError());
  return times;
}

void BM_Build(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  qdwgen::LoadedDrawing drawing = qdwgen::LoadDrawing(g_inputs->Plain(n));
  IQuorvane* document = Prepared(drawing);
  {
    qdw::host::SegmentTree tree;
    qdw::host::Graphics g(tree);
    TimedBuild(document, g);
  }
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = std::make_unique<qdw::host::SegmentTree>();
    auto g = std::make_unique<qdw::host::Graphics>(*tree);
    state.ResumeTiming();
    try {
      const auto [w, c] = TimedBuild(document, *g);
      wall += w;
      cpu += c;
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
    }
    state.PauseTiming();
    g.reset();
    tree.reset();
    state.ResumeTiming();
  }
  Record(state, "build_" + std::to_string(n), wall, cpu);
}

// The same build into graphics that keep nothing: the builder's own share of the build.
void BM_BuildWithoutGraphics(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  qdwgen::LoadedDrawing drawing = qdwgen::LoadDrawing(g_inputs->Plain(n));
  IQuorvane* document = Prepared(drawing);
  auto build = [&] {
    NullGraphics g;
    scene::SceneBuilder builder(g, &g_textEngine);
    builder.Build(document);
  };
  build();
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    const auto [w, c] = WallAndCpu(build);
    wall += w;
    cpu += c;
  }
  Record(state, "build_without_graphics_" + std::to_string(n), wall, cpu);
}

// The load, and the build after an untimed load, each in a fresh process as qdw meets it:
// the heap holds nothing yet and every page is new. Registered right after the render.
void BM_FreshProcess(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const bool build = state.range(1) != 0;
  const fs::path file = g_inputs->Plain(n);
  double wall = 0, cpu = 0;
  const bool ok = FreshProcessIterations(
      state,
      [&]() -> std::pair<double, double> {
        qdwgen::LoadedDrawing drawing;  // let go untimed
        const auto load = WallAndCpu([&] { drawing = qdwgen::LoadDrawing(file); });
        if (!build) return load;
        qdw::host::SegmentTree tree;
        qdw::host::Graphics g(tree);
        return TimedBuild(Prepared(drawing), g);
      },
      &wall, &cpu);
  if (!ok) return;
  Record(state, std::string(build ? "build" : "load") + "_fresh_" + std::to_string(n), wall, cpu);
}
BENCHMARK(BM_FreshProcess)
    ->ArgNames({"entities", "build"})
    ->Args({kSmall, 0})
    ->Args({kSmall, 1})
    ->Args({kLarge, 0})
    ->Args({kLarge, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// In-process runs after the fresh-process ones, which fork from a process that is still small.
BENCHMARK(BM_Load)->Arg(kSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Load)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Build)->Arg(kSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Build)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BuildWithoutGraphics)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void Report() {
  const std::string small = std::to_string(kSmall), large = std::to_string(kLarge);
  std::printf("\nTargets (ratios of mean times per iteration):\n");
  g_results.Ratio("build 1M / load 1M", "build_" + large, "load_" + large, 2);
  g_results.Ratio("  the same, each in a fresh process", "build_fresh_" + large,
                  "load_fresh_" + large, 2);
  g_results.Ratio("render to SVG 1M / load 1M", "render_" + large, "load_" + large, 6);
  g_results.Ratio("  the same, load in a fresh process", "render_" + large, "load_fresh_" + large, 6);
  g_results.Ratio("build 1M / build 100k", "build_" + large, "build_" + small, 12);
  g_results.Ratio("  the same, each in a fresh process", "build_fresh_" + large,
                  "build_fresh_" + small, 12);
  g_results.Ratio("render 1M / render 100k", "render_" + large, "render_" + small, 12);
  g_results.Below("peak RSS of the render 1M", "render_peak_per_file_byte_" + large, 10,
                  "x plain file size");
  std::printf("\nThe builder alone, building into graphics that keep nothing (no target):\n");
  g_results.Share("builder alone / load 1M", "build_without_graphics_" + large, "load_" + large);
  g_results.Share("builder alone / whole build 1M", "build_without_graphics_" + large,
                  "build_" + large);
}

}  // namespace

int main(int argc, char** argv) {
  Inputs inputs;
  return bench::Main(
      argc, argv, "scene_bench", [&](const fs::path& dir) { Write(Inputs{dir}); },
      [&](const fs::path& dir) {
        inputs.dir = dir;
        g_inputs = &inputs;
      },
      Report);
}
