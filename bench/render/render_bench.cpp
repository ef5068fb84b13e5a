// PDF and PNG against SVG, as users meet them: `qdw render FILE -o OUT.svg|png|pdf`, run as child
// processes, the three formats one after the other in every iteration so that the machine's
// slow moments weigh on all of them alike. Drawings: the plan of 100,000 lines with 10,000 arcs
// and 10,000 texts in millimetres on an A0 sheet (`qdwgen plan 100000`), and the synthetic
// drawing of 1,000,000 lines (`qdwgen synthetic 1000000`). After the run, the medians of each
// format and of the per-iteration ratios to SVG are printed with their spread (lowest to
// highest) against the targets, with file sizes and peak memory against the plain file.
//
// In-process after those: a self-crossing filled polygon of 20,000 to 100,000 random points
// rendered to PNG and to SVG (the PNG fill once took its points squared).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/graphics/graphics.h"
#include "host/render/render.h"

namespace {

using namespace bench;

constexpr const char* kFormats[] = {"svg", "png", "pdf"};

struct Inputs {
  fs::path dir;
  fs::path Drawing(const std::string& name) const { return dir / (name + ".qDw"); }
  fs::path Output(const char* format) const { return dir / (std::string("rendered.") + format); }
  fs::path Registry() const { return dir / "registry"; }
};
Inputs* g_inputs = nullptr;

struct Sample {
  double wall, cpu, peakBytes, fileBytes;
};
// By drawing, then format: one sample per iteration.
std::map<std::string, std::map<std::string, std::vector<Sample>>> g_samples;
std::map<std::string, double> g_inputBytes;

void Write(const fs::path& dir) {
  qdwgen::ModuleRegistration module;
  {
    qdwgen::DrawingBuilder plan;
    qdwgen::BuildSheetDrawing(plan, {.lines = kSmall});
    plan.Save(dir / "plan.qDw", false);
  }
  qdwgen::DrawingBuilder synthetic;
  qdwgen::BuildSynthetic(synthetic, {.lines = kLarge});
  synthetic.Save(dir / "synthetic.qDw", false);
}

// Each iteration renders the drawing to every format in turn, each in a fresh qdw process.
void BM_Formats(benchmark::State& state, const std::string& drawing) {
  const std::string file = g_inputs->Drawing(drawing).string();
  g_inputBytes[drawing] = static_cast<double>(fs::file_size(file));
  for (auto _ : state) {
    double total = 0;
    for (const char* format : kFormats) {
      const std::string out = g_inputs->Output(format).string();
      const ChildRun run = RunChild({QDW_TOOL_PATH, "render", file, "-o", out}, g_inputs->Registry());
      if (!run.ok) {
        state.SkipWithError((std::string("qdw render failed for ") + format).c_str());
        return;
      }
      g_samples[drawing][format].push_back({run.wall, run.cpu, run.peakBytes, static_cast<double>(fs::file_size(out))});
      fs::remove(out);
      total += run.wall;
    }
    state.SetIterationTime(total);
  }
}
BENCHMARK_CAPTURE(BM_Formats, plan_100k, std::string("plan"))
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK_CAPTURE(BM_Formats, synthetic_1M, std::string("synthetic"))
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// A filled polygon of n random points in a 100 x 100 window, rendered 1123 units wide.
std::map<std::string, std::vector<double>> g_polygonSeconds;  // by "png n" / "svg n"

void BM_SelfCrossingPolygon(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  qdw::host::SegmentTree tree;
  qdw::host::Graphics g(tree);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> at(5, 95);
  std::vector<float> points;
  for (int i = 0; i < n; ++i) points.insert(points.end(), {at(random), at(random), 0});
  g.OpenSegment("/sheet");
  g.SetHeuristics("no hidden surfaces");
  g.SetVisibility("edges=off");
  g.SetColor("faces=red");
  g.InsertPolygon(n, points.data());
  g.CloseSegment();
  qdw::host::RenderOptions options;
  options.window = std::array<double, 4>{0, 100, 0, 100};
  for (auto _ : state) {
    double total = 0;
    for (auto [format, name] : {std::pair{qdw::host::OutputFormat::kSvg, "svg"}, {qdw::host::OutputFormat::kPng, "png"}}) {
      const std::string out = g_inputs->Output(name).string();
      std::string error;
      const auto [wall, cpu] = WallAndCpu([&] {
        if (!qdw::host::RenderToFile(tree, "/sheet", format, out, options, &error)) state.SkipWithError(error.c_str());
      });
      g_polygonSeconds[std::string(name) + " " + std::to_string(n)].push_back(wall);
      total += wall;
    }
    state.SetIterationTime(total);
  }
}
BENCHMARK(BM_SelfCrossingPolygon)->Arg(20000)->Arg(60000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void Report() {
  std::printf("\nEach format, medians (lowest-highest) over the iterations; command: qdw render FILE -o OUT.<format>\n");
  for (const auto& [drawing, formats] : g_samples) {
    const double input = g_inputBytes[drawing];
    std::printf("%s (%.1f MB plain file):\n", drawing.c_str(), input / 1e6);
    for (const char* format : kFormats) {
      auto it = formats.find(format);
      if (it == formats.end()) continue;
      std::vector<double> wall, cpu, peak, bytes;
      for (const Sample& s : it->second) wall.push_back(s.wall), cpu.push_back(s.cpu), peak.push_back(s.peakBytes), bytes.push_back(s.fileBytes);
      const Spread w = Of(wall), c = Of(cpu), p = Of(peak), b = Of(bytes);
      std::printf("  %s  wall %6.3f s (%.3f-%.3f)  cpu %6.3f s (%.3f-%.3f)  peak %6.1f MB  file %6.2f MB\n", format,
                  w.median, w.low, w.high, c.median, c.low, c.high, p.high / 1e6, b.median / 1e6);
    }
    std::printf("  ratios to SVG, medians of each iteration's ratio (lowest-highest):\n");
    for (auto [format, target] : {std::pair{"pdf", 2.0}, {"png", 4.0}}) {
      auto svg = formats.find("svg"), other = formats.find(format);
      if (svg == formats.end() || other == formats.end()) continue;
      std::vector<double> wall, cpu;
      for (std::size_t i = 0; i < std::min(svg->second.size(), other->second.size()); ++i) {
        wall.push_back(other->second[i].wall / svg->second[i].wall);
        cpu.push_back(other->second[i].cpu / svg->second[i].cpu);
      }
      const Spread w = Of(wall), c = Of(cpu);
      std::printf("    %s / svg  wall %5.2f (%.2f-%.2f)  cpu %5.2f (%.2f-%.2f)  target <= %.0f   %s\n", format, w.median,
                  w.low, w.high, c.median, c.low, c.high, target, w.median <= target ? "met" : "MISSED");
    }
    const double pdfBytes = formats.count("pdf") ? formats.at("pdf").front().fileBytes : 0;
    const double svgBytes = formats.count("svg") ? formats.at("svg").front().fileBytes : 1;
    std::printf("    pdf file / svg file  %5.2f  target <= 2   %s\n", pdfBytes / svgBytes, pdfBytes <= 2 * svgBytes ? "met" : "MISSED");
    for (const char* format : kFormats) {
      if (!formats.count(format)) continue;
      double peak = 0;
      for (const Sample& s : formats.at(format)) peak = std::max(peak, s.peakBytes);
      std::printf("    peak of %s / plain file  %5.2f  target < 10   %s\n", format, peak / input, peak < 10 * input ? "met" : "MISSED");
    }
  }
  std::printf("\nA self-crossing filled polygon, rendered in-process, medians (lowest-highest):\n");
  for (int n : {20000, 60000, 100000}) {
    const Spread svg = Of(g_polygonSeconds["svg " + std::to_string(n)]), png = Of(g_polygonSeconds["png " + std::to_string(n)]);
    if (svg.median == 0) continue;
    std::printf("  %6d points  svg %6.3f s (%.3f-%.3f)  png %6.3f s (%.3f-%.3f)  png / svg %5.2f\n", n, svg.median, svg.low,
                svg.high, png.median, png.low, png.high, png.median / svg.median);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Inputs inputs;
  return bench::Main(
      argc, argv, "render_bench", [&](const fs::path& dir) { Write(dir); },
      [&](const fs::path& dir) {
        inputs.dir = dir;
        g_inputs = &inputs;
      },
      Report);
}
