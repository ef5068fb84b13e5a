// The graphics interface: attributes set on the open segment, each change to a shared set
// remembered.
#include "host/graphics/graphics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/thread_mode.h"
#include "host/graphics/matrix.h"
#include "host/graphics/options.h"

namespace qdw::host {
namespace {
// Rejects NaN as well as both infinities. The pointer must be valid for count floats, so callers
// test for null first.
bool AllFinite(const float* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

bool Finite(double a, double b, double c) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

}  // namespace

// The length goes in front of the text, so "ab" then "c" gives different bytes from "a" then "bc".
// Null is stored as a length with all bits set and no text, which keeps it apart from the empty
// string.
Graphics::ChangeKey& Graphics::ChangeKey::Add(const char* text) {
  const std::size_t length = text ? std::strlen(text) : ~std::size_t{0};
  Append(&length, sizeof length);
  if (text) Append(text, length);
  return *this;
}

Graphics::ChangeKey& Graphics::ChangeKey::Add(double value) {
  // The raw bytes are stored, so values count as the same change only when their bits match.
  Append(&value, sizeof value);
  return *this;
}

void Graphics::ChangeKey::Append(const void* data, std::size_t size) {
  // size_ never exceeds the buffer, so the subtraction can't wrap. Once a part doesn't fit, ok_
  // stays false and later, shorter parts are refused too, so no key is built with a part missing
  // in the middle.
  if (!ok_ || size > sizeof bytes_ - size_) {
    ok_ = false;
    return;
  }
  std::memcpy(bytes_ + size_, data, size);
  size_ += size;
}

// Edits the attributes that segments can share, without touching other users of the same set: fn
// changes a copy, and the segment is then pointed at an entry holding the result. With a non-empty
// change text the step from one entry to the next is remembered, so repeating it needs no parsing.
// The operation name is part of what is matched, since the same text means different things to
// different setters.
template <class Fn>
void Graphics::SetAttribute(const char* operation, std::string_view change, Fn&& fn) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Open(operation);
  if (!segment) return;
  SharedAttributes* from = segment->attributes.Entry();
  AttributeChangeMemo::Slot* slot = nullptr;
  if (!change.empty()) {
    slot = &changes_.For(operation, from, change);
    // On a hit fn doesn't run at all. The change text must therefore contain every argument that
    // fn uses.
    if (slot->Holds(operation, from, change)) {
      segment->attributes.SetEntry(slot->To());
      return;
    }
  }
  std::string error;
  // Because fn works on a copy, a failure partway through leaves the segment as it was.
  Attributes changed = segment->attributes.Shared();
  if (!fn(changed, &error)) {
    Error(operation, error);
    return;
  }
  AttributePool::Retain(from);  // kept alive for the memo, past its replacement below
  // A change that makes no difference keeps the current entry, and the memo then leads from that
  // entry back to itself.
  if (!(changed == segment->attributes.Shared()))
    segment->attributes.SetShared(tree_.pool_, std::move(changed));
  // With a slot, the reference taken above stays behind for the memo; without one it is given back
  // here. Dropping either branch would upset the count.
  if (slot) slot->Remember(operation, from, change, segment->attributes.Entry());
  else AttributePool::Release(from);
}

// Multiplies a matrix onto the open segment's own one. It takes no lock, so the public callers do.
// The new matrix goes on the right, the side where the inherited matrix stands when a net matrix
// is formed.
void Graphics::AppendMatrix(const char* operation, const double m[16]) {
  Segment* segment = Open(operation);
  if (!segment) return;
  // All entries are checked before anything is stored, so a bad matrix leaves the segment's own
  // one intact.
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(m[i])) {
      Error(operation, "matrix entries must be finite");
      return;
    }
  Mat4 add;
  std::copy(m, m + 16, add.begin());
  auto& local = segment->attributes.modelling;
  // The product is computed in double and rounded to float only for storage. Since each call
  // starts from the stored floats, a long run of small steps does collect rounding error.
  const Mat4 current = local ? FromFloats(local->data()) : kIdentity;
  const Mat4 product = Multiply(current, add);
  std::array<float, 16> stored;
  for (int i = 0; i < 16; ++i) stored[i] = static_cast<float>(product[i]);
  // A null pointer means the segment has no matrix of its own, so the array is allocated only once
  // there is a valid one to store.
  if (!local) local = std::make_unique<std::array<float, 16>>();
  *local = stored;
}

void Graphics::AppendModellingMatrix(const float matrix[16]) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  // Tested here because the entries are read just below, before AppendMatrix can check anything.
  if (!matrix) {
    Error("AppendModellingMatrix", "no matrix");
    return;
  }
  double m[16];
  for (int i = 0; i < 16; ++i) m[i] = matrix[i];
  AppendMatrix("AppendModellingMatrix", m);
}

