/*
 * Picks the paper whose sides best match a drawing's extent from a fixed table, giving nothing
 * when no entry is close enough.
 */
#include "paper.h"

#include <algorithm>
#include <cmath>

namespace qdw::host {
namespace {

constexpr Paper kPapers[] = {
    {"A4", 210, 297},          {"A3", 297, 420},         {"A2", 420, 594},
    {"A1", 594, 841},          {"A0", 841, 1189},        {"ANSI A", 215.9, 279.4},
    {"ANSI B", 279.4, 431.8},  {"ANSI C", 431.8, 558.8}, {"ANSI D", 558.8, 863.6},
    {"ANSI E", 863.6, 1117.6},
};
// Bounds on extent over paper, for each side: about 168 to 231 against A4's 210.
constexpr double kLeast = 0.8, kMost = 1.1;

}  // namespace

std::optional<Paper> PaperForExtent(double width, double height) {
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
    return std::nullopt;
  std::optional<Paper> best;
  double bestMiss = 0;
  for (Paper paper : kPapers) {
    if (width > height) std::swap(paper.width, paper.height);
    const double w = width / paper.width, h = height / paper.height;
    if (w < kLeast || w > kMost || h < kLeast || h > kMost) continue;
    // Logarithms weigh too large and too small alike, and the worse side counts: 200 by 297 misses
    // A4 by ln(210/200), about 0.049.
    const double miss = std::max(std::fabs(std::log(w)), std::fabs(std::log(h)));
    if (!best || miss < bestMiss) best = paper, bestMiss = miss;
  }
  return best;
}

}  // namespace qdw::host
