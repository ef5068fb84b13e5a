// A text item of the drawing turned into a TextStyle and drawn through the renderer.
#include <cmath>

#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/system.h"
#include "scene/primitive_renderer.h"
#include "scene/scene_builder.h"
#include "scene/text.h"

namespace scene {
namespace {

// A string from an [out] parameter, freed after conversion to the system code page.
std::string TakeNarrow(LPWSTR wide) {
  // A getter that gives no string counts as one that gives an empty string.
  if (!wide) return {};
  std::string narrow = platform::Narrow(std::u16string_view(wide, platform::WideLength(wide)));
  // The caller owns a string returned through a COM out parameter. It can go only now, since the
  // view passed to Narrow points into it.
  CoTaskMemFree(wide);
  return narrow;
}

const char* AlignmentOf(ETextJustification justification) {
  switch (justification) {
    case eCenterJustified: return "v*";
    case eRightJustified: return "v>";
    // Left is also the answer for any value not listed above.
    default: return "v<";
  }
}

}  // namespace

// A null item is an error and throws, while an item whose text cannot be read is skipped with key
// 0. The other getters' results are not checked, so the values set beforehand stand wherever a
// getter writes nothing.
host_api::HKey DrawText(host_api::GraphicsInterface& g, PrimitiveRenderer& r, IText* text) {
  if (!text) throw BuildError{E_POINTER};
  LPWSTR wideText = nullptr;
  if (FAILED(text->GetText(&wideText))) return 0;
  const std::string narrowText = TakeNarrow(wideText);

  ETextJustification justification = eLeftJustified;
  double direction = 0, height = 1, width = 1, lineSpacing = 0;
  text->GetDirection(&direction);
  text->GetHeight(&height);
  text->GetWidth(&width);
  text->GetLineSpacing(&lineSpacing);
  text->GetTextJustification(&justification);

  std::string fontName;
  LONG underlined = 0;
  ComPtr<IAttributes> attributes;
  text->GetAttributes(attributes.Put());
  // Attributes without the text interface leave the font name empty and the text not underlined.
  if (ComPtr<ITextAttributes> textAttributes = attributes.As<ITextAttributes>()) {
    LPWSTR wideFont = nullptr;
    textAttributes->GetFontName(&wideFont);
    fontName = TakeNarrow(wideFont);
    textAttributes->GetFontIsUnderlined(&underlined);
  }

  Vector2D location{};
  text->GetLocation(&location);
  const float point[3] = {static_cast<float>(location.x), static_cast<float>(location.y), 0};

  TextStyle style;
  const DrawAttributes resolved = r.ResolveAttributes(text);
  style.hasColor = resolved.hasColor;
  style.color = resolved.color;
  style.hasSize = true;
  style.size = static_cast<float>(height);
  // An angle of exactly 0 counts as having no direction.
  style.hasDirection = direction != 0;
  style.direction = static_cast<float>(direction);
  style.fontName = fontName;
  style.gdiFont = true;
  style.isText = true;
  style.isTextToo = true;
  style.underlined = underlined != 0;
  style.alignment = AlignmentOf(justification);
  style.lineSpacing = static_cast<float>(lineSpacing);
  style.width = static_cast<float>(width);

  float origin[3] = {0, 0, 0};
  r.ReferenceOrigin(origin);
  // Position and size are passed in drawing units. DrawTextString applies the scale and then
  // subtracts the origin, so neither may be applied here as well.
  return DrawTextString(g, narrowText, point, std::move(style), r.DrawingScale(), origin);
}

}  // namespace scene
