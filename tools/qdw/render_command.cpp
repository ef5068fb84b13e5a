/*
 * Renders drawings to PDF, SVG, PNG or HTML. Render looks at the inputs and the output path and
 * either draws one file in this process through RenderOne or fills a BatchPlan for RunBatch; a
 * batch's worker enters Render too, with report set, and goes straight to RenderOne. RenderOne
 * works in a fixed order, as each step leans on the one before: load the module, read the facts,
 * load the drawing into the host, choose sheets, turn them visible, write. The WorkerReport is
 * filled along the way, so it must be complete before the command ends.
 */
#include "render_command.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "batch.h"
#include "drawing_facts.h"
#include "format/results.h"
#include "host/render/render.h"
#include "html_render.h"
#include "inputs.h"
#include "platform/files.h"
#include "session.h"
#include "worker_report.h"

namespace qdw::tool {
namespace {

namespace fs = std::filesystem;

// An explicit --format wins and path is then not looked at, which is why callers that know it is
// set pass "". Any value other than svg, png or html gives PDF. False comes only from a path whose
// format cannot be told.
bool FormatOf(const Options& o, const std::string& path, qdw::host::OutputFormat* format) {
  if (o.format) {
    *format = *o.format == "svg"    ? qdw::host::OutputFormat::kSvg
              : *o.format == "png"  ? qdw::host::OutputFormat::kPng
              : *o.format == "html" ? qdw::host::OutputFormat::kHtml
                                    : qdw::host::OutputFormat::kPdf;
    return true;
  }
  return qdw::host::FormatFromPath(path, format);
}

// The active sheet of a loaded drawing, read from the tree: the add-in hides every other
// sheet ("everything=off"). Reading it there spares loading the drawing a second time.
int ShownSheet(qdw::host::SegmentTree& tree, const std::string& modelPath, int sheets) {
  // The first visible sheet wins, and sheet 0 stands in when none is visible. This has to run
  // before RenderOne switches sheets on, or the stored visibility is lost.
  for (int n = 0; n < sheets; ++n) {
    const qdw::host::Segment* sheet = tree.Find(modelPath + "/sheet" + std::to_string(n));
    if (sheet && sheet->attributes.visibility.on != 0) return n;
  }
  return 0;
}

// Red sits in the low byte: 0x0080FF gives red 1.0, green 128/255 (about 0.5) and blue 0.
qdw::host::Rgb FromColorRef(std::uint32_t bgr) {
  return {static_cast<float>(bgr & 0xFF) / 255.f, static_cast<float>((bgr >> 8) & 0xFF) / 255.f,
          static_cast<float>((bgr >> 16) & 0xFF) / 255.f};
}

// One drawing to one output path (or, per sheet, paths derived from it; or a book's part).
// A batch's worker tells the batch what it did instead of telling the user.
int RenderOne(const Options& o, const std::string& file, const std::string& output,
              qdw::host::OutputFormat format) {
  WorkerReport report;
  // An empty error means success, and code is then ignored. The report goes out before Finished,
  // which may leave the process without returning. With report set, a failure is told on standard
  // output only, not on standard error.
  auto end = [&](const std::string& error, const char* code) {
    report.error = error;
    if (!error.empty()) report.code = code;
    if (o.report) std::fputs(FormatReport(report).c_str(), stdout);
    if (error.empty()) return Finished(0);
    return o.report ? kFailed : FileFailed(file, error);
  };
  Host host;
  std::string error;
  if (!host.Load(o, &error)) {
    if (!o.report) return Failed(error);
    return end(error, "WORKER_FAILED");
  }
  // Asked before LoadIntoHost, because the add-in builds the segments while it loads the drawing.
  if (format == qdw::host::OutputFormat::kHtml && !qdw::AskForLayerSegments(host.module))
    return end(host.module + " cannot group drawings by layer", "WORKER_FAILED");
  // The names and entities of the drawing, read through the model (whose classes the
  // module now offers) before the host loads it; the model is let go before the scene is built.
  DrawingFacts facts;
  // An HTML page names its tabs after the sheets.
  const bool haveFacts =
      (o.facts || format == qdw::host::OutputFormat::kHtml) && ReadDrawingFacts(file, &facts);
  // Facts are optional: when they cannot be read the render goes on, without an entity count and
  // with numbered sheet names.
  if (haveFacts) report.entities = facts.entities;

  HRESULT result = E_FAIL;
  host_api::HostModel* model = LoadIntoHost(host, file, &error, &result);
  if (!model) return end(error, format::LoadResultName(result).c_str());
  host_api::GraphicsInterface* g = host.app.GetGraphicsInterface(host_api::CurrentThreadId());
  const std::string modelPath = ModelPath(host, model);
  auto sheetPath = [&](int n) { return modelPath + "/sheet" + std::to_string(n); };
  int sheets = 0;
  // Sheets are numbered without gaps from sheet0, so the first missing one gives the count. The
  // cap bounds the loop and fits the highest number accepted for --sheet, 99999.
  while (sheets < 100000 && host_api::SceneUtils::SegmentExists(g, sheetPath(sheets).c_str()))
    ++sheets;
  if (sheets == 0) return end("the drawing has no sheets", "NO_SHEET");

  std::vector<int> chosen;
  if (o.sheet == "all") {
    for (int i = 0; i < sheets; ++i) chosen.push_back(i);
  } else if (!o.sheet.empty()) {
    // Numbers count from 0: in a drawing of two sheets "1" is the second and "2" is refused. The
    // check against sheets also keeps the cast to int in range.
    std::uint64_t n = 0;
    ParseWhole(o.sheet, 0, 99999, &n);
    if (n >= static_cast<std::uint64_t>(sheets))
      return end("no sheet " + o.sheet + " (the drawing has " + std::to_string(sheets) + ")",
                 "NO_SHEET");
    chosen.push_back(static_cast<int>(n));
  } else {
    chosen.push_back(ShownSheet(host.app.Tree(), modelPath, sheets));
  }

  qdw::host::RenderOptions options;
  options.width = o.width;
  options.dpi = o.dpi;
  options.background = o.background;
  options.documentBackground = FromColorRef(model->m_backgroundColor);
  // Every sheet is drawn whatever the stored visibility says: the add-in hides all but the
  // active one for the viewer.
  g->OpenSegment(modelPath.c_str());
  for (int n : chosen) {
    g->OpenSegment(sheetPath(n).c_str());
    g->SetVisibility("everything=on,edges=off,markers=off");
    g->UnSetOneRenderingOption("attribute lock");
    g->CloseSegment();
  }
  g->CloseSegment();

  // Sheets by their stored names where they are known, else by their numbers from 1.
  for (int n : chosen) {
    // The tree may hold more sheets than there are names, hence the size check. A nameless sheet 1
    // is called "Sheet 2". The entries run parallel to chosen, and RenderPdfPart relies on that to
    // pair them with its pages.
    const std::string name = haveFacts && static_cast<std::size_t>(n) < facts.sheetNames.size()
                                 ? facts.sheetNames[n]
                                 : "";
    report.sheets.push_back(name.empty() ? "Sheet " + std::to_string(n + 1) : name);
  }
  if (format == qdw::host::OutputFormat::kHtml) {
    // The tabs cover every sheet of the drawing, not just the chosen ones, so that a tab's index
    // is its sheet number.
    std::vector<std::string> tabs;
    for (int n = 0; n < sheets; ++n) {
      const std::string name = haveFacts && static_cast<std::size_t>(n) < facts.sheetNames.size()
                                   ? facts.sheetNames[n]
                                   : "";
      tabs.push_back(name.empty() ? "Sheet " + std::to_string(n + 1) : name);
    }
    if (!qdw::RenderHtml(host.app, modelPath, tabs, output, options, &error))
      return end(error, "NOT_WRITTEN");
    report.outputs.push_back(output);
    return end("", "");
  }
  if (format == qdw::host::OutputFormat::kPdf) {
    std::vector<std::string> pages;
    for (int n : chosen) pages.push_back(sheetPath(n));
    const bool written =
        o.pdfPart ? qdw::host::RenderPdfPart(host.app.Tree(), pages, report.sheets, output, options,
                                             &error)
                  : qdw::host::RenderPdfPages(host.app.Tree(), pages, output, options, &error);
    if (!written) return end(error, "NOT_WRITTEN");
    // A part is only a piece of the batch's book, so it is not reported as an output.
    if (!o.pdfPart) report.outputs.push_back(output);
    return end("", "");
  }
  for (int n : chosen) {
    std::string target = output;
    // Several sheets need a file each: out.svg becomes out-sheet0.svg and out-sheet1.svg, numbered
    // as --sheet counts. A single chosen sheet keeps the path as given, even under "all". If a
    // later sheet fails, the files already written stay and are listed in the report.
    if (chosen.size() > 1) {
      const fs::path p(output);
      target = (p.parent_path() /
                (p.stem().string() + "-sheet" + std::to_string(n) + p.extension().string()))
                   .string();
    }
    if (!qdw::host::RenderToFile(host.app.Tree(), sheetPath(n), format, target, options, &error))
      return end(error, "NOT_WRITTEN");
    report.outputs.push_back(target);
  }
  return end("", "");
}

}  // namespace

int Render(const Options& o) {
  const char* const render = "render";
  if (o.files.empty()) return Usage(render, "render needs at least one file");
  if (o.output.empty()) return Usage(render, "render needs -o OUT");
  qdw::host::OutputFormat format;
  // A worker's output path is taken literally, with no folder test and no guess from its
  // extension, so --format is required and FormatOf cannot fail here.
  if (o.report) {
    if (o.files.size() != 1 || !o.format)
      return Usage(render, "a batch's worker takes one file and --format");
    FormatOf(o, "", &format);
    return RenderOne(o, o.files[0], o.output, format);
  }
  // A trailing separator marks a folder even if it does not exist yet; back() is valid because an
  // empty output was refused above.
  const bool toFolder =
      o.output.back() == platform::kPathSeparator || o.output.back() == '/' || IsFolder(o.output);
  bool folderGiven = false;
  for (const std::string& file : o.files) folderGiven = folderGiven || IsFolder(file);

  if (o.files.size() == 1 && !folderGiven && !toFolder) {
    if (!FormatOf(o, o.output, &format))
      return Usage(render, "cannot tell the format of " + o.output +
                               "; give --format, or end it in .pdf, .svg or .png");
    if (!o.jobsGiven && !o.json) return RenderOne(o, o.files[0], o.output, format);
    // In a worker of its own, for its time limit and its report.
    BatchPlan plan;
    plan.inputs.push_back({o.files[0], o.files[0], ""});
    plan.format = format;
    return RunBatch(o, plan);
  }

  // Several drawings: into a folder, or one PDF of all.
  BatchPlan plan;
  qdw::host::OutputFormat named;
  // named is set only when hasFormat is true, so later reads of it depend on that. "all.pdf" makes
  // a book, while "out", with no known extension, is taken as a folder to write into.
  const bool hasFormat = !toFolder && qdw::host::FormatFromPath(o.output, &named);
  plan.book = hasFormat && named == qdw::host::OutputFormat::kPdf;
  plan.folder = !plan.book;
  if (hasFormat && !plan.book)
    return Usage(
        render,
        std::string(named == qdw::host::OutputFormat::kSvg   ? "one SVG"
                    : named == qdw::host::OutputFormat::kPng ? "one PNG"
                                                             : "one HTML") +
            " file cannot hold several drawings; give a folder (-o DIR/) or a PDF (-o BOOK.pdf)");
  if (plan.book && o.format && *o.format != "pdf")
    return Usage(
        render,
        "several drawings make one file only as a PDF; give a folder (-o DIR/) for " + *o.format);
  plan.format = qdw::host::OutputFormat::kPdf;
  // For a book this can only give PDF again, as other formats were refused above; for a folder it
  // replaces the default.
  if (o.format) FormatOf(o, "", &plan.format);
  bool anyFolder = false;
  plan.inputs = CollectInputs(o.files, o.quiet, &anyFolder);
  if (plan.inputs.empty())
    return Failed("no drawing found in " + o.files[0] + (o.files.size() > 1 ? ", ..." : ""));
  // Said only when the format was defaulted, and on standard error, so that standard output keeps
  // just the batch's results.
  if (!plan.book && !o.format && !o.quiet)
    std::fputs("qdw: writing PDF files (--format svg or png writes those)\n", stderr);
  return RunBatch(o, plan);
}

}  // namespace qdw::tool
