/*
 * Writes a segment and everything below it as indented text, one line per attribute, geometry
 * item, include and child segment. Dumper recurses through the segments and sends each line
 * through Line, which either gathers the whole text for Take or passes it on in pieces to a
 * writer, with Finish delivering the remainder. DumpTree and WriteTreeDump look up a path and hold
 * the tree's mutex for the whole walk, whereas DumpSegment takes no lock of its own.
 */
#include "host/graphics/dump.h"

#include <cstdio>

#include "host/graphics/options.h"

namespace qdw::host {
namespace {

std::string Num(double v) {
  // Negative zero compares equal to zero and is replaced here, so it prints as "0" and not "-0".
  if (v == 0) v = 0;
  char buffer[32];
  // Six significant digits: 0.5 gives "0.5" and 1234567 gives "1.23457e+06". The longest such
  // result fits well within the buffer.
  std::snprintf(buffer, sizeof buffer, "%.6g", v);
  return buffer;
}

std::string Point(const float* p) { return "(" + Num(p[0]) + " " + Num(p[1]) + " " + Num(p[2]) + ")"; }

// Keeps a value on one line of printable ASCII. Quotes and backslashes get a backslash, and other
// bytes outside 0x20 to 0x7E become hex, so a newline appears as \x0A and a UTF-8 character as one
// escape per byte.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned char>(c));
      out += buffer;
    } else out += c;
  }
  return out + "\"";
}

// Keeps references to the tree and the options and a pointer to the writer, so all of them must
// outlive it. Use Take when there is no writer and Finish when there is one.
class Dumper {
 public:
  // With write, the text goes there in pieces of about a megabyte as it grows.
  Dumper(const SegmentTree& tree, const DumpOptions& options, const DumpWriter* write = nullptr)
      : tree_(tree), options_(options), write_(write) {}

  // Prints the header line, then attributes, geometry and includes one level deeper, then recurses
  // into the children at that same deeper level. The caller must keep the tree from changing
  // meanwhile.
  void Segment_(const Segment& s, int indent) {
    std::string line(indent * 2, ' ');
    // A segment without an owner is the root and prints as a bare slash.
    line += s.owner ? "segment " + Quote(s.name) : "segment /";
    if (options_.keys) line += " key=" + std::to_string(s.key);
    Line(line);
    const std::string pad((indent + 1) * 2, ' ');
    Attributes_(s.attributes, s.frontOrder != 0, pad);
    for (const auto& g : s.geometry) Geometry_(*g, pad);
    for (const auto& g : s.includes) {
      // An include holds the key of its target, not a pointer, so the target is looked up anew.
      // Only its path is printed; its contents are not walked, so includes can't make the dump
      // loop.
      const Segment* target = tree_.SegmentById(g->extra->target);
      if (!target) continue;  // the included segment was deleted
      Line(pad + "include " + tree_.FullPath(target) + Key(g->key));
    }
    for (const auto& child : s.children) Segment_(*child, indent + 1);
  }

  std::string Take() { return std::move(out_); }
  // Hands what is left to the writer; false when a write failed.
  bool Finish() {
    // Text shorter than a full piece is still waiting here, so skipping this call would lose the
    // end of the dump.
    if (write_ && ok_ && !out_.empty()) ok_ = (*write_)(out_);
    out_.clear();
    return ok_;
  }

 private:
  void Line(const std::string& line) {
    out_ += line;
    out_ += '\n';
    if (write_ && out_.size() >= kPiece) {
      // After a failed write the writer isn't called again, but the text is still dropped so the
      // buffer doesn't grow while the walk runs to its end.
      if (ok_) ok_ = (*write_)(out_);
      out_.clear();
    }
  }
  static constexpr std::size_t kPiece = 1 << 20;
  std::string Key(HKey key) const { return options_.keys ? " key=" + std::to_string(key) : ""; }

  // Shows what the segment itself sets, not what it inherits; no locks or owners are considered.
  void Attributes_(const SegmentAttributes& own, bool front, const std::string& pad) {
    const Attributes& a = own.Shared();
    auto show = [&](const char* name, const std::string& value) {
      // An empty value prints no line, which lets the formatters below be called without first
      // testing whether there is something to show.
      if (!value.empty()) Line(pad + name + ": " + value);
    };
    show("color", FormatColor(a.color));
    show("visibility", FormatVisibility(own.visibility));
    show("rendering options", FormatRendering(a.rendering));
    show("heuristics", FormatHeuristics(a.heuristics));
    if (a.handedness) show("handedness", *a.handedness);
    if (own.modelling) {
      std::string m;
      for (int i = 0; i < 16; ++i) m += (i ? " " : "") + Num((*own.modelling)[i]);
      show("modelling matrix", m);
    }
    if (a.lineWeight) show("line weight", Num(*a.lineWeight));
    if (a.linePattern) show("line pattern", *a.linePattern);
    if (a.markerSymbol) show("marker symbol", *a.markerSymbol);
    if (a.textFont) show("text font", FormatTextFont(*a.textFont));
    if (a.textAlignment) show("text alignment", *a.textAlignment);
    if (own.textPath)
      show("text path", Num((*own.textPath)[0]) + " " + Num((*own.textPath)[1]) + " " + Num((*own.textPath)[2]));
    show("callback", FormatNamedValues(a.callbacks));
    if (a.userValue) show("user value", std::to_string(*a.userValue));
    show("user options", FormatNamedValues(a.userOptions));
    show("driver options", FormatNamedValues(a.driverOptions));
    if (a.clip) {
      std::string c = a.clip->space;
      for (std::size_t i = 0; i + 2 < a.clip->points.size(); i += 3) c += " " + Point(&a.clip->points[i]);
      show("clip region", c);
    }
    if (front) Line(pad + "brought to front");
  }

