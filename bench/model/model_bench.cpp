// Loading and saving synthetic drawings of 100,000 and 1,000,000 lines (each with a tenth as
// many arcs, circles, polylines and texts) through the object model. The drawings are written
// once into a temporary folder by the drawing builder, in a child process so that the
// benchmark's own heap starts clean for the memory measurement. After the run, the ratios
// that matter are printed against their targets.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/bench_support.h"
#include "tools/qdwgen/drawings.h"
#include "tools/qdwgen/inspect.h"

namespace {

using namespace bench;

struct Inputs {
  fs::path dir;
  fs::path Plain(std::int64_t n) const { return dir / ("synthetic-" + std::to_string(n) + ".qDw"); }
  fs::path Packed(std::int64_t n) const {
    return dir / ("synthetic-" + std::to_string(n) + "-z.qDw");
  }
  fs::path Scratch() const { return dir / "saved.qDw"; }
};

Inputs* g_inputs = nullptr;
Results g_results;

void Write(const Inputs& in) {
  ForEachSynthetic([&](std::int64_t n, qdwgen::DrawingBuilder& builder) {
    builder.Save(in.Plain(n), false);
    builder.Save(in.Packed(n), true);
  });
}

std::uint64_t FileSize(const fs::path& p) {
  return fs::file_size(p);
}

// Resident set size from /proc/self/statm, and the peak since the last ResetPeak.
std::uint64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}
std::uint64_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      std::uint64_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  return static_cast<bool>(clear);
}

// Times each iteration of body, in wall-clock and in this thread's CPU time (the machine may
// be shared); what body returns (a loaded drawing) is released untimed. One untimed run comes
// first: otherwise the first iteration's page faults weigh on a large drawing's three
// iterations and vanish in a small drawing's hundred (cold loads are measured apart, each in a
// fresh process).
template <class Body>
void Timed(benchmark::State& state, const std::string& name, Body body) {
  { [[maybe_unused]] auto warmUp = body(); }
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    double cpuStart = ThreadCpuSeconds();
    auto held = body();
    cpu += ThreadCpuSeconds() - cpuStart;
    wall += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    { [[maybe_unused]] auto release = std::move(held); }
    state.ResumeTiming();
  }
  g_results.Record(name, wall, cpu, static_cast<double>(state.iterations()));
}

qdwgen::LoadedDrawing Load(const fs::path& path) {
  return qdwgen::LoadDrawing(path);
}