void Graphics::ScaleObject(double x, double y, double z) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  const double m[16] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
  AppendMatrix("ScaleObject", m);
}

void Graphics::TranslateObject(double x, double y, double z) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  // The offsets sit in the last row, elements 12 to 14.
  const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
  AppendMatrix("TranslateObject", m);
}

void Graphics::SetModellingMatrix(const float matrix[16]) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Open("SetModellingMatrix");
  if (!segment) return;
  // The null test must come first, as AllFinite reads all 16 entries. Both cases give the same
  // message.
  if (!matrix || !AllFinite(matrix, 16)) {
    Error("SetModellingMatrix", "matrix entries must be finite");
    return;
  }
  std::array<float, 16> stored;
  std::copy(matrix, matrix + 16, stored.begin());
  // Replaces the segment's matrix outright, where the append calls build on it.
  segment->attributes.modelling = std::make_unique<std::array<float, 16>>(stored);
}

void Graphics::SetCallback(const char* spec) {
  // The tree is asked whether a callback name is defined while the spec is applied, so the answer
  // reflects the names defined at that moment.
  SetAttribute("SetCallback", ChangeKey().Add(spec).View(), [&](Attributes& a, std::string* error) {
    return ApplyCallbackSpec(
        spec ? spec : "", [this](std::string_view n) { return tree_.CallbackDefined(n); },
        &a.callbacks, error);
  });
}

void Graphics::SetColor(const char* spec) {
  SetAttribute("SetColor", ChangeKey().Add(spec).View(), [&](Attributes& a, std::string* error) {
    return ApplyColorSpec(spec ? spec : "", &a.color, error);
  });
}

void Graphics::SetColorByValue(const char* which, const char* colorSpace, double r, double g,
                               double b) {
  // All five arguments go into the key in a fixed order. Leaving one out would make two different
  // colors look like the same change.
  SetAttribute("SetColorByValue", ChangeKey().Add(which).Add(colorSpace).Add(r).Add(g).Add(b).View(), [&](Attributes& a, std::string* error) {
    return ApplyColorByValue(which ? which : "", colorSpace ? colorSpace : "", r, g, b, &a.color,
                             error);
  });
}

void Graphics::SetDriverOptions(const char* spec) {
  SetAttribute("SetDriverOptions", [&](Attributes& a, std::string* error) {
    return ApplyDriverSpec(spec ? spec : "", &a.driverOptions, error);
  });
}

void Graphics::SetHandedness(const char* spec) {
  SetAttribute("SetHandedness", [&](Attributes& a, std::string* error) {
    std::string value;
    if (!ParseHandedness(spec ? spec : "", &value, error)) return false;
    a.handedness = value;
    return true;
  });
}

void Graphics::SetHeuristics(const char* spec) {
  SetAttribute("SetHeuristics", ChangeKey().Add(spec).View(), [&](Attributes& a, std::string* error) {
    return ApplyHeuristicsSpec(spec ? spec : "", &a.heuristics, error);
  });
}

void Graphics::SetLinePattern(const char* spec) {
  SetAttribute("SetLinePattern", ChangeKey().Add(spec).View(), [&](Attributes& a, std::string* error) {
    std::string value;
    if (!ParseLinePattern(spec ? spec : "", &value, error)) return false;
    a.linePattern = value;
    return true;
  });
}

void Graphics::SetLineWeight(double weight) {
  SetAttribute("SetLineWeight", ChangeKey().Add(weight).View(), [&](Attributes& a, std::string* error) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // Both 0 and 10000 are accepted.
    if (!(weight >= 0 && weight <= 1e4)) {
      *error = "line weight out of range";
      return false;
    }
    a.lineWeight = weight;
    return true;
  });
}

void Graphics::SetMarkerSymbol(const char* spec) {
  SetAttribute("SetMarkerSymbol", ChangeKey().Add(spec).View(), [&](Attributes& a, std::string* error) {
    std::string value;
    if (!ParseMarkerSymbol(spec ? spec : "", &value, error)) return false;
    a.markerSymbol = value;
    return true;
  });
}

void Graphics::SetRenderingOptions(const char* spec) {
  SetAttribute("SetRenderingOptions", [&](Attributes& a, std::string* error) {
    return ApplyRenderingSpec(spec ? spec : "", &a.rendering, error);
  });
}

