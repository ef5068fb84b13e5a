/*
 * Turns a list of font names into a face, which then supplies advances and contours character by
 * character. FontLibrary::Resolve takes the lock and tries the names in turn through ResolveOne,
 * which returns a cached face or builds a stroke, symbol or outline face. An outline face does its
 * fontconfig and cairo setup once, in its constructor, and fills its glyph cache on demand. Its
 * measures are divided by the height of "H", so text sizes mean capital height. The library owns
 * the faces, and pointers to them end with it.
 */
#include "host/fonts/fonts.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <unordered_map>

#include "base/thread_mode.h"
#include "base/utf8.h"
#include "hershey.h"

namespace qdw::host {
namespace {

std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, which a plain char above 127 may be,
  // hence the unsigned cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An outline face found through fontconfig and measured and outlined by cairo at a large
// size without hinting, so its metrics scale linearly.
class OutlineFace final : public Face {
 public:
  explicit OutlineFace(const std::string& request) {
    family_ = "sans-serif";
    // The request is a family name and nothing else: a name from a drawing may hold what the
    // pattern syntax reads as other properties ("XYZ:family=Other").
    if (FcPattern* pattern = FcPatternCreate()) {
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.c_str()));
      // Both substitutions have to run before FcFontMatch: they add the configured aliases and
      // fill in the properties the request leaves open.
      FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
      FcDefaultSubstitute(pattern);
      FcResult result;
      if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* family = nullptr;
        // The strings fontconfig returns belong to match, so they are copied before the pattern is
        // destroyed.
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
          family_ = reinterpret_cast<const char*>(family);
        FcChar8* path = nullptr;
        int index = 0;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
          file_.path = reinterpret_cast<const char*>(path);
          if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) file_.faceIndex = index;
        }
        FcPatternDestroy(match);
      }
      FcPatternDestroy(pattern);
    }
    // Drawn from the very file matched, so that its glyph indices are those of the file a
    // writer embeds.
    cairo_font_face_t* face = nullptr;
    if (!file_.path.empty()) {
      if (FcPattern* exact = FcPatternCreate()) {
        FcPatternAddString(exact, FC_FILE, reinterpret_cast<const FcChar8*>(file_.path.c_str()));
        FcPatternAddInteger(exact, FC_INDEX, file_.faceIndex);
        face = cairo_ft_font_face_create_for_pattern(exact);
        FcPatternDestroy(exact);
      }
    }
    // The toy face is chosen by family name and may come from another file. Clearing the path
    // makes File() return null, so no writer pairs these glyph indices with the wrong font.
    if (!face || cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
      if (face) cairo_font_face_destroy(face);
      file_.path.clear();
      face = cairo_toy_font_face_create(family_.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    }
    cairo_matrix_t matrix, identity;
    cairo_matrix_init_scale(&matrix, kEm, kEm);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    scaled_ = cairo_scaled_font_create(face, &matrix, &identity, options);
    cairo_font_options_destroy(options);
    // The scaled font keeps its own reference to the face, so this one can go.
    cairo_font_face_destroy(face);
    // Nothing is painted on this surface; it exists because cairo needs a context to build glyph
    // paths.
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cr_ = cairo_create(surface_);
    cairo_set_scaled_font(cr_, scaled_);
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(scaled_, "H", &extents);
    // A font without a usable "H" would give a height near zero and blow up every division below,
    // so 700 of the 1000 units stand in.
    capHeight_ = extents.height > 1 ? extents.height : 0.7 * kEm;
    cairo_font_extents_t fe;
    cairo_scaled_font_extents(scaled_, &fe);
    descent_ = fe.descent / capHeight_;
    // With a capital height of 700, an em is 1000 / 700, about 1.43 size units.
    file_.emSize = kEm / capHeight_;
  }
  ~OutlineFace() override {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
    cairo_scaled_font_destroy(scaled_);
  }
  bool Stroked() const override { return false; }
  double Descent() const override { return descent_; }
  std::string Describe() const override { return "fontconfig:" + family_; }
  const FontFile* File() const override { return file_.path.empty() ? nullptr : &file_; }

  const Glyph& GlyphFor(char32_t c) const override {
    base::LockUnlessSingleThreaded lock(mutex_);
    auto it = cache_.find(c);
    if (it != cache_.end()) return it->second;
    // Inserted before the conversion, so a character that fails is cached as an empty glyph with
    // advance 0 and not tried again. References into an unordered_map survive rehashing, so
    // callers may keep the result as long as the face lives.
    Glyph& glyph = cache_[c];
    std::string text;
    base::AppendUtf8(text, c);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(scaled_, 0, 0, text.c_str(), static_cast<int>(text.size()),
                                         &glyphs, &count, nullptr, nullptr, nullptr) !=
            CAIRO_STATUS_SUCCESS ||
        count < 1) {
      if (glyphs) cairo_glyph_free(glyphs);
      return glyph;
    }
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(scaled_, glyphs, 1, &extents);
    glyph.advance = extents.x_advance / capHeight_;
    glyph.index = static_cast<std::uint32_t>(glyphs[0].index);
    cairo_new_path(cr_);
    // Moves the glyph to the origin, so that its contours start from x = 0.
    glyphs[0].x = glyphs[0].y = 0;
    cairo_glyph_path(cr_, glyphs, 1);
    cairo_glyph_free(glyphs);
    cairo_path_t* path = cairo_copy_path_flat(cr_);
    std::vector<GlyphPoint> contour;
    // Each path element is a header followed by its points, and header.length counts both. The
    // path was copied flat, so it holds lines and no curves.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
      const cairo_path_data_t& d = path->data[i];
      if (d.header.type == CAIRO_PATH_MOVE_TO) {
        // Fewer than three points enclose no area. This also drops the lone move-to that cairo
        // adds after closing a contour.
        if (contour.size() > 2) glyph.contours.push_back(contour);
        contour.clear();
      }
      // Cairo's y grows downwards, so it is negated here. Close elements add no point, since the
      // fill closes contours itself.
      if (d.header.type == CAIRO_PATH_MOVE_TO || d.header.type == CAIRO_PATH_LINE_TO)
        contour.push_back({path->data[i + 1].point.x / capHeight_, -path->data[i + 1].point.y / capHeight_});
    }
    if (contour.size() > 2) glyph.contours.push_back(contour);
    cairo_path_destroy(path);
    cairo_new_path(cr_);
    return glyph;
  }

 private:
  static constexpr double kEm = 1000;
  std::string family_;
  FontFile file_;
  cairo_scaled_font_t* scaled_ = nullptr;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  double capHeight_ = 700;
  double descent_ = 0.3;
  mutable std::mutex mutex_;
  mutable std::unordered_map<char32_t, Glyph> cache_;
};

}  // namespace

