// Segment tree and renderer costs.
//
//   OpenSegment*/N         opening a segment by name among N siblings (same cost for any N)
//   LineCalls              the calls the scene builder makes for one coloured, weighted line:
//                          attribute segments opened by name and set, the polyline, closes
//   SvgRender vs SvgBare   1,000,000 two-point polylines rendered to SVG, and the same SVG text
//                          written by a bare formatting loop
//   PngRender, PdfRender   the same tree rendered to PNG and PDF
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/graphics/graphics.h"
#include "host/render/render.h"
#include "host/render/svg_canvas.h"

namespace qdw::host {
namespace {

// Opens siblings by name among n. "Cycle" walks through all n names (so with many siblings
// most lookups miss the processor caches); "Hot" reopens the same ten names.
void OpenSegments(benchmark::State& state, bool cycle) {
  SegmentTree tree;
  Graphics g(tree);
  const int n = static_cast<int>(state.range(0));
  g.OpenSegment("/parent");
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    names.push_back("Child Segment " + std::to_string(i));
    g.OpenSegment(names.back().c_str());
    g.CloseSegment();
  }
  const std::size_t used = cycle ? names.size() : 10;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(g.OpenSegment(names[i].c_str()));
    g.CloseSegment();
    if (++i == used) i = 0;
  }
  g.CloseSegment();
  state.SetItemsProcessed(state.iterations());
}
void OpenSegmentHot(benchmark::State& state) { OpenSegments(state, false); }
void OpenSegmentCycle(benchmark::State& state) { OpenSegments(state, true); }
BENCHMARK(OpenSegmentHot)->Arg(10)->Arg(100000);
BENCHMARK(OpenSegmentCycle)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000);

// One iteration: 100,000 lines into a fresh tree, each inside its colour segment and, for one
// line in four, a weight segment below it, as the scene builder draws them.
void LineCalls(benchmark::State& state) {
  static const char* const kColors[] = {"C - r 0.000000 g 0.000000 b 0.000000",
                                        "C - r 0.501961 g 0.501961 b 0.501961",
                                        "C - r 1.000000 g 0.000000 b 0.000000"};
  constexpr int kCount = 100'000;
  std::vector<float> points(6 * 64);
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = static_cast<float>(i % 97);
  for (auto _ : state) {
    SegmentTree tree;
    Graphics g(tree);
    g.OpenSegment("/model/Sheet0/View0/2DModel/LayerDefault/General2D/GeoBlock0");
    for (int i = 0; i < kCount; ++i) {
      const int c = i % 3;
      g.OpenSegment(kColors[c]);
      g.SetColorByValue("geometry", "RGB", c * 0.5, c * 0.25, 0);
      const bool weighted = i % 4 == 0;
      if (weighted) {
        g.OpenSegment("W - w 2.000000");
        g.SetLineWeight(2);
      }
      g.InsertPolyline(2, &points[static_cast<std::size_t>(i % 64) * 6]);
      if (weighted) g.CloseSegment();
      g.CloseSegment();
    }
    g.CloseSegment();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(LineCalls)->Unit(benchmark::kMillisecond);

constexpr int kLines = 1'000'000;
constexpr double kWorld = 1000;

std::vector<float> LinePoints() {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(0, static_cast<float>(kWorld));
  std::vector<float> points(static_cast<std::size_t>(kLines) * 6);
  for (std::size_t i = 0; i < points.size(); i += 3) {
    points[i] = coordinate(random);
    points[i + 1] = coordinate(random);
    points[i + 2] = 0;
  }
  return points;
}

struct LineScene {
  LineScene() : g(tree) {
    const std::vector<float> points = LinePoints();
    g.OpenSegment("/sheet");
    g.SetColor("lines=black");
    for (int i = 0; i < kLines; ++i) g.InsertPolyline(2, &points[static_cast<std::size_t>(i) * 6]);
    g.CloseSegment();
    options.width = kWorld;  // one device unit per world unit
    options.window = std::array<double, 4>{0, kWorld, 0, kWorld};
  }
  SegmentTree tree;
  Graphics g;
  RenderOptions options;
};

LineScene& Scene() {
  static LineScene scene;
  return scene;
}

std::string TempFile(const char* extension) {
  return "/tmp/qdw_host_bench_" + std::to_string(::getpid()) + extension;
}

void Render(benchmark::State& state, OutputFormat format, const char* extension) {
  LineScene& scene = Scene();
  const std::string file = TempFile(extension);
  for (auto _ : state) {
    std::string error;
    if (!RenderToFile(scene.tree, "/sheet", format, file, scene.options, &error)) state.SkipWithError(error.c_str());
  }
  std::remove(file.c_str());
  state.SetItemsProcessed(state.iterations() * kLines);
}

void SvgRender(benchmark::State& state) { Render(state, OutputFormat::kSvg, ".svg"); }
void PngRender(benchmark::State& state) { Render(state, OutputFormat::kPng, ".png"); }
void PdfRender(benchmark::State& state) { Render(state, OutputFormat::kPdf, ".pdf"); }
void PngRenderNoAntialias(benchmark::State& state) {
  Scene().options.antialias = false;
  Render(state, OutputFormat::kPng, ".png");
  Scene().options.antialias = true;
}

// The same SVG text written straight from the point array: the floor for any SVG renderer.
void SvgBare(benchmark::State& state) {
  const std::vector<float> points = LinePoints();
  const std::string file = TempFile(".bare.svg");
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n"
               "<g stroke=\"#000000\" stroke-width=\"0.75\">\n", out);
    std::size_t used = 0;
    for (int i = 0; i < kLines; ++i) {
      if (used + 128 > buffer.size()) std::fwrite(buffer.data(), 1, used, out), used = 0;
      char* p = buffer.data() + used;
      const float* q = &points[static_cast<std::size_t>(i) * 6];
      std::memcpy(p, "<path d=\"M", 10), p += 10;
      p = AppendSvgNumber(p, q[0]);
      *p++ = ' ';
      p = AppendSvgNumber(p, kWorld - q[1]);
      *p++ = 'L';
      p = AppendSvgNumber(p, q[3]);
      *p++ = ' ';
      p = AppendSvgNumber(p, kWorld - q[4]);
      std::memcpy(p, "\"/>\n", 4), p += 4;
      used = p - buffer.data();
    }
    std::fwrite(buffer.data(), 1, used, out);
    std::fputs("</g>\n</svg>\n", out);
    std::fflush(out);
    ::fsync(fileno(out));
    std::fclose(out);
  }
  std::remove(file.c_str());
  state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(SvgBare)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(SvgRender)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(PngRender)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(PngRenderNoAntialias)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(PdfRender)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace qdw::host

BENCHMARK_MAIN();
