/*
 * Checks the generator by building drawings, counting what they hold and comparing the counts or
 * bytes with what was saved. The counts of a document in memory are held against known numbers,
 * then against those of the file loaded back, so a fault in building shows apart from one in
 * saving. The fixture registers the module and gives each test a folder of its own, which is
 * removed afterwards. The last test runs the finished program through the shell and looks at its
 * exit codes and the files it leaves.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "tools/qdwgen/drawings.h"
#include "tools/qdwgen/inspect.h"

namespace qdwgen {
namespace {

namespace fs = std::filesystem;

class QdwgenTest : public ::testing::Test {
 protected:
  QdwgenTest() {
    std::random_device random;
    // The random number keeps tests that run at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("qdwgen-test-" + std::to_string(random()));
    fs::create_directories(dir_);
  }
  ~QdwgenTest() override {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, which matters in a destructor.
    fs::remove_all(dir_, ec);
  }

  fs::path Path(const char* name) const { return dir_ / name; }

  // Unpacks a compressed container: a header of 16 bytes, with the plain size in bytes 12 to 15,
  // lowest byte first, and then a zlib stream. Size bytes 00 10 00 00 mean 4096.
  static std::vector<std::uint8_t> Expand(const std::vector<std::uint8_t>& container) {
    EXPECT_GE(container.size(), 16u);
    // The top byte is widened before the shift because a value of 0x80 or more, moved up 24 bits,
    // does not fit a signed 32-bit int.
    uLongf size =
        container[12] | container[13] << 8 | container[14] << 16 | uLongf(container[15]) << 24;
    std::vector<std::uint8_t> plain(size);
    // Here size goes in as the room available and comes back as the bytes written, so the resize
    // below trims the buffer to the real length.
    EXPECT_EQ(uncompress(plain.data(), &size, container.data() + 16, container.size() - 16), Z_OK);
    plain.resize(size);
    return plain;
  }

  // Lives in the fixture, so it is in place before a test body starts and outlasts the builders
  // and loaded drawings declared there.
  ModuleRegistration module_;
  fs::path dir_;
};

// The drawing is closed on return; the counts are a separate value and stay usable.
Census CountFile(const fs::path& path) {
  LoadedDrawing drawing = LoadDrawing(path);
  return Count(drawing.document.Get());
}

TEST_F(QdwgenTest, SampleLoadsBackWithEverythingItHolds) {
  DrawingBuilder builder;
  BuildSample(builder);
  Census built = Count(builder.Document());
  EXPECT_EQ(built.sheets, 2);
  // Border, front, top, section A-A, detail B; border, isometric, notes.
  EXPECT_EQ(built.views, 8);
  EXPECT_EQ(built.textAttributeSets, 3);
  EXPECT_EQ(built.dimensions, 10);
  EXPECT_EQ(built.leaders, 4);
  EXPECT_EQ(built.tolerances, 2);
  EXPECT_EQ(built.crossHatches, 3);
  EXPECT_EQ(built.hyperLinks, 1);
  EXPECT_EQ(built.references, 1);
  // One part of two bodies, the model of five views (counted in each); four views show both.
  EXPECT_EQ(built.parts, 5);
  EXPECT_EQ(built.bodies, 10);
  EXPECT_EQ(built.visibleBodies, 8);
  // Line work is checked by lower bounds, so small additions to the drawing do not break the test,
  // while the counts above must match exactly.
  EXPECT_GT(built.lines, 30);
  EXPECT_GT(built.arcs, 0);
  EXPECT_GT(built.circles, 0);
  EXPECT_GT(built.polylines, 0);
  EXPECT_GT(built.points, 0);
  EXPECT_GT(built.texts, 10);
  EXPECT_GT(built.filledPolygons, 0);
  // Zero here means that the counter recognised the class of each item it met.
  EXPECT_EQ(built.other, 0);

  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    fs::path file = Path(compressed ? "sample-z.qDw" : "sample.qDw");
    builder.Save(file, compressed);
    // The message after << is evaluated on failure alone, so the second load costs nothing when
    // the counts agree.
    EXPECT_EQ(CountFile(file), built) << CountFile(file).ToString() << "\n" << built.ToString();
  }
}

TEST_F(QdwgenTest, SyntheticHoldsTheAskedCountsInNestedBlocks) {
  DrawingBuilder builder;
  BuildSynthetic(builder, {.lines = 1234, .solids = true});
  Census built = Count(builder.Document());
  EXPECT_EQ(built.lines, 1234);
  // A tenth of the lines, rounded down: 1234 / 10 gives 123. The four such kinds bring the total
  // to 1234 + 4 * 123 = 1726 entities.
  EXPECT_EQ(built.arcs, 123);
  EXPECT_EQ(built.circles, 123);
  EXPECT_EQ(built.polylines, 123);
  EXPECT_EQ(built.polylineVertices, 123 * 8);
  EXPECT_EQ(built.texts, 123);
  EXPECT_EQ(built.sheets, 1);
  EXPECT_EQ(built.views, kSyntheticViews);
  EXPECT_EQ(built.maxDepth, 4);  // view, group, cluster, cell
  // 1726 entities in cells of 250: 7 cells, two per view (one in the last), each view with
  // one group and one cluster that places the shared symbol once.
  EXPECT_EQ(built.blocks, 4 * 2 + 7);
  EXPECT_EQ(built.references, 4);
  EXPECT_EQ(built.parts, 1);
  EXPECT_EQ(built.bodies, 1);
  EXPECT_EQ(built.faces, 3);
  EXPECT_EQ(built.other, 0);

  fs::path file = Path("synthetic.qDw");
  builder.Save(file, false);
  EXPECT_EQ(CountFile(file), built);
}

TEST_F(QdwgenTest, PlanHoldsTheAskedCountsOnOneSheet) {
  DrawingBuilder builder;
  BuildSheetDrawing(builder, {.lines = 1234});
  const Census built = Count(builder.Document());
  EXPECT_EQ(built.lines, 1234);
  EXPECT_EQ(built.arcs, 123);
  EXPECT_EQ(built.texts, 123);
  // Counts cannot be negative, so a sum of 0 means that all three are 0.
  EXPECT_EQ(built.circles + built.polylines + built.other, 0);
  EXPECT_EQ(built.sheets, 1);
  EXPECT_EQ(built.views, 1);
  // 1234 + 123 + 123 = 1480, and 1480 / 250 = 5.92, which rounds up to 6 blocks.
  EXPECT_EQ(built.blocks, 6);  // 1480 items in blocks of 250
}

TEST_F(QdwgenTest, CompressedContainerHoldsThePlainFile) {
  DrawingBuilder builder;
  BuildSynthetic(builder, {.lines = 3000});
  fs::path plain = Path("plain.qDw"), packed = Path("packed.qDw");
  builder.Save(plain, false);
  builder.Save(packed, true);

  std::vector<std::uint8_t> plainBytes = ReadFileBytes(plain), packedBytes = ReadFileBytes(packed);
  // An ASSERT, because the header bytes are read by index below and a short file must end the test
  // first.
  ASSERT_GT(packedBytes.size(), 16u);
  // Both strings get an explicit length of 9 so that the zero byte after the name is compared too.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(packedBytes.data()), 9),
            std::string("quorvane\0", 9));
  // Byte 9 tells the two forms apart: zero in the plain file, non-zero in the container.
  EXPECT_NE(packedBytes[9], 0);
  EXPECT_EQ(plainBytes[9], 0);
  EXPECT_LT(packedBytes.size(), plainBytes.size());
  EXPECT_EQ(Expand(packedBytes), plainBytes);
  EXPECT_EQ(CountFile(packed), CountFile(plain));
}

TEST_F(QdwgenTest, GenerationIsDeterministic) {
  // Each call uses a new builder, so nothing carried over from an earlier drawing can make two
  // files agree or differ.
  auto write = [&](const char* name, auto build, bool compressed) {
    DrawingBuilder builder;
    build(builder);
    builder.Save(Path(name), compressed);
    return ReadFileBytes(Path(name));
  };
  auto sample = [](DrawingBuilder& b) { BuildSample(b); };
  auto synthetic = [](std::uint64_t seed) {
    return [seed](DrawingBuilder& b) {
      BuildSynthetic(b, {.lines = 2000, .solids = true, .seed = seed});
    };
  };
  EXPECT_EQ(write("a.qDw", sample, false), write("b.qDw", sample, false));
  EXPECT_EQ(write("c.qDw", synthetic(7), true), write("d.qDw", synthetic(7), true));
  // Guards the comparison above: if the seed were ignored, equal seeds would still give equal
  // files, but so would 7 and 8.
  EXPECT_NE(write("e.qDw", synthetic(7), false), write("f.qDw", synthetic(8), false));
}

TEST_F(QdwgenTest, FailedSaveLeavesNoFileBehind) {
  DrawingBuilder builder;
  BuildSample(builder);
  for (bool compressed : {false, true}) {
    fs::path target = Path("missing-folder") / "out.qDw";
    EXPECT_THROW(builder.Save(target, compressed), BuildError);
    // The save must not create the missing folder either.
    EXPECT_FALSE(fs::exists(target.parent_path()));
  }
  // A target that is a folder: the drawing is written beside it, then cannot replace it.
  fs::create_directories(Path("taken.qDw"));
  EXPECT_THROW(builder.Save(Path("taken.qDw"), true), BuildError);
  // The one entry left is the folder taken.qDw itself, so the file written beside it has been
  // removed again.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(QdwgenTest, CommandLine) {
  auto run = [&](const std::string& args) {
    std::string command = std::string(QDWGEN_PATH) + " " + args + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    // std::system returns a wait status, which has to be decoded. A run that did not exit normally
    // gives -1, which matches none of the expected codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string out = Path("cli.qDw").string();
  struct Case {
    std::string args;
    int exitCode;
  };
  // Covers a missing or unknown command, missing arguments, options that do not apply, and counts
  // that are malformed, negative or one above the limit.
  const Case refused[] = {
      {"", 2},
      {"draw " + out, 2},
      {"sample", 2},
      {"sample " + out + " --bogus", 2},
      {"sample " + out + " --solids", 2},
      {"synthetic " + out, 2},
      {"synthetic 12x " + out, 2},
      {"synthetic -5 " + out, 2},
      {"synthetic 100000001 " + out, 2},
      {"synthetic 10 " + out + " --seed", 2},
      {"plan 10 " + out + " --solids", 2},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(run(c.args), c.exitCode) << c.args;
    // All cases share one path, so a file left by one of them would also fail the cases after it.
    EXPECT_FALSE(fs::exists(out)) << c.args;
  }
  EXPECT_EQ(run("--help"), 0);

  // The hexadecimal seed takes the prefix branch of the number parser; 500 lines give 50 texts.
  ASSERT_EQ(run("synthetic 500 " + out + " --compressed --solids --seed 0x2A"), 0);
  Census census = CountFile(out);
  EXPECT_EQ(census.lines, 500);
  EXPECT_EQ(census.texts, 50);
  EXPECT_EQ(census.bodies, 1);

  fs::path sample = Path("cli-sample.qDw");
  ASSERT_EQ(run("sample " + sample.string()), 0);
  EXPECT_EQ(CountFile(sample).views, 8);
}

}  // namespace
}  // namespace qdwgen
