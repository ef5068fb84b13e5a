#include "scene/text.h"

#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "base/number_text.h"
#include "fonts.h"
#include "host/api/model.h"
#include "process_numbering.h"
#include "symbols.h"

namespace scene {
namespace {

using host_api::GraphicsInterface;
using host_api::HKey;

constexpr const char* kNullDriver = "?driver/null/1";
constexpr const char* kImageDriver = "?driver/opengl/image";
constexpr int kImageSide = 1000;
constexpr std::size_t kPixelBytes = std::size_t{kImageSide} * kImageSide * 3;
constexpr long kDriverDebug = 17825792;  // 2^24 + 2^20
constexpr float kByteToUnit = 0.003921569f;
constexpr double kLineAdvance = 1.25;   // line pitch in text heights
constexpr double kSymbolBackOff = 0.3;  // per character, for centred text with symbols
constexpr std::size_t kFontBufferSize = 1024;
constexpr std::size_t kSearchPathSize = 1 << 16;
constexpr std::size_t kMaxKnownFontSpecs = 4096;
constexpr std::size_t kMaxKnownFontNameLength = 256;
// Styles are remembered while they are few and their keys short (font names come from the
// file), so that the memory they take stays small whatever a file holds.
constexpr std::size_t kMaxMeasuringStyles = 4096;
constexpr std::size_t kMaxMeasuringStyleKeyBytes = kMaxKnownFontNameLength + 64;


bool IsToggleAt(std::string_view text, std::size_t i) {
  return text.size() - i >= 3 && text[i] == '%' && text[i + 1] == '%' &&
         (text[i + 2] == 'u' || text[i + 2] == 'U');
}

char At(const std::string& s, std::size_t i) {
  return i < s.size() ? s[i] : '\0';
}

void SetTextColor(GraphicsInterface& g, std::uint32_t color) {
  const float r = static_cast<float>(color & 0xFF) * kByteToUnit;
  const float gr = static_cast<float>((color >> 8) & 0xFF) * kByteToUnit;
  const float b = static_cast<float>((color >> 16) & 0xFF) * kByteToUnit;
  g.SetColorByValue("text", "RGB", r, gr, b);
}

// Moves pen by distance along the unit direction (dx, dy).
void Move(float pen[3], double distance, double dx, double dy) {
  pen[0] = static_cast<float>(pen[0] + distance * dx);
  pen[1] = static_cast<float>(pen[1] + distance * dy);
}

// A single run of a rotated text: measured unrotated, then drawn with the baseline-anchored
// alignment at the pen moved to where the aligned, rotated run starts.
HKey DrawRotatedRun(GraphicsInterface& g, TextEngine* engine, const std::string& run, float size,
                    float pen[3], TextStyle& style) {
  const float direction = style.direction;
  style.hasDirection = false;
  style.direction = 0;
  float advance = 0, height = 0;
  const HKey probe = TextEngine::DrawRun(g, engine, run, size, pen, &advance, &height, style);
  style.direction = direction;
  style.hasDirection = direction != 0;
  g.DeleteByKey(probe);

  const double a = direction;
  double dx = 0, dy = 0;
  if (At(style.alignment, 1) == '*') {
    dx = -0.25 * advance * std::cos(a);
    dy = -0.25 * advance * std::sin(a);
  }
  if (At(style.alignment, 0) == 'v') {
    dx += 0.5 * height * std::sin(a);
    dy -= 0.5 * height * std::cos(a);
  }
  pen[0] = static_cast<float>(pen[0] + dx);
  pen[1] = static_cast<float>(pen[1] + dy);
  style.alignment = ".";
  style.baselineAnchor = true;
  return TextEngine::DrawRun(g, engine, run, size, pen, &advance, &height, style);
}

// The font string of a style's font at size: the texts of a drawing share a few, each of
// which would otherwise be composed twice per run, for measuring and for drawing.
const std::string& FontSpecFor(const std::string& fontName, bool gdiFont, double size) {
  // Only names of a sensible length are kept, so a file cannot fill the memory with them.
  if (fontName.size() > kMaxKnownFontNameLength) {
    thread_local std::string composed;
    const MappedFont font = MapFontName(fontName);
    composed = TextFontSpec(FontNameValue(font.name, gdiFont), size * font.sizeFactor);
    return composed;
  }
  thread_local std::unordered_map<std::string, std::string> known;
  std::string key = fontName;
  key += gdiFont ? '\1' : '\2';
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  auto it = known.find(key);
  if (it != known.end()) return it->second;
  if (known.size() >= kMaxKnownFontSpecs) known.clear();
  const MappedFont font = MapFontName(fontName);
  std::string spec = TextFontSpec(FontNameValue(font.name, gdiFont), size * font.sizeFactor);
  return known.emplace(std::move(key), std::move(spec)).first->second;
}

// Everything MakeTextStyle gives a segment, as a key: segments made for styles with equal keys
// carry the same attributes, so they measure every text alike.
std::string MeasuringStyleKey(const TextStyle& style) {
  std::string key;
  auto append = [&](const auto& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  const std::string_view alignment = style.baselineAnchor && style.alignment.starts_with("v<")
                                         ? std::string_view(".")
                                         : std::string_view(style.alignment);
  append(alignment.size());
  key += alignment;
  append(style.fontName.size());
  key += style.fontName;
  append(style.hasSize ? style.size : 1.0f);
  key += static_cast<char>(style.underlined | style.gdiFont << 1 | style.visible << 2 |
                           style.hasColor << 3 | style.hasDirection << 4);
  if (style.hasColor) append(style.color);
  if (style.hasDirection) append(style.direction);
  return key;
}

}  // namespace

std::vector<TextToken> TokenizeText(std::string_view text) {
  std::vector<TextToken> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char symbol = 0;
    if (text[i] == '\n' || text[i] == '\r') {
      tokens.push_back({text[i] == '\n' ? TextTokenKind::kLineFeed : TextTokenKind::kCarriageReturn,
                        text.substr(i, 1)});
      ++i;
    } else if (IsToggleAt(text, i)) {
      tokens.push_back({TextTokenKind::kUnderlineToggle, text.substr(i, 3)});
      i += 3;
    } else if (std::size_t length = MatchSymbolCode(text.substr(i), &symbol)) {
      tokens.push_back({TextTokenKind::kSymbol, text.substr(i, length), symbol});
      i += length;
    } else {
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != '\n' && text[end] != '\r' &&
             !IsToggleAt(text, end) && !MatchSymbolCode(text.substr(end), nullptr))
        ++end;
      tokens.push_back({TextTokenKind::kRun, text.substr(i, end - i)});
      i = end;
    }
  }
  return tokens;
}

