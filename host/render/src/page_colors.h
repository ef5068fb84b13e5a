// The page's colour, and the swap that keeps a drawing's linework visible on a page of another
// background than its own: drawings made on a dark screen hold white lines and texts, which a
// white page would hide (and dark-screen black ones the other way round).
#pragma once

#include <cmath>
#include <optional>

#include "host/graphics/attributes.h"

namespace qdw::host {

class PageColors {
 public:
  // page: the page's colour when chosen; document: the drawing's own background. The page
  // takes the document's background when not chosen, and white when neither is known.
  PageColors(std::optional<Rgb> page, std::optional<Rgb> document)
      : page_(page.value_or(document.value_or(Rgb{1, 1, 1}))) {
    const Rgb own = document.value_or(Rgb{1, 1, 1});
    contrast_ = Light(own) ? 0.0f : 1.0f;
    swap_ = Light(page_) != Light(own);
  }

  Rgb Page() const { return page_; }
  // A colour as drawn on the page: where the page's contrast colour (black on a light page,
  // white on a dark one) differs from the document background's, colours at or very near the
  // document's contrast colour take the page's (white to black, near-white to near-black and
  // back); every other colour is kept.
  Rgb operator()(Rgb color) const {
    if (!swap_ || !NearContrast(color)) return color;
    return {1 - color.r, 1 - color.g, 1 - color.b};
  }

 private:
  // Very near: every channel within a tenth of the full range of the contrast colour. Such a
  // colour shows too faintly on the other page to read, while tints an author chose (a light
  // grey of 0.8, a pale yellow) stay as they are.
  static constexpr float kNear = 0.1f;
  // Light colours take black as their contrast, dark ones white (by their luma).
  static bool Light(Rgb c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b >= 0.5f; }
  bool NearContrast(Rgb c) const {
    const float target = contrast_;
    return std::abs(c.r - target) <= kNear && std::abs(c.g - target) <= kNear && std::abs(c.b - target) <= kNear;
  }

  Rgb page_;
  bool swap_ = false;
  float contrast_ = 0;  // the document's contrast colour: 0 black, 1 white
};

}  // namespace qdw::host
