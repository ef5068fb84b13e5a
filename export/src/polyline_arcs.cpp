#include "polyline_arcs.h"

#include <algorithm>
#include <cmath>

namespace qdwexport {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kMaxTurn = kPi / 6;
constexpr double kMinTurn = 1e-3;
constexpr double kTurnTolerance = 2e-3;  // radians: float coordinates put noise into the angles
constexpr std::size_t kMinChords = 3;

double Turn(const Vector2D& a, const Vector2D& b, const Vector2D& c) {
  const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
  return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

double Chord(const Vector2D& a, const Vector2D& b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

std::vector<PolylineVertex> WithBulges(std::span<const Vector2D> points) {
  std::vector<PolylineVertex> out;
  out.reserve(points.size());
  const std::size_t n = points.size();
  for (std::size_t i = 0; i < n;) {
    // The longest run of equal chords and equal turns from point i.
    std::size_t j = i + 1;
    if (i + 2 < n) {
      const double chord = Chord(points[i], points[i + 1]);
      const double turn = Turn(points[i], points[i + 1], points[i + 2]);
      const double tolerance = chord * 1e-4 + 1e-7 * (std::fabs(points[i].x) + std::fabs(points[i].y));
      if (std::isfinite(chord) && chord > 0 && std::fabs(turn) >= kMinTurn && std::fabs(turn) <= kMaxTurn) {
        j = i + 1;
        while (j + 1 < n && std::fabs(Chord(points[j], points[j + 1]) - chord) <= tolerance &&
               (j == i + 1 || std::fabs(Turn(points[j - 1], points[j], points[j + 1]) - turn) <= kTurnTolerance))
          ++j;
      }
      if (j - i < kMinChords) j = i + 1;
      if (j - i >= kMinChords) {
        // Each chord of an arc turns the tangent by the angle it subtends.
        const std::size_t chords = j - i;
        const double sweep = turn * static_cast<double>(chords);
        // An arc of a whole turn or more is cut in two: one segment cannot close on itself.
        const std::size_t pieces = std::fabs(sweep) >= 2 * kPi - 1e-6 ? std::min<std::size_t>(4, chords) : 1;
        const std::size_t step = chords / pieces;
        for (std::size_t k = 0; k < pieces; ++k) {
          const std::size_t from = i + k * step, to = k + 1 == pieces ? j : from + step;
          out.push_back({points[from].x, points[from].y, std::tan(turn * static_cast<double>(to - from) / 4)});
        }
        i = j;
        continue;
      }
    }
    out.push_back({points[i].x, points[i].y, 0});
    i += 1;
  }
  return out;
}

}  // namespace qdwexport