void TextEngine::SetUpDrivers(GraphicsInterface& g) {
  g.OpenSegment(kNullDriver);
  {
    // The host keeps its own copy of the window's pixels; ours go as soon as it has them.
    const std::unique_ptr<unsigned char[]> pixels(new unsigned char[kPixelBytes]());
    imageKey_ = g.KInsertImage(0, 0, 0, "rgb, texture options = (no down sampling)", kImageSide,
                               kImageSide, pixels.get());
  }
  driversSetUp_ = true;
  g.CloseSegment();

  g.OpenSegment(kImageDriver);
  g.SetColorByValue("windows", "RGB", 0, 0, 0);
  g.SetRenderingOptions("attribute lock = (color = (window))");
  char options[1024];
  std::snprintf(options, sizeof options,
                "debug=%ld, use window id = %ld, subscreen = (-1, 1, -1, 1)", kDriverDebug,
                static_cast<long>(imageKey_));
  g.SetDriverOptions(options);
  g.SetRenderingOptions("hsra = hzb");
  g.CloseSegment();
  measuringStyles_.clear();
  measuringGraphics_ = &g;
}

void TextEngine::TearDownDrivers(GraphicsInterface& g) {
  // Deleting the driver segment also removes the measuring style segments below it.
  if (host_api::SceneUtils::SegmentExists(&g, kNullDriver)) g.DeleteSegment(kNullDriver);
  if (host_api::SceneUtils::SegmentExists(&g, kImageDriver)) g.DeleteSegment(kImageDriver);
  driversSetUp_ = false;
  imageKey_ = 0;
  measuringStyles_.clear();
  measuringGraphics_ = nullptr;
}

HKey TextEngine::KnownMeasuringStyle(GraphicsInterface& g, const std::string& key) const {
  if (&g != measuringGraphics_) return 0;
  const auto it = measuringStyles_.find(key);
  return it == measuringStyles_.end() ? 0 : it->second;
}

