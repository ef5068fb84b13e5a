// qdw export end to end: DXF read back by an independent reader, glTF by tinygltf, and the
// failures that must leave nothing behind.
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <sstream>

#include "tool_fixture.h"

namespace qdw::testing {
namespace {

constexpr int kSkipped = 77;  // the checker's status when the reader is not installed

class ExportTest : public QdwToolTest {
 protected:
  // Exports drawing and has the independent reader check it against qdw info and dump.
  void CheckDxf(const std::string& drawing, const std::string& name) {
    const std::string dxf = P(name + ".dxf"), info = P(name + ".info.json"), dump = P(name + ".dump.json");
    ASSERT_EQ(Qdw("export " + drawing + " -o " + dxf).status, 0);
    for (const auto& [command, file] : {std::pair{"info ", info}, std::pair{"dump ", dump}}) {
      const Outcome run = Qdw(command + drawing + " --json");
      ASSERT_EQ(run.status, 0);
      Write(file, run.out);
    }
    const Outcome check = Shell("/usr/bin/python3 " QDW_SOURCE_DIR "/tools/qdw/tests/check_dxf.py " + dxf + " " + info +
                                " " + dump);
    if (check.status == kSkipped) GTEST_SKIP() << "python3-ezdxf is not installed";
    EXPECT_EQ(check.status, 0) << name << ":\n" << check.out << check.err;
  }
};

TEST_F(ExportTest, SampleDxfReadsBackWithItsEntitiesLayersTextsAndExtents) { CheckDxf(P("good.qDw"), "sample"); }

TEST_F(ExportTest, CorpusDxfReadsBack) {
  const fs::path corpus = fs::path(QDW_SOURCE_DIR) / ".." / "shared" / "corpus";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no shared corpus beside the checkout";
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() != ".qDw") continue;
    CheckDxf(entry.path().string(), entry.path().stem().string());
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST_F(ExportTest, CompressedDrawingExportsLikeThePlainOne) {
  ASSERT_EQ(Qdw("export " + P("good.qDw") + " -o " + P("plain.dxf")).status, 0);
  ASSERT_EQ(Qdw("export " + P("packed.qDw") + " -o " + P("packed.dxf")).status, 0);
  EXPECT_EQ(Slurp(P("plain.dxf")), Slurp(P("packed.dxf")));
}

// The hyperlink of the detail bubble leads to the detail view's named view.
TEST_F(ExportTest, HyperlinkLeadsToTheNamedDetailView) {
  ASSERT_EQ(Qdw("export " + P("good.qDw") + " -o " + P("links.dxf")).status, 0);
  const std::string dxf = Slurp(P("links.dxf"));
  EXPECT_NE(dxf.find("1001\nPE_URL\n1000\n\n1002\n{\n1000\nDETAIL B (Sheet1)\n1000\nDETAIL B\n1002\n}\n"), std::string::npos);
  EXPECT_NE(dxf.find("  0\nVIEW\n"), std::string::npos);
  EXPECT_NE(dxf.find("\n  2\nDETAIL B\n"), std::string::npos);
}

// The glb has every body with the triangles of its strips, and their bounding box.
TEST_F(ExportTest, GlbHoldsTheBodiesTrianglesAndBoundingBox) {
  ASSERT_EQ(Qdw("export " + P("good.qDw") + " -o " + P("sample.glb")).status, 0);
  // What the file stores, from its plain dump: each strip's vertex count, then its vertices as
  // position and normal.
  const Outcome plain = Qdw("dump " + P("good.qDw"));
  ASSERT_EQ(plain.status, 0);
  std::size_t triangles = 0, bodies = 0;
  std::array<double, 3> low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
  std::istringstream dump(plain.out);
  std::string line;
  bool inStrip = false;  // reading the fields of a strip
  while (std::getline(dump, line)) {
    if (line.rfind("#", 0) == 0) {
      bodies += line.find(" Body v") != std::string::npos;
      inStrip = line.find(" Strip v") != std::string::npos;
      continue;
    }
    if (!inStrip) continue;
    // Each field is "name encoding value...": a strip's vertex count, then each vertex's
    // position and normal.
    std::istringstream fields(line);
    std::string name, type;
    fields >> name >> type;
    if (name == "vertices" && type == "count") {
      int count = 0;
      fields >> count;
      triangles += count > 2 ? static_cast<std::size_t>(count - 2) : 0;
    } else if (type == "point3f" && name.ends_with(".vector")) {
      for (int axis = 0; axis < 3; ++axis) {
        double x = 0;
        fields >> x;
        low[axis] = std::min(low[axis], x);
        high[axis] = std::max(high[axis], x);
      }
    }
  }
  ASSERT_GT(triangles, 0u);

  tinygltf::Model model;
  tinygltf::TinyGLTF loader;
  std::string error, warning;
  ASSERT_TRUE(loader.LoadBinaryFromFile(&model, &error, &warning, P("sample.glb"))) << error;
  std::size_t nodesWithMesh = 0, loaded = 0;
  std::array<double, 3> gotLow{1e300, 1e300, 1e300}, gotHigh{-1e300, -1e300, -1e300};
  for (const auto& node : model.nodes) nodesWithMesh += node.mesh >= 0;
  for (const auto& mesh : model.meshes)
    for (const auto& primitive : mesh.primitives) {
      const tinygltf::Accessor& positions = model.accessors[primitive.attributes.at("POSITION")];
      const tinygltf::Accessor& normals = model.accessors[primitive.attributes.at("NORMAL")];
      EXPECT_EQ(normals.count, positions.count);
      loaded += positions.count / 3;
      for (int axis = 0; axis < 3; ++axis) {
        gotLow[axis] = std::min(gotLow[axis], positions.minValues[axis]);
        gotHigh[axis] = std::max(gotHigh[axis], positions.maxValues[axis]);
      }
    }
  EXPECT_EQ(nodesWithMesh, bodies);
  EXPECT_EQ(loaded, triangles);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(gotLow[axis], low[axis], 1e-4);
    EXPECT_NEAR(gotHigh[axis], high[axis], 1e-4);
  }
  // A camera for every view that shows the part.
  EXPECT_EQ(model.cameras.size(), 5u);
}

TEST_F(ExportTest, FailuresSayWhyAndLeaveNothing) {
  struct Case {
    std::string args;
    int status;
    std::string message;
    std::string output;
  };
  const Case cases[] = {
      {"export " + P("bad.qDw") + " -o " + P("bad.dxf"), 1, "bad.qDw", P("bad.dxf")},
      {"export " + P("missing.qDw") + " -o " + P("missing.glb"), 1, "No such file", P("missing.glb")},
      {"export " + P("good.qDw") + " -o " + P("out.svg"), 2, "OUT.dxf or OUT.glb", P("out.svg")},
      {"export " + P("good.qDw") + " -o " + P("no-such-folder/out.dxf"), 1, "no-such-folder", P("no-such-folder/out.dxf")},
  };
  for (const Case& c : cases) {
    const Outcome run = Qdw(c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
    EXPECT_FALSE(fs::exists(c.output)) << c.args;
  }
}

// A file of N references to a block of N references to a block of N copies of one line draws
// N cubed lines; the DXF keeps every block once, so its size follows the file's.
TEST_F(ExportTest, SharedBlocksStaySharedInHostileNesting) {
  ASSERT_EQ(Shell(std::string(QDWGEN_PATH) + " nested-references 200 " + P("nested.qDw")).status, 0);
  ASSERT_EQ(Qdw("export " + P("nested.qDw") + " -o " + P("nested.dxf")).status, 0);
  const std::string dxf = Slurp(P("nested.dxf"));
  EXPECT_LT(dxf.size(), 200u * 1000u * 2);
  std::size_t lines = 0;
  for (std::size_t at = dxf.find("\n  0\nLINE\n"); at != std::string::npos; at = dxf.find("\n  0\nLINE\n", at + 1)) ++lines;
  EXPECT_EQ(lines, 200u);
}

}  // namespace
}  // namespace qdw::testing