void Graphics::SetTextAlignment(const char* spec) {
  SetAttribute("SetTextAlignment", ChangeKey().Add(spec).View(), [&](Attributes& a, std::string* error) {
    std::string value;
    if (!ParseTextAlignment(spec ? spec : "", &value, error)) return false;
    a.textAlignment = value;
    return true;
  });
}

void Graphics::SetTextFont(const char* spec) {
  SetAttribute("SetTextFont", ChangeKey().Add(spec).View(), [&](Attributes& a, std::string* error) {
    // A font string sets the same parts of a font wherever it is applied: what it sets is
    // parsed once and laid over the segment's font, as applying the string itself would.
    const TextFontAttr* known = fontSpecs_.Parts(spec ? spec : "", error);
    if (!known) return false;
    const TextFontAttr& parts = *known;
    // Starts from the segment's own font, or an empty one, so parts the string doesn't mention
    // survive: a string that sets only names leaves an earlier size and rotation in place.
    TextFontAttr font = a.textFont.value_or(TextFontAttr{});
    if (parts.names) font.names = parts.names;
    if (parts.size) font.size = parts.size, font.unit = parts.unit;
    if (parts.transforms) font.transforms = parts.transforms;
    if (parts.rotation) font.rotation = parts.rotation;
    a.textFont = std::move(font);
    return true;
  });
}

// The path belongs to the segment itself and not to the shared set, so it is written directly,
// without SetAttribute and its memo.
void Graphics::SetTextPath(double x, double y, double z) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Open("SetTextPath");
  if (!segment) return;
  // Checked before the array is allocated, so a refused direction neither creates a path nor
  // alters an existing one.
  if (!Finite(x, y, z) || (x == 0 && y == 0 && z == 0)) {
    Error("SetTextPath", "a text path needs a finite, non-zero direction");
    return;
  }
  auto& path = segment->attributes.textPath;
  if (!path) path = std::make_unique<std::array<double, 3>>();
  *path = {x, y, z};
}

void Graphics::SetUserOptions(const char* spec) {
  SetAttribute("SetUserOptions", [&](Attributes& a, std::string* error) {
    return ApplyNamedValues(spec ? spec : "", &a.userOptions, error);
  });
}

void Graphics::SetUserValue(std::intptr_t value) {
  SetAttribute("SetUserValue", [&](Attributes& a, std::string*) {
    a.userValue = value;
    return true;
  });
}

void Graphics::SetVisibility(const char* spec) {
  base::LockUnlessSingleThreaded lock(tree_.Mutex());
  Segment* segment = Open("SetVisibility");
  if (!segment) return;
  std::string error;
  // Visibility is also the segment's own and is edited in place, not on a copy as in SetAttribute.
  if (!ApplyVisibilitySpec(spec ? spec : "", &segment->attributes.visibility, &error))
    Error("SetVisibility", error);
}

void Graphics::UnSetOneRenderingOption(const char* name) {
  SetAttribute("UnSetOneRenderingOption", [&](Attributes& a, std::string* error) {
    const std::string n = ToLower(TrimSpaces(name ? name : ""));
    // Resetting removes the segment's setting altogether, which is not the same as storing a
    // default. Once the lock is gone, Apply adds nothing from this segment, though locks from its
    // owners still hold.
    if (n == "attribute lock") a.rendering.lock.reset();
    else if (n == "hsra" || n == "hidden surface removal algorithm") a.rendering.hsra.reset();
    else {
      *error = "unknown rendering option \"" + n + "\"";
      return false;
    }
    return true;
  });
}

void Graphics::SetPolygonalClipRegion(int count, const float* points, const char* spec) {
  SetAttribute("SetPolygonalClipRegion", [&](Attributes& a, std::string* error) {
    // The count is checked before it is used to read or copy points; a negative one fails the
    // first test.
    if (count < 3 || count > kMaxPointCount || !points) {
      *error = "a clip region needs 3 or more points";
      return false;
    }
    // Three floats per point, so a count of 4 reads 12 values. The count is widened before the
    // multiplication.
    if (!AllFinite(points, 3 * static_cast<std::size_t>(count))) {
      *error = "clip points must be finite";
      return false;
    }
    // Case and outer spaces don't matter, so " World " is accepted. A null spec becomes empty and
    // is refused, as there is no default space.
    const std::string space = ToLower(TrimSpaces(spec ? spec : ""));
    if (space != "world" && space != "object") {
      *error = "unknown clip space \"" + space + "\"";
      return false;
    }
    // The points are copied, so the caller may free its array afterwards. An earlier clip region
    // of this segment is replaced, not extended.
    a.clip = ClipRegion{std::vector<float>(points, points + 3 * count), space};
    return true;
  });
}

}  // namespace qdw::host