void TextEngine::RememberMeasuringStyle(GraphicsInterface& g, std::string key, HKey style) {
  if (&g != measuringGraphics_ || style == 0 || style == host_api::kInvalidKey ||
      measuringStyles_.size() >= kMaxMeasuringStyles || key.size() > kMaxMeasuringStyleKeyBytes)
    return;
  try {
    measuringStyles_.emplace(std::move(key), style);
  } catch (const std::bad_alloc&) {
    // Measuring goes on without the shortcut.
  }
}

HKey TextEngine::MakeTextStyle(GraphicsInterface& g, const TextStyle& style) {
  std::string name = "text--";
  base::AppendInteger(name, NewTextStyleNumber());
  const HKey key = g.KOpenSegment(name.c_str());

  if (style.baselineAnchor && style.alignment.starts_with("v<"))
    g.SetTextAlignment(".");
  else
    g.SetTextAlignment(style.alignment.c_str());
  if (style.underlined) g.SetCallback("draw text = KVUnderlineText");

  const double size = style.hasSize ? style.size : 1.0;
  // A face the graphics system cannot meet must fail silently and fall back.
  const bool reporting = g.GetErrorReporting();
  g.SetErrorReporting(false);
  g.SetTextFont(FontSpecFor(style.fontName, style.gdiFont, size).c_str());
  char shown[kFontBufferSize] = {};
  g.ShowTextFont(shown, sizeof shown);
  if (shown[0] == '\0')
    g.SetTextFont(FallbackTextFontSpec(size * MapFontName(style.fontName).sizeFactor).c_str());
  g.SetErrorReporting(reporting);

  if (style.hasColor) SetTextColor(g, style.color);
  if (style.hasDirection) g.SetTextPath(std::cos(style.direction), std::sin(style.direction), 0);
  if (!style.visible) g.SetVisibility("text=off");
  g.CloseSegment();
  return key;
}

void TextEngine::MeasureText(GraphicsInterface& g, TextEngine* engine, const char* text,
                             const TextStyle& style, double* width, double* height) {
  *width = 0;
  *height = 0;
  // A style met before in this build is measured in the segment made for it then; the number
  // a new segment would have taken is used up all the same, so later names do not change.
  TextEngine* known = engine && engine->DriversSetUp() ? engine : nullptr;
  std::string styleKey;
  if (known) {
    styleKey = MeasuringStyleKey(style);
    if (const HKey segment = known->KnownMeasuringStyle(g, styleKey)) {
      NewTextStyleNumber();
      g.OpenSegmentByKey(segment);
      g.ComputeTextExtent(".", text, width, height);
      g.CloseSegment();
      return;
    }
  }
  g.OpenSegment(kImageDriver);
  const HKey key = MakeTextStyle(g, style);
  g.OpenSegmentByKey(key);
  g.ComputeTextExtent(".", text, width, height);
  g.CloseSegment();
  g.CloseSegment();
  if (known) known->RememberMeasuringStyle(g, std::move(styleKey), key);
}

HKey TextEngine::DrawRun(GraphicsInterface& g, TextEngine* engine, const std::string& text, float size,
                         const float pen[3], float* advance, float* height, const TextStyle& style) {
  *height = size;
  *advance = static_cast<float>(text.size()) * size;
  double w = 0, h = 0;
  MeasureText(g, engine, text.c_str(), style, &w, &h);
  if (h >= 0.001 && h <= 1000 && w >= 0.001 && w <= 10000) {
    *height = static_cast<float>(h);
    *advance = static_cast<float>(2 * w);  // the driver's window is two units across
  }
  const HKey key = MakeTextStyle(g, style);
  g.OpenSegmentByKey(key);
  if (!text.empty()) g.InsertText(pen[0], pen[1], 0, text.c_str());
  g.CloseSegment();
  return key;
}

