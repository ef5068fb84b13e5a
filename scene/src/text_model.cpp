// Reading a text item of the drawing into a TextItem.
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/system.h"
#include "scene/text.h"

namespace scene {
namespace {

// A string from an [out] parameter in the system code page; frees the parameter.
std::string TakeNarrow(LPWSTR wide) {
  // A null parameter gives an empty string, and there is nothing to free.
  if (!wide) return {};
  // The view only borrows the buffer, so the conversion has to be finished before the memory is
  // freed; freeing first would leave it reading released memory.
  std::string narrow = platform::Narrow(std::u16string_view(wide, platform::WideLength(wide)));
  platform::CoTaskMemFree(wide);
  return narrow;
}

// The default branch takes left justification and any value the enumeration does not list here.
const char* AlignmentOf(ETextJustification justification) {
  switch (justification) {
    case eCenterJustified:
      return "v*";
    case eRightJustified:
      return "v>";
    default:
      return "v<";
  }
}

}  // namespace

// Only a failed GetText gives false, and then out is untouched.
bool ReadTextItem(IText* text, TextItem* out) {
  LPWSTR wideText = nullptr;
  if (FAILED(text->GetText(&wideText))) return false;
  out->text = TakeNarrow(wideText);

  // These start values stand for any property whose getter writes nothing.
  ETextJustification justification = eLeftJustified;
  double direction = 0, height = 1, width = 1, lineSpacing = 0;
  text->GetDirection(&direction);
  text->GetHeight(&height);
  text->GetWidth(&width);
  text->GetLineSpacing(&lineSpacing);
  text->GetTextJustification(&justification);

  // Stays empty when the item has no ITextAttributes or its font name cannot be read.
  std::string fontName;
  LONG underlined = 0;
  ComPtr<IAttributes> attributes;
  text->GetAttributes(attributes.Put());
  if (ComPtr<ITextAttributes> textAttributes = attributes.As<ITextAttributes>()) {
    LPWSTR wideFont = nullptr;
    if (SUCCEEDED(textAttributes->GetFontName(&wideFont))) fontName = TakeNarrow(wideFont);
    textAttributes->GetFontIsUnderlined(&underlined);
  }

  Vector2D location{};
  text->GetLocation(&location);
  out->location[0] = static_cast<float>(location.x);
  out->location[1] = static_cast<float>(location.y);
  out->location[2] = 0;

  TextStyle& style = out->style;
  // Wipes whatever an earlier use of out left behind. DrawText sets the colour fields after this
  // call for that reason; set before, they would be lost here.
  style = TextStyle{};
  style.hasSize = true;
  style.size = static_cast<float>(height);
  style.hasDirection = direction != 0;
  style.direction = static_cast<float>(direction);
  style.fontName = std::move(fontName);
  style.gdiFont = true;
  style.isText = true;
  style.isTextToo = true;
  style.underlined = underlined != 0;
  style.alignment = AlignmentOf(justification);
  style.lineSpacing = static_cast<float>(lineSpacing);
  style.width = static_cast<float>(width);
  return true;
}

}  // namespace scene
