// Convex hull of a large point set, and the linear-time union of two large polygons against
// the hull of the same points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "model/geometry/polygon.h"

namespace {

using geometry::Polygon;

constexpr double kTwoPi = 6.283185307179586;

// Arg 0: uniform in a square (few hull vertices); arg 1: on a circle (every point a vertex).
std::vector<Vector2D> MakePoints(int count, int shape, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Vector2D> points(static_cast<std::size_t>(count));
  for (Vector2D& p : points) {
    if (shape == 0) {
      p = {unit(rng) * 1000.0, unit(rng) * 1000.0};
    } else {
      const double a = unit(rng) * kTwoPi;
      p = {1000.0 * std::cos(a), 1000.0 * std::sin(a)};
    }
  }
  return points;
}

// A polygon whose `count` vertices lie on a circle of radius 1000 around `centre`.
Polygon CirclePolygon(int count, Vector2D centre) {
  std::vector<Vector2D> points;
  points.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double a = kTwoPi * i / count;
    points.push_back({centre.x + 1000.0 * std::cos(a), centre.y + 1000.0 * std::sin(a)});
  }
  Polygon p;
  p.InitWithPoints(points);
  return p;
}

void BM_ConvexHull(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<Vector2D> points = MakePoints(count, static_cast<int>(state.range(1)), 17);
  Polygon p;
  for (auto _ : state) {
    p.InitWithPoints(points);
    benchmark::DoNotOptimize(p.GetPoints().data());
  }
  state.counters["hull_vertices"] = p.GetSize();
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ConvexHull)->Args({1'000'000, 0})->Args({1'000'000, 1})->Unit(benchmark::kMillisecond);

void BM_Union(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Polygon a = CirclePolygon(count, {0, 0});
  const Polygon b = CirclePolygon(count, {700, 300});
  if (a.GetSize() != count || b.GetSize() != count) state.SkipWithError("hull lost vertices");
  Polygon u;
  for (auto _ : state) {
    u = a.GetUnion(b);
    benchmark::DoNotOptimize(u.GetPoints().data());
  }
  state.counters["union_vertices"] = u.GetSize();
  state.SetItemsProcessed(state.iterations() * 2 * count);
}
BENCHMARK(BM_Union)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The union of two polygons against the hull of their vertices taken together, in list order
// (arg 0: two already ordered runs, which the hull's sort profits from) or shuffled (arg 1).
// The time shown is the union's, the counter union_to_hull the ratio of the two times.
void BM_UnionVsHull(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Polygon a = CirclePolygon(count, {0, 0});
  const Polygon b = CirclePolygon(count, {700, 300});
  std::vector<Vector2D> both = a.GetPoints();
  both.insert(both.end(), b.GetPoints().begin(), b.GetPoints().end());
  if (state.range(1) == 1) std::shuffle(both.begin(), both.end(), std::mt19937(3));
  double unionSeconds = 0;
  double hullSeconds = 0;
  Polygon u;
  Polygon h;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    u = a.GetUnion(b);
    const auto t1 = std::chrono::steady_clock::now();
    h.InitWithPoints(both);
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(u.GetPoints().data());
    benchmark::DoNotOptimize(h.GetPoints().data());
    const double us = std::chrono::duration<double>(t1 - t0).count();
    unionSeconds += us;
    hullSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(us);
  }
  if (u.GetPoints().size() != h.GetPoints().size()) state.SkipWithError("union differs from hull");
  state.counters["union_to_hull"] = unionSeconds / hullSeconds;
  state.counters["hull_ms"] = 1000.0 * hullSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UnionVsHull)
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