// A load in a fresh process, as `qdw` makes one per file: the child is forked before the load
// and times it itself; its memory starts as cold as a new viewer's. In-process repetitions
// are not comparable across sizes: the C library keeps a small drawing's heap between loads
// but gives a large one back to the system (its trim threshold grows only to 64 MiB), so the
// large drawing alone would pay its page faults again on every repetition.
void BM_LoadPlainFreshProcess(benchmark::State& state) {
  std::int64_t n = state.range(0);
  fs::path file = g_inputs->Plain(n);
  double wall = 0, cpu = 0;
  const bool ok = FreshProcessIterations(
      state,
      [&] {
        qdwgen::LoadedDrawing drawing;  // let go untimed
        return WallAndCpu([&] { drawing = Load(file); });
      },
      &wall, &cpu);
  if (!ok) return;
  g_results.Record("load_fresh_" + std::to_string(n), wall, cpu,
                   static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LoadPlainFreshProcess)
    ->Arg(kSmall)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK(BM_LoadPlainFreshProcess)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(4);

// Run first, while the heap holds nothing else: memory of the loaded 1,000,000-line drawing
// against the size of its plain file.
void BM_MemoryOfLoadedDrawing(benchmark::State& state) {
  fs::path file = g_inputs->Plain(kLarge);
  double fileBytes = static_cast<double>(FileSize(file));
  for (auto _ : state) {
    malloc_trim(0);
    std::uint64_t rssBefore = ResidentBytes();
    std::size_t heapBefore = mallinfo2().uordblks;
    bool peakKnown = ResetPeak();
    qdwgen::LoadedDrawing drawing = Load(file);
    std::uint64_t rssAfter = ResidentBytes();
    std::size_t heapAfter = mallinfo2().uordblks;
    std::uint64_t peak = peakKnown ? PeakResidentBytes() : rssAfter;
    state.PauseTiming();
    double growth = static_cast<double>(rssAfter - rssBefore);
    double peakGrowth = static_cast<double>(peak - rssBefore);
    state.counters["file_MB"] = fileBytes / 1e6;
    state.counters["rss_growth_MB"] = growth / 1e6;
    state.counters["peak_rss_growth_MB"] = peakGrowth / 1e6;
    state.counters["heap_growth_MB"] = static_cast<double>(heapAfter - heapBefore) / 1e6;
    state.counters["peak_per_file_byte"] = peakGrowth / fileBytes;
    g_results.values["peak_per_file_byte"] = peakGrowth / fileBytes;
    { auto release = std::move(drawing); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MemoryOfLoadedDrawing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadPlain(benchmark::State& state) {
  std::int64_t n = state.range(0);
  fs::path file = g_inputs->Plain(n);
  Timed(state, "load_plain_" + std::to_string(n), [&] { return Load(file); });
  state.counters["file_MB"] = static_cast<double>(FileSize(file)) / 1e6;
}
BENCHMARK(BM_LoadPlain)->Arg(kSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LoadPlain)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LoadCompressed(benchmark::State& state) {
  std::int64_t n = state.range(0);
  fs::path file = g_inputs->Packed(n);
  Timed(state, "load_compressed_" + std::to_string(n), [&] { return Load(file); });
  state.counters["file_MB"] = static_cast<double>(FileSize(file)) / 1e6;
}
BENCHMARK(BM_LoadCompressed)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// zlib's one-call expansion of the same container's payload, from memory to memory.
void BM_UncompressOnly(benchmark::State& state) {
  std::int64_t n = state.range(0);
  std::vector<std::uint8_t> container = qdwgen::ReadFileBytes(g_inputs->Packed(n));
  uLongf expanded =
      container[12] | container[13] << 8 | container[14] << 16 | uLongf(container[15]) << 24;
  std::vector<std::uint8_t> plain(expanded);
  Timed(state, "uncompress_" + std::to_string(n), [&] {
    uLongf size = expanded;
    if (uncompress(plain.data(), &size, container.data() + 16, container.size() - 16) != Z_OK)
      state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(plain.data());
    return 0;
  });
}
BENCHMARK(BM_UncompressOnly)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// Saving the loaded drawing again, plain.
void BM_SavePlain(benchmark::State& state) {
  std::int64_t n = state.range(0);
  qdwgen::LoadedDrawing drawing = Load(g_inputs->Plain(n));
  fs::path out = g_inputs->Scratch();
  Timed(state, "save_plain_" + std::to_string(n), [&] {
    qdwgen::SaveDrawing(drawing.document.Get(), out, false);
    return 0;
  });
  state.counters["file_MB"] = static_cast<double>(FileSize(out)) / 1e6;
  fs::remove(out);
}
BENCHMARK(BM_SavePlain)->Arg(kSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SavePlain)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void Report() {
  const std::string small = std::to_string(kSmall), large = std::to_string(kLarge);
  std::printf("\nTargets (ratios of mean times per iteration):\n");
  g_results.Ratio("load compressed 1M / uncompress alone", "load_compressed_" + large,
                  "uncompress_" + large, 3);
  g_results.Ratio("load 1M / load 100k, each in a fresh process", "load_fresh_" + large,
                  "load_fresh_" + small, 12);
  g_results.Ratio("load 1M / load 100k, repeated in one process", "load_plain_" + large,
                  "load_plain_" + small, 12);
  g_results.Ratio("load 1M / save 1M (saving at least as fast)", "load_plain_" + large,
                  "save_plain_" + large, 1, false);
  g_results.Below("peak RSS growth of loaded 1M", "peak_per_file_byte", 6, "x plain file size");
}

}  // namespace

int main(int argc, char** argv) {
  Inputs inputs;
  return bench::Main(
      argc, argv, "model_bench", [&](const fs::path& dir) { Write(Inputs{dir}); },
      [&](const fs::path& dir) {
        inputs.dir = dir;
        g_inputs = &inputs;
      },
      Report);
}
