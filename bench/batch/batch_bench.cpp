// Batches as users run them, each command a child process as in a shell:
//   single renders:  qdw render DRAWINGS/dNNNN.qDw -o OUT.pdf, once for each drawing
//   folder, -j 2:    qdw render DRAWINGS -o OUT/ -j 2 -q
//   one PDF, -j 2:   qdw render DRAWINGS -o BOOK.pdf -j 2 -q
// over a folder of 1,000 small drawings (QDW_BATCH_DRAWINGS sets another count): synthetic
// drawings of 200 lines and their arcs, circles, polylines and texts, each of its own seed, in
// ten subfolders. After the run: the folder's time against the sum of the single renders
// divided by 2 (the two processes' share), target at most 1.2; and the peak resident set of
// the book's largest process (the batch or one of its workers) against the largest single
// render's, target under 10; medians with their spread (lowest to highest). The folder's CPU
// time (its workers' included) against the single renders' tells the batch's own cost apart
// from how many cores the machine has free for -j 2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"

namespace {

using namespace bench;

int DrawingCount() {
  const char* n = std::getenv("QDW_BATCH_DRAWINGS");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 1000;
}

struct Inputs {
  fs::path dir;
  fs::path Drawings() const { return dir / "drawings"; }
  fs::path Registry() const { return dir / "registry"; }
  std::vector<std::string> files;
};
Inputs* g_inputs = nullptr;

void Write(const fs::path& dir) {
  qdwgen::ModuleRegistration module;
  const int count = DrawingCount();
  for (int i = 0; i < count; ++i) {
    const fs::path folder = dir / "drawings" / ("part" + std::to_string(i % 10));
    fs::create_directories(folder);
    qdwgen::DrawingBuilder builder;
    qdwgen::BuildSynthetic(builder,
                           {.lines = 200, .seed = 0x5EED0000ull + static_cast<std::uint64_t>(i)});
    char name[32];
    std::snprintf(name, sizeof name, "d%04d.qDw", i);
    builder.Save(folder / name, false);
  }
}

struct Sample {
  double wall = 0, cpu = 0, peakBytes = 0;
};
std::vector<Sample> g_singles, g_folders, g_books;  // one per iteration; singles summed

void BM_SingleRenders(benchmark::State& state) {
  const std::string out = (g_inputs->dir / "single.pdf").string();
  for (auto _ : state) {
    Sample sum;
    for (const std::string& file : g_inputs->files) {
      const ChildRun run =
          RunChild({QDW_TOOL_PATH, "render", file, "-o", out}, g_inputs->Registry());
      if (!run.ok) return state.SkipWithError(("qdw render failed for " + file).c_str());
      sum.wall += run.wall, sum.cpu += run.cpu,
          sum.peakBytes = std::max(sum.peakBytes, run.peakBytes);
    }
    g_singles.push_back(sum);
    state.SetIterationTime(sum.wall);
  }
}

void Batch(benchmark::State& state, bool book, std::vector<Sample>* samples) {
  const std::string out = (g_inputs->dir / (book ? "book.pdf" : "out/")).string();
  for (auto _ : state) {
    fs::remove_all(g_inputs->dir / "out");
    const ChildRun run = RunChild(
        {QDW_TOOL_PATH, "render", g_inputs->Drawings().string(), "-o", out, "-j", "2", "-q"},
        g_inputs->Registry());
    if (!run.ok) return state.SkipWithError("the batch failed");
    samples->push_back({run.wall, run.cpu, run.peakBytes});
    state.SetIterationTime(run.wall);
  }
}
void BM_FolderJ2(benchmark::State& state) {
  Batch(state, false, &g_folders);
}
void BM_BookJ2(benchmark::State& state) {
  Batch(state, true, &g_books);
}

BENCHMARK(BM_SingleRenders)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_FolderJ2)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_BookJ2)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);

void Report() {
  const std::size_t n = g_inputs->files.size();
  std::vector<double> single, folder, book, ratio, cpuRatio, memory;
  double largest = 0;
  for (const Sample& s : g_singles)
    single.push_back(s.wall), largest = std::max(largest, s.peakBytes);
  for (const Sample& s : g_folders) folder.push_back(s.wall);
  for (const Sample& s : g_books) book.push_back(s.wall), memory.push_back(s.peakBytes / largest);
  for (std::size_t i = 0; i < std::min(g_singles.size(), g_folders.size()); ++i)
    ratio.push_back(g_folders[i].wall / (g_singles[i].wall / 2)),
        cpuRatio.push_back(g_folders[i].cpu / g_singles[i].cpu);
  const Spread s = Of(single), f = Of(folder), b = Of(book), r = Of(ratio), c = Of(cpuRatio),
               m = Of(memory);
  std::printf("\n%zu drawings, medians (lowest-highest) over the iterations:\n", n);
  std::printf("  single renders, summed       %7.2f s (%.2f-%.2f)  largest peak %.1f MB\n",
              s.median, s.low, s.high, largest / 1e6);
  std::printf("  folder, -j 2                 %7.2f s (%.2f-%.2f)\n", f.median, f.low, f.high);
  std::printf("  one PDF, -j 2                %7.2f s (%.2f-%.2f)\n", b.median, b.low, b.high);
  std::printf("  folder / (singles / 2)       %7.2f   (%.2f-%.2f)  target <= 1.2   %s\n", r.median,
              r.low, r.high, r.median <= 1.2 ? "met" : "MISSED");
  std::printf(
      "  folder cpu / singles' cpu     %7.2f   (%.2f-%.2f)  (the batch's own cost per drawing)\n",
      c.median, c.low, c.high);
  std::printf(
      "  one PDF's peak / largest single render's peak  %5.2f (%.2f-%.2f)  target < 10   %s\n",
      m.median, m.low, m.high, m.high < 10 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  Inputs inputs;
  return bench::Main(
      argc, argv, "batch_bench", [&](const fs::path& dir) { Write(dir); },
      [&](const fs::path& dir) {
        inputs.dir = dir;
        for (const auto& e : fs::recursive_directory_iterator(inputs.Drawings()))
          if (e.is_regular_file()) inputs.files.push_back(e.path().string());
        std::sort(inputs.files.begin(), inputs.files.end());
        g_inputs = &inputs;
      },
      Report);
}
