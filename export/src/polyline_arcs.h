// Polylines whose points were sampled along circular arcs get those arcs back as bulges.
#pragma once

#include <span>
#include <vector>

#include "orvexqdw/types.h"

namespace qdwexport {

struct PolylineVertex {
  double x, y;
  double bulge;  // of the segment that starts here: tan(swept angle / 4), counter-clockwise > 0
};

// The vertices of a polyline, where a run of at least three equal chords that turn by the
// same small angle (at most 30 degrees each, as a tessellated arc does) becomes one arc
// segment through the run's ends. Everything else stays as it is, bulge 0.
std::vector<PolylineVertex> WithBulges(std::span<const Vector2D> points);

}  // namespace qdwexport