  std::string Points(const Geometry& g) const {
    std::string out;
    const PointArray points = g.Points();
    const std::size_t n = points.size() / 3;
    // Each point brings its own leading space, so callers append the result directly. With
    // maxPoints = 2 and five points, the text is two points followed by " ...".
    for (std::size_t i = 0; i < n && i < options_.maxPoints; ++i) out += " " + Point(&points[3 * i]);
    if (n > options_.maxPoints) out += " ...";
    return out;
  }

  void Geometry_(const Geometry& g, const std::string& pad) {
    // Counts all points, so the number printed for a polyline or polygon is right even when the
    // list after it is cut short.
    const std::size_t n = g.Points().size() / 3;
    switch (g.kind) {
      case GeoKind::kPolyline: Line(pad + "polyline " + std::to_string(n) + Points(g) + Key(g.key)); break;
      case GeoKind::kPolygon: Line(pad + "polygon " + std::to_string(n) + Points(g) + Key(g.key)); break;
      case GeoKind::kCircularArc: Line(pad + "circular arc" + Points(g) + Key(g.key)); break;
      case GeoKind::kMarker: Line(pad + "marker" + Points(g) + Key(g.key)); break;
      case GeoKind::kText: Line(pad + "text" + Points(g) + " " + Quote(g.Text()) + Key(g.key)); break;
      case GeoKind::kShell: {
        int faces = 0;
        // The list is a run of groups, each a count followed by that many entries. A negative
        // count is stepped over by its magnitude but not counted as a face: for 4 0 1 2 3 -3 4 5 6
        // the index goes 0, 5, 9 and faces ends at 1.
        for (std::size_t i = 0; i < g.extra->faceList.size();) {
          const int c = g.extra->faceList[i];
          if (c > 0) ++faces;
          i += static_cast<std::size_t>(c < 0 ? -c : c) + 1;
        }
        Line(pad + "shell " + std::to_string(n) + " points, " + std::to_string(faces) + " faces" +
             (g.extra->normals.empty() ? "" : ", vertex normals") + Key(g.key));
        break;
      }
      case GeoKind::kImage:
        Line(pad + "image " + g.extra->format + " " + std::to_string(g.extra->width) + "x" +
             std::to_string(g.extra->height) + " at" + Points(g) + Key(g.key));
        break;
      // Includes are printed by Segment_, which has the tree at hand to find the target's path.
      case GeoKind::kInclude: break;
    }
  }

  const SegmentTree& tree_;
  const DumpOptions& options_;
  const DumpWriter* write_;
  bool ok_ = true;
  std::string out_;
};

}  // namespace

// Takes no lock: a caller sharing the tree between threads must already hold its mutex, as
// DumpTree does.
std::string DumpSegment(const SegmentTree& tree, const Segment& segment, const DumpOptions& options) {
  Dumper dumper(tree, options);
  dumper.Segment_(segment, 0);
  return dumper.Take();
}

std::string DumpTree(SegmentTree& tree, const std::string& path, const DumpOptions& options,
                     std::string* error) {
  std::lock_guard lock(tree.Mutex());
  const Segment* segment = tree.Find(path);
  if (!segment) {
    // The error pointer may be null; the empty string returned is then the only sign that the path
    // wasn't found.
    if (error) *error = "no segment " + path;
    return "";
  }
  return DumpSegment(tree, *segment, options);
}

// The writer runs with the tree's mutex held, so a slow one keeps other users of the tree waiting.
// It is not called at all when the path isn't found, but after a failed write it may already have
// received part of the text.
bool WriteTreeDump(SegmentTree& tree, const std::string& path, const DumpOptions& options,
                   const DumpWriter& write, std::string* error) {
  std::lock_guard lock(tree.Mutex());
  const Segment* segment = tree.Find(path);
  if (!segment) {
    if (error) *error = "no segment " + path;
    return false;
  }
  Dumper dumper(tree, options, &write);
  dumper.Segment_(*segment, 0);
  if (dumper.Finish()) return true;
  if (error) *error = "the tree could not be written";
  return false;
}

}  // namespace qdw::host
