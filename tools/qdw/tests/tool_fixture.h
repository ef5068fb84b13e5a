// Runs the qdw command line on drawings that qdwgen writes into a folder of the test's own.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qdw::testing {

namespace fs = std::filesystem;

// The status stays -1 unless the shell exits normally, so it matches no real exit code.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// An image read back from a PNG, for pixel probes.
class Png {
 public:
  explicit Png(const std::string& path) : image_(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Png() { cairo_surface_destroy(image_); }
  // The destructor frees the surface, so a copy would free it twice.
  Png(const Png&) = delete;
  Png& operator=(const Png&) = delete;
  // On failure cairo returns a surface in an error state, not null; check this before reading
  // pixels.
  bool Ok() const { return cairo_surface_status(image_) == CAIRO_STATUS_SUCCESS; }
  int Width() const { return cairo_image_surface_get_width(image_); }
  int Height() const { return cairo_image_surface_get_height(image_); }
  // 0xRRGGBB
  std::uint32_t At(int x, int y) const {
    // Rows are stride bytes apart, which can exceed four times the width. The position must lie
    // inside the image.
    const unsigned char* row = cairo_image_surface_get_data(image_) + y * cairo_image_surface_get_stride(image_);
    return *reinterpret_cast<const std::uint32_t*>(row + 4 * x) & 0xFFFFFFu;
  }
  // Pixels whose every channel is below (dark) or above (light) a level.
  int Count(bool dark, int level) const {
    int n = 0;
    for (int y = 0; y < Height(); ++y)
      for (int x = 0; x < Width(); ++x) {
        const std::uint32_t p = At(x, y);
        const int channels[] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
        bool all = true;
        // Both comparisons are strict and every channel must pass: 0x336699 is 51, 102, 153, so at
        // level 96 it counts as neither dark nor light.
        for (int c : channels) all = all && (dark ? c < level : c > level);
        n += all;
      }
    return n;
  }

 private:
  cairo_surface_t* image_;
};

class QdwToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder comes first because P and Shell both build paths from it. The process id keeps
    // concurrent runs apart. The tests of a run share these drawings, so altered ones go under
    // other names.
    dir_ = fs::temp_directory_path() / ("qdw-tool-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    Shell(std::string(QDWGEN_PATH) + " sample " + P("good.qDw"));
    Shell(std::string(QDWGEN_PATH) + " sample " + P("packed.qDw") + " --compressed");
    Shell(std::string(QDWGEN_PATH) + " synthetic 100 " + P("synthetic.qDw"));
    Shell(std::string(QDWGEN_PATH) + " dark " + P("dark.qDw"));
    std::ofstream(dir_ / "bad.qDw", std::ios::binary) << "not a drawing at all";
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string P(const std::string& name) { return (dir_ / name).string(); }
  static std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Write(const fs::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are written before a
    // command reads them.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static Outcome Shell(const std::string& command) {
    Outcome run;
    const std::string out = P("stdout.txt"), err = P("stderr.txt");
    // The redirections bind to the last command of a chain such as "cd x && y". Every call reuses
    // the two files, hence the copies in the outcome.
    const int raw = std::system((command + " >" + out + " 2>" + err).c_str());
    // system() gives a wait status, not the exit code itself.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Slurp(out);
    run.err = Slurp(err);
    return run;
  }
  static Outcome Qdw(const std::string& args) { return Shell(std::string(QDW_TOOL_PATH) + " " + args); }

  static fs::path dir_;
};
inline fs::path QdwToolTest::dir_;

}  // namespace qdw::testing