double Face::Advance(std::u32string_view text) const {
  double advance = 0;
  for (char32_t c : text) advance += GlyphFor(c).advance;
  return advance;
}

std::u32string DecodeText(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    int extra = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : 0;
    if (b < 0x80) extra = 0;
    char32_t c = b;
    bool valid = b < 0x80 || extra > 0;
    if (extra > 0) {
      // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
      // following bytes. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
      c = b & (0x3F >> extra);
      for (int k = 1; valid && k <= extra; ++k) {
        if (i + k >= text.size()) {
          valid = false;
          break;
        }
        const auto n = static_cast<unsigned char>(text[i + k]);
        if ((n & 0xC0) != 0x80) valid = false;
        c = (c << 6) | (n & 0x3F);
      }
      // Rejects values written in more bytes than they need, surrogates and values past the
      // Unicode range.
      if (valid && ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
                    (c >= 0xD800 && c < 0xE000)))
        valid = false;
    }
    if (!valid) {
      // Consumes just this byte, so the following ones are decoded afresh. A lone 0xB1 becomes
      // U+00B1, the key 177 of the symbol font.
      out += static_cast<char32_t>(b);  // Latin-1
      ++i;
    } else {
      out += c;
      i += extra + 1;
    }
  }
  return out;
}

namespace {
std::atomic<int> liveLibraries{0};

// cairo and fontconfig keep process-wide caches; drop them at exit when no library is left
// using them, so leak checkers see a clean process.
void ReleaseFontCaches() {
  if (liveLibraries.load() != 0) return;
  cairo_debug_reset_static_data();
  FcFini();
}
}  // namespace

FontLibrary::FontLibrary() {
  static std::once_flag registered;
  // Registered from inside the constructor, so a static FontLibrary finishes construction later
  // and is therefore destroyed before the handler runs.
  std::call_once(registered, [] { std::atexit(ReleaseFontCaches); });
  ++liveLibraries;
}

FontLibrary::~FontLibrary() {
  // The faces hold cairo objects, so they go before the count drops and the caches may be
  // released.
  faces_.clear();
  --liveLibraries;
}

// Expects mutex_ to be held by the caller. It calls itself for the symbol font, so taking the lock
// here would deadlock.
const Face* FontLibrary::ResolveOne(const std::string& requested) {
  std::string name = requested;
  const std::string lower = Lower(name);
  // "Face-gdi-vector" names the vector rendering of Face; the face is the same.
  static const std::string kGdi = "-gdi-vector";
  std::string key = lower;
  // "Arial-gdi-vector" becomes key "arial" and name "Arial". The strict comparison leaves a name
  // that is nothing but the suffix untouched.
  if (key.size() > kGdi.size() && key.compare(key.size() - kGdi.size(), kGdi.size(), kGdi) == 0) {
    key.erase(key.size() - kGdi.size());
    name.erase(name.size() - kGdi.size());
  }
  if (key.empty()) return nullptr;
  auto it = faces_.find(key);
  if (it != faces_.end()) return it->second.get();

  static const std::map<std::string, std::string> kStroke = {
      {"romans", "rowmans"}, {"romand", "rowmand"}, {"romanc", "timesr"},
      {"romant", "rowmant"}, {"simplex", "futural"}, {"stroked", "futural"},
  };
  std::unique_ptr<Face> face;
  if (auto s = kStroke.find(key); s != kStroke.end()) {
    face = LoadHersheyFace(HersheyDirectory() + "/" + s->second + ".jhf", s->second);
  } else if (key == "tcgdt") {
    // The letters come from another cached face of this library. If the simplex file cannot be
    // read this passes null, which the symbol face accepts.
    face = MakeSymbolFace(ResolveOne("simplex"));
  } else {
    static const std::map<std::string, std::string> kGeneric = {
        {"sans serif", "sans-serif"}, {"roman", "serif"}, {"typewriter", "monospace"},
        {"system default", "sans-serif"}};
    auto g = kGeneric.find(key);
    face = std::make_unique<OutlineFace>(g != kGeneric.end() ? g->second : name);
  }
  // A stroke font that fails to load is not cached: Resolve moves on to the next name, and a later
  // request reads the file again.
  if (!face) return nullptr;
  return faces_.emplace(key, std::move(face)).first->second.get();
}

const Face* FontLibrary::Resolve(const std::vector<std::string>& names) {
  base::LockUnlessSingleThreaded lock(mutex_);
  for (const auto& name : names)
    if (const Face* face = ResolveOne(name)) return face;
  return ResolveOne("sans serif");
}

}  // namespace qdw::host
