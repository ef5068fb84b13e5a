// Renders a segment tree, or the subtree of one segment (such as a sheet), to SVG, PNG or PDF.
// Renderers only read the tree; they hold its lock while they draw.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "host/graphics/segment_tree.h"

namespace qdw::host {

// HTML holds every sheet of a drawing: see RenderHtmlPage.
enum class OutputFormat { kSvg, kPng, kPdf, kHtml };

struct RenderOptions {
  // Output width: pixels for PNG, points for SVG and PDF. 0 picks it: a PDF page is the paper
  // the sheet is drawn for (see PaperForExtent) with the drawing at 1:1 when the sheet's
  // extent is plausibly one in millimetres; otherwise, and for SVG and PNG, an A4-landscape
  // width.
  double width = 0;
  // PNG resolution: line weights and screen-sized text scale with dpi / 96.
  double dpi = 96;
  // World window (x0, x1, y0, y1) to show; without one the view fits the visible geometry.
  std::optional<std::array<double, 4>> window;
  // The page's colour; when unset, the drawing's own background (documentBackground), and
  // white when that is unset too. On a page whose contrast differs from the drawing's own
  // background, colours at or very near the drawing's contrast colour are swapped (white lines
  // of a dark drawing turn black on a white page); see PageColors.
  std::optional<Rgb> background;
  std::optional<Rgb> documentBackground;  // the host model's background colour
  double margin = 0.02;  // fraction of the fitted extent added on each side
  bool antialias = true;          // PNG: smooth edges (several times slower on dense drawings)
  // SVG: groups what is drawn by view and layer, marks hyperlinks with the view they lead to,
  // and lays each text's characters over its glyphs so that they can be selected and found.
  bool marks = false;
};

// Format from a file name's extension (".svg", ".png", ".pdf", ".html"); false if none fits.
bool FormatFromPath(const std::string& path, OutputFormat* format);

// Renders the subtree of segment (an absolute path such as "/model/sheet0", or "/") to file.
bool RenderToFile(SegmentTree& tree, const std::string& segment, OutputFormat format,
                  const std::string& file, const RenderOptions& options, std::string* error);

// One HTML page holding every segment (a sheet, with the name given) as inline SVG with marks:
// tabs for the sheets, pan and zoom, layer switches and live hyperlinks, nothing fetched.
bool RenderHtmlPage(SegmentTree& tree, const std::vector<std::pair<std::string, std::string>>& sheets,
                    const std::string& file, const RenderOptions& options, std::string* error);

// One PDF page per segment.
bool RenderPdfPages(SegmentTree& tree, const std::vector<std::string>& segments,
                    const std::string& file, const RenderOptions& options, std::string* error);

// The same pages as a part of a book (PdfBook), each page titled (UTF-8) by its title.
bool RenderPdfPart(SegmentTree& tree, const std::vector<std::string>& segments, const std::vector<std::string>& titles,
                   const std::string& file, const RenderOptions& options, std::string* error);

}  // namespace qdw::host
