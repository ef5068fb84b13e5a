// `qdw export FILE -o OUT.dxf` and `qdw render FILE -o OUT.html` of the synthetic drawing of
// 1,000,000 lines (with 100,000 each of arcs, circles, polylines and texts) against
// `qdw render FILE -o OUT.svg`, each in a fresh process, the three one after the other in
// every iteration so that the machine's slow moments weigh on all alike. After the run: the
// medians (lowest-highest) of each and of the per-iteration ratios to SVG against the target
// (at most 2), and peak memory against the plain file (under 10 times).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"

namespace {

using namespace bench;

struct Job {
  const char* name;
  const char* command;
  const char* extension;
};
constexpr Job kJobs[] = {{"svg", "render", "svg"}, {"dxf", "export", "dxf"}, {"html", "render", "html"}};

fs::path g_dir;
double g_inputBytes = 0;
std::map<std::string, std::vector<ChildRun>> g_runs;

void BM_Exports(benchmark::State& state) {
  const std::string file = (g_dir / "synthetic.qDw").string();
  g_inputBytes = static_cast<double>(fs::file_size(file));
  for (auto _ : state) {
    double total = 0;
    for (const Job& job : kJobs) {
      const std::string out = (g_dir / (std::string("exported.") + job.extension)).string();
      const ChildRun run = RunChild({QDW_TOOL_PATH, job.command, file, "-o", out}, g_dir / "registry");
      if (!run.ok) {
        state.SkipWithError((std::string("qdw failed for ") + job.name).c_str());
        return;
      }
      g_runs[job.name].push_back(run);
      fs::remove(out);
      total += run.wall;
    }
    state.SetIterationTime(total);
  }
}
BENCHMARK(BM_Exports)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Median, lowest and highest.
std::array<double, 3> Summary(std::vector<double> v) {
  if (v.empty()) return {0, 0, 0};
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

void Report() {
  std::printf("\nSynthetic drawing (%.1f MB plain file), medians (lowest-highest) over the iterations:\n", g_inputBytes / 1e6);
  for (const Job& job : kJobs) {
    std::vector<double> wall, peak, ratio;
    const auto& runs = g_runs[job.name];
    for (std::size_t i = 0; i < runs.size(); ++i) {
      wall.push_back(runs[i].wall);
      peak.push_back(runs[i].peakBytes);
      if (i < g_runs["svg"].size()) ratio.push_back(runs[i].wall / g_runs["svg"][i].wall);
    }
    const auto w = Summary(wall), r = Summary(ratio), p = Summary(peak);
    std::printf("  qdw %s FILE -o OUT.%s  wall %6.3f s (%.3f-%.3f)  / svg %5.2f (%.2f-%.2f)%s  peak %6.1f MB = %.2f x file%s\n",
                job.command, job.extension, w[0], w[1], w[2], r[0], r[1], r[2],
                std::string(job.name) == "svg" ? "" : (r[0] <= 2 ? " target <= 2 met" : " target <= 2 MISSED"), p[2] / 1e6,
                p[2] / g_inputBytes, p[2] < 10 * g_inputBytes ? " (target < 10 met)" : " (target < 10 MISSED)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  return bench::Main(
      argc, argv, "export_bench",
      [](const fs::path& dir) {
        qdwgen::ModuleRegistration module;
        qdwgen::DrawingBuilder synthetic;
        qdwgen::BuildSynthetic(synthetic, {.lines = kLarge});
        synthetic.Save(dir / "synthetic.qDw", false);
      },
      [](const fs::path& dir) { g_dir = dir; }, Report);
}
