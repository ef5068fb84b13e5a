// Trees built by hand through the graphics interface, in the shape the add-in builds them,
// for tests and benchmarks.
#pragma once

#include <cstring>
#include <string>

#include "host/api/graphics.h"

namespace qdw::host::testing {

using host_api::GraphicsInterface;
using host_api::HKey;

// A unit cube with outward vertex normals, as a shell of six quadrilaterals.
inline HKey InsertCube(GraphicsInterface& g, float size) {
  const float s = size;
  const float points[24 * 3] = {
      0, 0, 0, s, 0, 0, s, s, 0, 0, s, 0,  // bottom (z = 0)
      0, 0, s, s, 0, s, s, s, s, 0, s, s,  // top (z = s)
      0, 0, 0, s, 0, 0, s, 0, s, 0, 0, s,  // front (y = 0)
      0, s, 0, s, s, 0, s, s, s, 0, s, s,  // back (y = s)
      0, 0, 0, 0, s, 0, 0, s, s, 0, 0, s,  // left (x = 0)
      s, 0, 0, s, s, 0, s, s, s, s, 0, s,  // right (x = s)
  };
  const float normal[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  float normals[24 * 3];
  int faces[6 * 5];
  for (int f = 0; f < 6; ++f) {
    faces[f * 5] = 4;
    for (int k = 0; k < 4; ++k) {
      faces[f * 5 + 1 + k] = f * 4 + k;
      std::memcpy(&normals[(f * 4 + k) * 3], normal[f], sizeof normal[f]);
    }
  }
  const HKey shell = g.KInsertShell(24, points, 30, faces);
  g.MSetVertexNormals(shell, 0, 24, normals);
  return shell;
}

// Colour, weight and pattern segments around one primitive, as the add-in names them.
inline void OpenAttributeSegments(GraphicsInterface& g, float r, float gr, float b, double weight,
                                  const char* pattern, int* opened) {
  char name[256];
  std::snprintf(name, sizeof name, "C - r %lf g %lf b %lf", static_cast<double>(r),
                static_cast<double>(gr), static_cast<double>(b));
  g.OpenSegment(name);
  g.SetColorByValue("geometry", "RGB", r, gr, b);
  *opened = 1;
  if (weight > 0) {
    std::snprintf(name, sizeof name, "W - w %lf", weight);
    g.OpenSegment(name);
    g.SetLineWeight(weight);
    ++*opened;
  }
  if (pattern) {
    std::string n = std::string("not solid - '") + pattern + "'";
    for (char& c : n)
      if (c == '.') c = 'd';
    g.OpenSegment(n.c_str());
    g.SetLinePattern(pattern);
    g.SetCallback("draw 3d polyline = KVDrawFontPolyline");
    ++*opened;
  }
}

inline void CloseSegments(GraphicsInterface& g, int count) {
  while (count-- > 0) g.CloseSegment();
}

// One text run in its own style segment, as the add-in's text engine makes it.
inline HKey InsertTextRun(GraphicsInterface& g, int number, const char* font, double size,
                          float x, float y, const char* text, const char* alignment = "v<") {
  char name[64];
  std::snprintf(name, sizeof name, "text--%d", number);
  const HKey key = g.KOpenSegment(name);
  g.SetTextAlignment(alignment);
  char spec[1024];
  std::snprintf(spec, sizeof spec, "transforms=off, name=(%s,%s-gdi-vector), rotation=follow path, size=%f oru",
                font, font, size);
  g.SetTextFont(spec);
  g.SetColorByValue("text", "RGB", 0, 0, 0.5);
  g.InsertText(x, y, 0, text);
  g.CloseSegment();
  return key;
}

// The tree of a document with two sheets, the second active: Sheet0 holds one view with a
// part model, one hyperlink and a line; Sheet1 holds a border view. The model root is open
// on entry and stays open. Gives the key of Sheet1.
inline HKey BuildTwoSheetDocument(GraphicsInterface& g) {
  // The shared include library, filled during the first sheet's include pass.
  g.OpenSegment("/Include Library/shared");
  const HKey body = g.KOpenSegment("body0/body0sub0");
  g.RenumberKey(body, 0x12345678 >> 1, "global");
  g.SetColor("faces = (diffuse = (r=0.500000 g=0.000000 b=0.000000))");
  InsertCube(g, 10);
  g.CloseSegment();
  g.CloseSegment();

  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const HKey sheet0 = g.KOpenSegment("Sheet0");
  g.SetHandedness("right");
  const HKey view0 = g.KOpenSegment("View0");
  g.SetVisibility("edges=off, markers=off");
  g.OpenSegment("3DModel");
  g.AppendModellingMatrix(identity);
  g.ScaleObject(1, 1, 1);
  g.TranslateObject(0, 0, 0);
  g.OpenSegment("Includes");
  g.AppendModellingMatrix(identity);
  g.ScaleObject(1, 1, 1);
  g.TranslateObject(0, 0, 0);
  g.IncludeSegmentByKey(0x12345678 >> 1);
  g.CloseSegment();
  g.CloseSegment();
  g.OpenSegment("2DModel");
  const HKey link = g.KOpenSegment("HyperLink1");
  g.OpenSegment("GeoBlock0");
  const float target[6] = {0, 0, 0, 5, 5, 0};
  g.InsertPolyline(2, target);
  g.CloseSegment();
  g.CloseSegment();
  g.SetColor("everything=black");
  g.SetVisibility("everything=on,markers=off,lights=off");
  g.ScaleObject(1, 1, 1);
  g.TranslateObject(0, 0, 0);
  g.SetHeuristics("no hidden surfaces");
  g.OpenSegment("LayerDefault");
  g.OpenSegment("General2D");
  g.KOpenSegment("GeoBlock1");
  int opened;
  OpenAttributeSegments(g, 1, 0, 0, 2, nullptr, &opened);
  const float line[6] = {0, 0, 0, 100, 50, 0};
  g.InsertPolyline(2, line);
  CloseSegments(g, opened);
  g.CloseSegment();
  g.CloseSegment();
  g.CloseSegment();
  g.CloseSegment();
  g.BringToFront("2DModel");
  g.CloseSegment();
  g.SetUserValue(1);
  g.SetVisibility("everything=off");
  g.SetRenderingOptions("attribute lock=visibility");
  g.CloseSegment();

  const HKey sheet1 = g.KOpenSegment("Sheet1");
  g.SetHandedness("right");
  g.KOpenSegment("BorderView0");
  g.SetVisibility("edges=off, markers=off");
  g.OpenSegment("2DModel");
  g.SetColor("everything=black");
  g.SetVisibility("everything=on,markers=off,lights=off");
  g.ScaleObject(1, 1, 1);
  g.TranslateObject(0, 0, 0);
  g.SetHeuristics("no hidden surfaces");
  g.OpenSegment("LayerDefault");
  g.OpenSegment("General2D");
  g.KOpenSegment("GeoBlock2");
  const float frame[15] = {0, 0, 0, 297, 0, 0, 297, 210, 0, 0, 210, 0, 0, 0, 0};
  g.InsertPolyline(5, frame);
  g.CloseSegment();
  CloseSegments(g, 3);
  g.BringToFront("2DModel");
  g.CloseSegment();
  g.SetUserValue(0);
  g.SetVisibility("everything=on,edges=off,markers=off");
  g.UnSetOneRenderingOption("attribute lock");
  g.CloseSegment();

  // Hyperlink resolution: the link names its view and its geometry by path.
  char viewPath[4096], geometryPath[4096], options[8192];
  g.OpenSegmentByKey(link);
  g.ShowSegment(view0, viewPath, sizeof viewPath);
  g.ShowSegment(link, geometryPath, sizeof geometryPath);
  const char* v = std::strstr(viewPath, "sheet");
  const char* h = std::strstr(geometryPath, "hyperlink");
  std::snprintf(options, sizeof options, "ViewLink = %s, GeometryLink = 2dmodel/%s", v ? v : "", h ? h : "");
  g.SetUserOptions(options);
  g.CloseSegment();
  (void)sheet0;
  return sheet1;
}

}  // namespace qdw::host::testing
