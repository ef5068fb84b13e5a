// A text item of the drawing drawn through the renderer's colour, scale and origin.
#include "primitive_renderer.h"
#include "scene/scene_builder.h"
#include "scene/text.h"

namespace scene {

host_api::HKey DrawText(host_api::GraphicsInterface& g, PrimitiveRenderer& r, IText* text) {
  if (!text) throw BuildError{E_POINTER};
  TextItem item;
  if (!ReadTextItem(text, &item)) return 0;
  const DrawAttributes attributes = r.ResolveAttributes(text);
  item.style.hasColor = attributes.hasColor;
  item.style.color = attributes.color;
  float origin[3] = {0, 0, 0};
  r.ReferenceOrigin(origin);
  return DrawTextString(g, r.Text(), item.text, item.location, std::move(item.style), r.DrawingScale(),
                        origin);
}

}  // namespace scene
