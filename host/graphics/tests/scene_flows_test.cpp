// The call sequences a scene builder makes, run against the tree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/api/model.h"
#include "host/testing/graphics_fixture.h"
#include "host/testing/sample_drawing.h"

namespace qdw::host {
namespace {

// The whole sequence runs twice, so the second build must be able to reuse segment names that the
// first one deleted.
TEST_F(TreeTest, MeasuringDriverComesAndGoes) {
  for (int build = 0; build < 2; ++build) {
    // 1000 by 1000 pixels at three bytes each for rgb.
    std::vector<unsigned char> pixels(3000000);
    g.OpenSegment("?driver/null/1");
    const HKey image = g.KInsertImage(0, 0, 0, "rgb, texture options = (no down sampling)", 1000, 1000, pixels.data());
    g.CloseSegment();
    ASSERT_NE(image, host_api::kInvalidKey);
    g.OpenSegment("?driver/opengl/image");
    g.SetColorByValue("windows", "RGB", 0, 0, 0);
    g.SetRenderingOptions("attribute lock = (color = (window))");
    char options[1024];
    // The image must exist first, since its key is written into the other driver's options as
    // text; the cast matches %ld.
    std::snprintf(options, sizeof options, "debug=%d, use window id = %ld, subscreen = (-1, 1, -1, 1)", 17825792,
                  static_cast<long>(image));
    g.SetDriverOptions(options);
    g.SetRenderingOptions("hsra = hzb");
    testing::InsertTextRun(g, 100 + build, "RomanS", 1.22, 0, 0, "measured");
    double w = 0, h = 0;
    // The name is relative to the open image segment, so the extent has to be asked for before
    // that segment is closed.
    g.ComputeTextExtent(build ? "text--101" : "text--100", "x", &w, &h);
    EXPECT_GT(w, 0);
    g.CloseSegment();
    EXPECT_TRUE(host_api::SceneUtils::SegmentExists(&g, "?driver/null/1"));
    for (const char* name : {"?driver/null/1", "?driver/opengl/image"})
      if (host_api::SceneUtils::SegmentExists(&g, name)) g.DeleteSegment(name);
    EXPECT_FALSE(host_api::SceneUtils::SegmentExists(&g, "?driver/opengl/image"));
    EXPECT_FALSE(host_api::SceneUtils::SegmentExists(&g, "?driver/opengl/image/text--100"));
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// The pass that folds the modelling scale and rotation above each text segment into its size
// and direction.
TEST_F(TreeTest, TextSizeCorrectionPass) {
  const HKey sheet = g.KOpenSegment("/model/Sheet0");
  // A path of two names is opened by one call and needs only one CloseSegment.
  g.OpenSegment("View0/2DModel");
  g.ScaleObject(2, 2, 2);
  // Each row is the image of an axis: x goes to y and y to -x, a quarter turn.
  const float rotate[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  g.AppendModellingMatrix(rotate);
  g.OpenSegment("GeoBlock0");
  testing::InsertTextRun(g, 1, "RomanS", 1.5, 0, 0, "A");
  const HKey second = testing::InsertTextRun(g, 2, "RomanS", 1, 0, 0, "B");
  g.OpenSegmentByKey(second);
  g.SetTextPath(1, 1, 0);
  g.CloseSegment();
  g.CloseSegment();
  g.CloseSegment();
  g.CloseSegment();

  g.OpenSegmentByKey(sheet);
  // The search starts from the open sheet and matches at any depth below it.
  g.BeginSegmentSearch(".../text*");
  char name[4096];
  int corrected = 0;
  while (g.FindSegment(name, sizeof name)) {
    g.OpenSegment(name);
    char font[1024];
    g.ShowTextFont(font, sizeof font);
    // The size is read out of the font's text: from "size=1.5 oru" sscanf takes 1.5 and stops at
    // the blank before the unit.
    const char* size = std::strstr(font, "size");
    float f = 0;
    ASSERT_NE(size, nullptr) << font;
    ASSERT_EQ(std::sscanf(size, "size=%f", &f), 1) << font;
    float m[16];
    g.ShowNetModellingMatrix(m);
    // The scale is the length of the image of y, here (-2, 0, 0), giving 2. The angle comes from
    // the image of x, (0, 2, 0), giving a quarter turn.
    const double scale = std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
    double angle = std::atan2(m[1], m[0]);
    // A text's own path adds to the turn above it: (1, 1) is 45 degrees, and with 90 more the
    // direction becomes (-0.707107, 0.707107). The first text has no path and ends at (0, 1).
    if (g.ShowExistence("text path")) {
      float x, y, z;
      g.ShowTextPath(&x, &y, &z);
      angle += std::atan2(y, x);
    }
    g.SetTextPath(std::cos(angle), std::sin(angle), 0);
    char spec[64];
    std::snprintf(spec, sizeof spec, "size=%f oru", scale * f);
    // Only the size is given, so the rest of the font, such as rotation=follow path, stays as it
    // was.
    g.SetTextFont(spec);
    g.CloseSegment();
    ++corrected;
  }
  g.EndSegmentSearch();
  g.CloseSegment();
  EXPECT_EQ(corrected, 2);
  EXPECT_TRUE(errors.empty()) << errors.front();
  const std::string dump = Dump("/model/sheet0/view0/2dmodel/geoblock0");
  // 1.5 and 1 scaled by 2; the second path (1, 1) turned by the quarter turn above it.
  EXPECT_NE(dump.find("rotation=follow path,size=3 oru\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("rotation=follow path,size=2 oru\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("text path: -0.707107 0.707107 0\n"), std::string::npos) << dump;
}

TEST_F(TreeTest, HyperlinkResolutionWalksOwners) {
  g.OpenSegment("/model/Sheet0/View0/2DModel");
  const HKey link = g.KOpenSegment("HyperLink7");
  g.OpenSegment("GeoBlock3");
  const HKey geometry = g.KOpenSegment("text--9");
  for (int i = 0; i < 4; ++i) g.CloseSegment();

  g.OpenSegmentByKey(geometry);
  char path[4096];
  g.ShowPathnameExpansion(".", path, sizeof path);
  HKey outermost = host_api::kInvalidKey, current = geometry;
  // Climbs while the path still has a hyperlink in it and keeps the last segment for which that
  // held: text--9, GeoBlock3, then HyperLink7. The lower-case search works because expanded paths
  // are written in lower case. With no hyperlink above, outermost would stay kInvalidKey.
  while (std::strstr(path, "hyperlink")) {
    outermost = current;
    // The owner must be read before closing, as "." means the open segment. Its path starts at the
    // root, so it can be opened afterwards with nothing else open.
    g.ShowOwner(".", path, sizeof path);
    g.CloseSegment();
    current = g.KOpenSegment(path);
  }
  g.CloseSegment();
  EXPECT_EQ(outermost, link);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace qdw::host
