/*
 * Renders segments of a drawing to SVG, PNG, PDF and HTML files. The rendering functions hold the
 * tree's lock while RenderPage takes one segment at a time: it settles the part of the world to
 * show, fits a camera to it and lets a SceneWalker draw on the canvas. A canvas is finished only
 * after its pages have succeeded; the first failure ends the work and returns false with a reason.
 * The caller's error may be null, so a local string takes its place before it is passed on.
 */
#include "host/render/render.h"

#include <algorithm>
#include <cmath>

#include "platform/output_file.h"

#include "host/graphics/options.h"
#include "host/render/svg_canvas.h"
#include "html_page.h"
#include "paper.h"
#include "pdf_canvas.h"
#include "png_canvas.h"
#include "scene_walker.h"

namespace qdw::host {
namespace {

constexpr double kA4LandscapeInches = 11.69;
// 210 mm becomes 595.28 points.
constexpr double kPointsPerMillimetre = 72 / 25.4;

bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

bool RenderPage(SegmentTree& tree, const std::string& path, OutputFormat format, Canvas& canvas,
                const RenderOptions& options, std::string* error) {
  const Segment* segment = tree.Find(path);
  if (!segment) return Fail(error, "no segment " + path);
  // The comparisons are written so that NaN fails them. A width of 0 passes and means that a
  // default is chosen below.
  if (!(options.dpi > 0 && options.dpi <= 10000) || !(options.width >= 0) || !(options.margin >= 0 && options.margin < 1))
    return Fail(error, "bad render options");
  SceneWalker walker(tree, tree.Fonts());
  const bool raster = format == OutputFormat::kPng;
  double width = options.width;
  double x0, x1, y0, y1;
  if (options.window) {
    // The order is x0, x1, y0, y1. A given window is shown as it is, without margin or paper size.
    std::tie(x0, x1, y0, y1) = std::tuple((*options.window)[0], (*options.window)[1], (*options.window)[2], (*options.window)[3]);
    if (!(x1 > x0) || !(y1 > y0) || !std::isfinite(x1 - x0) || !std::isfinite(y1 - y0))
      return Fail(error, "the window needs x0 < x1 and y0 < y1");
  } else {
    // The same walker measures and draws, because measuring also notes which subtrees hold faces
    // and Draw uses that.
    Bounds b = walker.Measure(*segment);
    // With nothing to measure, a square of two units around the origin is shown.
    if (b.Empty()) b = Bounds{-1, 1, -1, 1};
    double dx = b.x1 - b.x0, dy = b.y1 - b.y0;
    if (!std::isfinite(dx) || !std::isfinite(dy)) return Fail(error, "drawing extent is not finite");
    // The floor keeps the extent above zero for a drawing that is a single point.
    const double extent = std::max({dx, dy, 1e-9});
    if (dx < extent * 1e-6) dx = extent * 1e-6;
    if (dy < extent * 1e-6) dy = extent * 1e-6;
    // A share of the longer side, added on each side: 0.05 of 200 is 10.
    const double pad = extent * options.margin;
    const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
    x0 = cx - dx / 2 - pad, x1 = cx + dx / 2 + pad, y0 = cy - dy / 2 - pad, y1 = cy + dy / 2 + pad;
    // A PDF page is the paper the sheet is drawn for, the drawing on it at 1:1 (or, where it
    // reaches past the paper, made as much smaller as it must to show whole with its margin).
    const auto paper = format == OutputFormat::kPdf && width == 0 ? PaperForExtent(dx, dy) : std::nullopt;
    if (paper) {
      double factor = 1;
      // The test leaves the margin out, so a drawing that just fits the paper stays at 1:1. One of
      // 450 x 200 on 420 x 297 with a pad of 9 takes the larger of 468 / 420 and 218 / 297, about
      // 1.114.
      if (dx > paper->width || dy > paper->height) factor = std::max((x1 - x0) / paper->width, (y1 - y0) / paper->height);
      x0 = cx - paper->width * factor / 2, x1 = cx + paper->width * factor / 2;
      y0 = cy - paper->height * factor / 2, y1 = cy + paper->height * factor / 2;
      // The page keeps the paper's width; the wider view is what makes the drawing smaller.
      width = paper->width * kPointsPerMillimetre;
    }
  }
  Camera camera;
  // Device units in a 96th of an inch: 3.125 pixels at 300 dpi, 0.75 in points.
  camera.unitsPerPixel96 = raster ? options.dpi / 96 : 0.75;
  // At 300 dpi the default is 3507 pixels.
  if (width == 0) width = raster ? std::round(kA4LandscapeInches * options.dpi) : kA4LandscapeInches * 72;
  // One scale serves both directions, so shapes are not distorted and the height follows from the
  // width.
  camera.scale = width / (x1 - x0);
  camera.x0 = x0;
  camera.y1 = y1;
  camera.worldHeight = y1 - y0;
  camera.deviceWidth = width;
  // Whole pixels for a PNG, whose canvas would otherwise round up. The floor of 1 keeps a very
  // flat drawing from being refused as too small.
  camera.deviceHeight = std::max(1.0, raster ? std::round((y1 - y0) * camera.scale) : (y1 - y0) * camera.scale);
  // The sign that makes a larger depth mean nearer to the viewer.
  camera.towardViewer = StateOf(*segment).handedness == "right" ? 1 : -1;
  if (!std::isfinite(camera.scale) || camera.deviceHeight > 1e6) return Fail(error, "output size out of range");
  const PageColors colors(options.background, options.documentBackground);
  if (!canvas.BeginPage(camera.deviceWidth, camera.deviceHeight, colors.Page(), error)) return false;
  walker.SetMarks(options.marks && format == OutputFormat::kSvg);
  walker.Draw(*segment, camera, colors, canvas);
  return canvas.EndPage(error);
}

std::unique_ptr<Canvas> MakeCanvas(OutputFormat format, const std::string& file, const RenderOptions& options) {
  switch (format) {
    case OutputFormat::kSvg: return MakeSvgCanvas(file);
    case OutputFormat::kPng: return MakePngCanvas(file, options.antialias);
    case OutputFormat::kPdf: return MakePdfCanvas(file);
    case OutputFormat::kHtml: break;
  }
  // Null stands for a format without a canvas of its own; RenderToFile turns it into an error.
  return nullptr;
}

bool RenderPdf(SegmentTree& tree, const std::vector<std::string>& segments, std::unique_ptr<Canvas> canvas,
               const RenderOptions& options, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (segments.empty()) return Fail(error, "no pages to render");
  // Held over all pages, so whoever else takes this lock cannot change the drawing between two of
  // them.
  std::lock_guard lock(tree.Mutex());
  for (const auto& segment : segments)
    if (!RenderPage(tree, segment, OutputFormat::kPdf, *canvas, options, error)) return false;
  return canvas->Finish(error);
}

}  // namespace

// Gives false, with *format untouched, where the ending is missing or unknown; capitals do not
// matter.
bool FormatFromPath(const std::string& path, OutputFormat* format) {
  // The last dot of the whole path counts: "out.v2/page" gives "v2/page", which is refused.
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = ToLower(path.substr(dot + 1));
  if (ext == "svg") *format = OutputFormat::kSvg;
  else if (ext == "png") *format = OutputFormat::kPng;
  else if (ext == "pdf") *format = OutputFormat::kPdf;
  else if (ext == "html" || ext == "htm") *format = OutputFormat::kHtml;
  else return false;
  return true;
}

bool RenderToFile(SegmentTree& tree, const std::string& segment, OutputFormat format,
                  const std::string& file, const RenderOptions& options, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  std::lock_guard lock(tree.Mutex());
  std::unique_ptr<Canvas> canvas = MakeCanvas(format, file, options);
  if (!canvas) return Fail(error, "an HTML page holds every sheet: it is made by RenderHtmlPage");
  if (!RenderPage(tree, segment, format, *canvas, options, error)) return false;
  return canvas->Finish(error);
}

bool RenderHtmlPage(SegmentTree& tree, const std::vector<std::pair<std::string, std::string>>& sheets,
                    const std::string& file, const RenderOptions& options, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  if (sheets.empty()) return Fail(error, "no sheets to render");
  std::lock_guard lock(tree.Mutex());
  platform::OutputFile out;
  if (!out.Open(file, error)) return false;
  // The result of a single write is not looked at; the function answers with what Commit returns.
  auto write = [&out](std::string_view text) { out.Write(text.data(), text.size()); };
  std::vector<std::string> names;
  for (const auto& sheet : sheets) names.push_back(sheet.second);
  write(HtmlHead(names));
  // A copy, so the caller's options stay as they were while the sheets get their marks.
  RenderOptions marked = options;
  marked.marks = true;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    write(HtmlSheetStart(i, sheets[i].second));
    // The SVG goes straight into the page, without its XML declaration.
    bool head = true;
    std::unique_ptr<Canvas> canvas = MakeSvgCanvas(true, [&](const char* data, std::size_t size) {
      std::string_view piece(data, size);
      if (head) {
        // Without a line break, find gives npos, and adding 1 wraps it to 0, so nothing is
        // removed.
        if (piece.rfind("<?xml", 0) == 0) piece.remove_prefix(std::min(piece.size(), piece.find('\n') + 1));
        head = false;
      }
      write(piece);
    });
    // Leaves before Commit, so one failed sheet fails the whole page.
    if (!RenderPage(tree, sheets[i].first, OutputFormat::kSvg, *canvas, marked, error) || !canvas->Finish(error)) return false;
    write(HtmlSheetEnd());
  }
  write(HtmlTail());
  return out.Commit(error);
}

bool RenderPdfPages(SegmentTree& tree, const std::vector<std::string>& segments,
                    const std::string& file, const RenderOptions& options, std::string* error) {
  return RenderPdf(tree, segments, MakePdfCanvas(file), options, error);
}

bool RenderPdfPart(SegmentTree& tree, const std::vector<std::string>& segments, const std::vector<std::string>& titles,
                   const std::string& file, const RenderOptions& options, std::string* error) {
  // Titles belong to segments by position; a mismatch is refused before the canvas is made.
  if (titles.size() != segments.size()) return Fail(error, "each page needs its title");
  return RenderPdf(tree, segments, MakePdfPartCanvas(file, titles), options, error);
}

}  // namespace qdw::host