HKey DrawTextString(GraphicsInterface& g, TextEngine* engine, std::string_view text, const float location[3],
                    TextStyle style, float drawingScale, const float referenceOrigin[3]) {
  const float size = style.size * drawingScale;
  style.size = size;
  style.hasSize = true;
  if (!style.visible) return 0;

  const double a = style.hasDirection ? style.direction : 0.0;
  const double cosA = std::cos(a), sinA = std::sin(a);
  const std::vector<TextToken> tokens = TokenizeText(text);

  float pen[3] = {location[0] * drawingScale - referenceOrigin[0],
                  location[1] * drawingScale - referenceOrigin[1], location[2] * drawingScale};
  const float lineStart[3] = {pen[0], pen[1], pen[2]};
  int lines = 0;

  bool hasSymbol = false;
  for (const TextToken& token : tokens) hasSymbol |= token.kind == TextTokenKind::kSymbol;
  if (hasSymbol) {
    if (style.baselineAnchor && At(style.alignment, 1) == '*')
      Move(pen, -static_cast<double>(text.size()) * size * kSymbolBackOff, cosA, sinA);
    style.alignment = ".";
    style.baselineAnchor = true;
  }

  HKey result = 0;
  for (const TextToken& token : tokens) {
    switch (token.kind) {
      case TextTokenKind::kLineFeed:
        Move(pen, size * kLineAdvance, sinA, -cosA);
        ++lines;
        break;
      case TextTokenKind::kCarriageReturn:
        pen[0] = lineStart[0];
        pen[1] = lineStart[1];
        Move(pen, lines * size * kLineAdvance, sinA, -cosA);
        break;
      case TextTokenKind::kUnderlineToggle:
        style.underlined = !style.underlined;
        break;
      case TextTokenKind::kSymbol: {
        TextStyle symbolStyle;
        symbolStyle.hasColor = style.hasColor;
        symbolStyle.color = style.hasColor ? style.color : 0;
        symbolStyle.hasSize = true;
        symbolStyle.size = size;
        if (style.hasDirection && style.direction != 0) {
          symbolStyle.hasDirection = true;
          symbolStyle.direction = style.direction;
        }
        symbolStyle.fontName = kSymbolFont;
        symbolStyle.gdiFont = true;
        symbolStyle.visible = style.visible;
        float advance = 0, height = 0;
        TextEngine::DrawRun(g, engine, std::string(1, static_cast<char>(token.symbol)), size, pen,
                            &advance, &height, symbolStyle);
        Move(pen, std::min(advance, size), cosA, sinA);
        break;
      }
      case TextTokenKind::kRun: {
        const std::string run(token.text);
        if (tokens.size() == 1 && style.hasDirection) {
          result = DrawRotatedRun(g, engine, run, size, pen, style);
        } else {
          float advance = 0, height = 0;
          result = TextEngine::DrawRun(g, engine, run, size, pen, &advance, &height, style);
          Move(pen, advance, cosA, sinA);
        }
        break;
      }
    }
  }
  return result;
}

void CorrectTextSizes(GraphicsInterface& g, LONG sheetKey) {
  g.OpenSegmentByKey(sheetKey);
  g.BeginSegmentSearch(".../text*");
  // Paths of deeply nested blocks outgrow any small buffer, and opening a cut path would
  // create a stray segment: a path that fills the buffer is skipped.
  std::vector<char> name(kSearchPathSize);
  while (g.FindSegment(name.data(), name.size())) {
    if (std::strlen(name.data()) >= name.size() - 1) continue;
    g.OpenSegment(name.data());
    char font[kFontBufferSize] = {};
    g.ShowTextFont(font, sizeof font);
    // The size is the last option the graphics system shows; a face name may contain "size".
    const char* sizeText = nullptr;
    for (const char* p = std::strstr(font, "size="); p; p = std::strstr(p + 1, "size="))
      sizeText = p;
    float fontSize = 0;
    const char* sizeEnd = nullptr;
    if (sizeText) {
      const char* number = sizeText + 5;
      while (std::isspace(static_cast<unsigned char>(*number))) ++number;
      fontSize = base::ParseNumber<float>(number, &sizeEnd);
      if (sizeEnd == number) sizeText = nullptr;
    }
    if (sizeText) {
      float m[16] = {};
      g.ShowNetModellingMatrix(m);
      const double scale =
          std::sqrt(double{m[4]} * m[4] + double{m[5]} * m[5] + double{m[6]} * m[6]);
      double angle = std::atan2(m[1], m[0]);
      float path[3] = {0, 0, 0};
      if (g.ShowExistence("text path") != 0) g.ShowTextPath(&path[0], &path[1], &path[2]);
      angle += std::atan2(path[1], path[0]);
      g.SetTextPath(std::cos(angle), std::sin(angle), 0);
      std::string spec = "size=";
      base::AppendFixed(spec, scale * fontSize);
      spec += " oru";
      g.SetTextFont(spec.c_str());
    }
    g.CloseSegment();
  }
  g.EndSegmentSearch();
  g.CloseSegment();
}

}  // namespace scene
