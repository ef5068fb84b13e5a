// Text of a drawing as graphics-system text: one small style segment ("text--%d") per run,
// runs placed by measuring on the off-screen driver, symbol codes drawn in the symbol font.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/api/graphics.h"
#include "orvexqdw/model.h"

namespace scene {

class PrimitiveRenderer;

// What travels with a text through the style code.
struct TextStyle {
  bool hasColor = false;
  bool hasSize = false;
  bool hasDirection = false;
  bool gdiFont = false;         // set: the face is wrapped as a GDI vector font; clear: "stroked"
  bool baselineAnchor = false;  // set: a "v<" alignment becomes "."
  bool isText = false;          // two flags set for texts; nothing reads them
  bool isTextToo = false;
  bool underlined = false;
  std::uint32_t color = 0;  // 0x00BBGGRR
  float size = 0;           // text height, object-relative units
  float direction = 0;      // radians
  std::string fontName;
  bool visible = true;
  std::string alignment = "v<";
  float lineSpacing = 0;
  float width = 0;
};

// Token kinds of a text string.
enum class TextTokenKind { kRun, kLineFeed, kCarriageReturn, kUnderlineToggle, kSymbol };

struct TextToken {
  TextTokenKind kind;
  std::string_view text;     // the characters of the token in the source string
  unsigned char symbol = 0;  // kSymbol: the symbol font's character
};

// Cuts text into runs, "\n", "\r", "%%u"/"%%U" toggles and symbol codes.
std::vector<TextToken> TokenizeText(std::string_view text);

// The off-screen measuring driver and the style, measuring and run operations. The add-in
// object owns one; the driver segments exist only while a document is built.
class TextEngine {
 public:
  void SetUpDrivers(host_api::GraphicsInterface& g);
  void TearDownDrivers(host_api::GraphicsInterface& g);
  bool DriversSetUp() const { return driversSetUp_; }
  host_api::HKey ImageKey() const { return imageKey_; }

  // A new "text--%d" style segment below the open segment, left closed; gives its key.
  static host_api::HKey MakeTextStyle(host_api::GraphicsInterface& g, const TextStyle& style);
  // Extents of text in style on the measuring driver (half the advance and half the height);
  // engine (may be null) remembers the styles it measured while its drivers are set up.
  static void MeasureText(host_api::GraphicsInterface& g, TextEngine* engine, const char* text,
                          const TextStyle& style, double* width, double* height);
  // Measures and inserts one run at pen in its own style segment; gives that segment's key.
  static host_api::HKey DrawRun(host_api::GraphicsInterface& g, TextEngine* engine, const std::string& text,
                                float size, const float pen[3], float* advance, float* height,
                                const TextStyle& style);

 private:
  // The measuring style segments made during this set-up, by the attributes they were given:
  // a drawing's texts share a few styles, and a style segment measures any text alike.
  host_api::HKey KnownMeasuringStyle(host_api::GraphicsInterface& g, const std::string& key) const;
  void RememberMeasuringStyle(host_api::GraphicsInterface& g, std::string key, host_api::HKey style);

  bool driversSetUp_ = false;
  host_api::HKey imageKey_ = 0;
  host_api::GraphicsInterface* measuringGraphics_ = nullptr;
  std::unordered_map<std::string, host_api::HKey> measuringStyles_;
};

// Draws text at location (object units before the drawing scale) below the open segment.
// engine (may be null) measures the runs. Gives the key of the last run's style segment, 0
// when nothing was drawn.
host_api::HKey DrawTextString(host_api::GraphicsInterface& g, TextEngine* engine, std::string_view text,
                              const float location[3], TextStyle style, float drawingScale,
                              const float referenceOrigin[3]);

// A text item of the drawing read for drawing: its string in the system code page, its
// location (object units) and its style, all but the colour, which the renderer resolves.
struct TextItem {
  std::string text;
  float location[3] = {0, 0, 0};
  TextStyle style;
};
// False when the item's GetText fails (the item is skipped); the other getters keep their
// defaults when they fail.
bool ReadTextItem(IText* text, TextItem* out);

// Draws a text item of the drawing through the renderer's scale, origin and colour; gives
// the key of its last run's style segment (0 when nothing was drawn or GetText fails).
host_api::HKey DrawText(host_api::GraphicsInterface& g, PrimitiveRenderer& r, IText* text);

// Folds the modelling scale and rotation above every text style segment of a sheet into its
// font size and text path (the style segments draw with transforms off).
void CorrectTextSizes(host_api::GraphicsInterface& g, LONG sheetKey);

// Length of the symbol code at the start of the text (0 when none), and its character.
int LookUpSymbolCode(std::u16string_view textAtPosition, char16_t* outCharacter);

}  // namespace scene
