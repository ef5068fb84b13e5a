/*
 * Turns option text into attribute records and writes records back as option text, with equality
 * for fonts and a hash for whole attribute sets at the end. The Apply functions parse a spec into
 * options, edit a copy of the caller's record and store the copy once the last option has passed,
 * so a bad spec changes nothing and leaves a message in *error. The Format functions print what is
 * set, in the vocabulary the parsers read. Geometry kinds travel as bit masks in which bit i
 * belongs to entry i of the kind names and of the per-kind values.
 */
#include "host/graphics/attributes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

#include "base/number_text.h"
#include "host/graphics/options.h"

namespace qdw::host {
namespace {

// A colour name with its channels in 0..1; names are lower case because the lookup lowers the
// requested text before comparing.
struct NamedColor {
  const char* name;
  Rgb rgb;
};
// Order matters when printing: FormatRgb takes the first entry with equal channels, so 0.5, 0.5,
// 0.5 comes out as "grey", while "gray" is still accepted as input.
constexpr NamedColor kColors[] = {
    {"black", {0, 0, 0}},       {"white", {1, 1, 1}},         {"red", {1, 0, 0}},
    {"green", {0, 1, 0}},       {"blue", {0, 0, 1}},          {"yellow", {1, 1, 0}},
    {"cyan", {0, 1, 1}},        {"magenta", {1, 0, 1}},       {"grey", {0.5f, 0.5f, 0.5f}},
    {"gray", {0.5f, 0.5f, 0.5f}}, {"dark grey", {0.25f, 0.25f, 0.25f}},
    {"light grey", {0.75f, 0.75f, 0.75f}}, {"orange", {1, 0.5f, 0}},
};

// Indexed by bit position in a kind mask. KindsFromName must accept each of these words, or
// printed colours and visibilities could not be read back.
constexpr const char* kKindNames[kKindCount] = {"faces",  "edges",   "lines",   "markers",
                                                "text",   "images",  "windows", "lights"};

// Returns false so that a caller can store the message and leave in one statement; error must not
// be null.
bool Fail(std::string* error, std::string what) {
  *error = std::move(what);
  return false;
}

// Splits spec into options; *out is replaced only when the whole text parses.
bool Parse(std::string_view spec, std::vector<Option>* out, std::string* error) {
  ParseResult parsed = ParseOptions(spec);
  if (!parsed.ok) return Fail(error, parsed.error);
  *out = std::move(parsed.options);
  return true;
}

// Written as a negated range test so that NaN, for which both comparisons are false, is rejected
// too. Both ends of 0..1 are allowed, and *out is untouched on failure.
bool ParseUnit(double v, float* out) {
  if (!(v >= 0 && v <= 1)) return false;
  *out = static_cast<float>(v);
  return true;
}

// A colour value: a name, "(r=.. g=.. b=..)", "(name)" or "(diffuse = colour)".
bool ParseColorValue(const OptionValue& value, Rgb* out, std::string* error, int depth = 0) {
  // Recursion handles the nested forms: a name inside a list is wrapped as a plain value and
  // looked up, and "diffuse" descends with depth + 1.
  if (!value.present) return Fail(error, "missing colour");
  if (!value.isList) {
    const std::string lower = ToLower(value.text);
    for (const auto& c : kColors)
      if (lower == c.name) {
        *out = c.rgb;
        return true;
      }
    return Fail(error, "unknown colour \"" + value.text + "\"");
  }
  // Bounds the recursion on nested "diffuse" lists: the outermost list has depth 0, so three
  // levels of lists pass and a fourth is refused.
  if (depth > 2) return Fail(error, "colour nested too deeply");
  Rgb rgb;
  // One bit per channel seen: r is 1, g is 2, b is 4. "(r=1 g=0)" ends at 3 and is refused below,
  // while a full triple gives 7. Naming a channel twice is allowed and the later value wins.
  int channels = 0;
  bool sawDiffuse = false;
  for (const Option& item : value.items) {
    if (!item.value.present) {  // "(red)"
      OptionValue named;
      named.present = true;
      named.text = item.rawName;
      if (value.items.size() != 1 || !ParseColorValue(named, &rgb, error)) return false;
      *out = rgb;
      return true;
    }
    // A diffuse entry has to be alone in its list, so it cannot be mixed with channels; the flag
    // then lets it pass the channel count after the loop.
    if (item.name == "diffuse" || item.name == "diffuse color" || item.name == "diffuse colour") {
      if (value.items.size() != 1 || !ParseColorValue(item.value, &rgb, error, depth + 1))
        return false;
      sawDiffuse = true;
      continue;
    }
    double v;
    if (item.value.isList || !ParseNumber(item.value.text, &v))
      return Fail(error, "bad colour component \"" + item.rawName + "\"");
    float* slot = nullptr;
    int bit = 0;
    if (item.name == "r" || item.name == "red") slot = &rgb.r, bit = 1;
    else if (item.name == "g" || item.name == "green") slot = &rgb.g, bit = 2;
    else if (item.name == "b" || item.name == "blue") slot = &rgb.b, bit = 4;
    else return Fail(error, "unsupported colour channel \"" + item.rawName + "\"");
    if (!ParseUnit(v, slot)) return Fail(error, "colour component out of 0..1");
    channels |= bit;
  }
  if (!sawDiffuse && channels != 7) return Fail(error, "colour needs r, g and b");
  *out = rgb;
  return true;
}

// Stores rgb for the kinds in the mask and marks them as set; other kinds keep both their value
// and their set bit, which is what lets successive options build on each other.
void SetKinds(ColorAttr* color, std::uint16_t kinds, Rgb rgb) {
  for (int i = 0; i < kKindCount; ++i)
    if (kinds & (1u << i)) {
      color->set |= static_cast<std::uint16_t>(1u << i);
      color->value[i] = rgb;
    }
}

// A missing value counts as on, so a bare "faces" in a visibility spec means "faces=on". Lists and
// other words fail without writing *on.
bool ParseOnOff(const OptionValue& value, bool* on) {
  if (!value.present) {
    *on = true;
    return true;
  }
  if (value.isList) return false;
  const std::string v = ToLower(value.text);
  if (v == "on") *on = true;
  else if (v == "off") *on = false;
  else return false;
  return true;
}

// Adds to *kinds rather than replacing it, so repeated entries accumulate. Without a value the
// whole mask is meant. An unknown name can leave earlier bits behind, so the caller must pass a
// scratch record, as ParseLock does.
bool ParseLockKinds(const Option& item, std::uint16_t* kinds, std::string* error) {
  if (!item.value.present) {
    *kinds = kAllKinds;
    return true;
  }
  std::vector<std::string> names;
  if (item.value.isList) {
    for (const Option& k : item.value.items) {
      if (k.value.present) return Fail(error, "bad lock entry \"" + k.rawName + "\"");
      names.push_back(k.name);
    }
  } else {
    names.push_back(ToLower(item.value.text));
  }
  for (const auto& n : names) {
    const std::uint16_t k = KindsFromName(n);
    if (!k) return Fail(error, "unknown geometry kind \"" + n + "\"");
    *kinds |= k;
  }
  return true;
}

// Builds a lock from scratch, without regard to one set earlier. The value may be absent (lock
// everything), "off" or negated (a default lock), a single word, or a list.
bool ParseLock(const Option& option, AttributeLock* lock, std::string* error) {
  AttributeLock result;
  if (option.negated) {
    *lock = result;
    return true;
  }
  if (!option.value.present) {
    // Sets every category bit, including ones no name in the table below stands for.
    result.categories = 0xFFFFFFFFu;
    result.colorKinds = result.visibilityKinds = kAllKinds;
    *lock = result;
    return true;
  }
  std::vector<Option> items;
  if (option.value.isList) {
    items = option.value.items;
  } else {
    const std::string v = ToLower(option.value.text);
    if (v == "off") {
      *lock = result;
      return true;
    }
    // A single word is treated as a list of one, so "attribute lock=color" and "attribute
    // lock=(color)" take the same path.
    Option single;
    single.name = v;
    single.rawName = option.value.text;
    items.push_back(single);
  }
  for (const Option& item : items) {
    const std::string& n = item.name;
    if (n == "color" || n == "colour") {
      if (!ParseLockKinds(item, &result.colorKinds, error)) return false;
      // The category bit records that the attribute was locked as a whole. "color" sets it along
      // with all kind bits, whereas "color=(faces)" sets just the kind bits; FormatRendering
      // prints from this difference.
      if (!item.value.present) result.categories |= kLockColor;
    } else if (n == "visibility") {
      if (!ParseLockKinds(item, &result.visibilityKinds, error)) return false;
      if (!item.value.present) result.categories |= kLockVisibility;
    } else {
      // FormatRendering holds the same name and bit pairs; a category added here must be added
      // there too, or it would be lost when printed.
      static constexpr std::pair<const char*, LockCategory> kNames[] = {
          {"line weight", kLockLineWeight},       {"line pattern", kLockLinePattern},
          {"marker symbol", kLockMarkerSymbol},   {"text font", kLockTextFont},
          {"text alignment", kLockTextAlignment}, {"text path", kLockTextPath},
          {"heuristics", kLockHeuristics},        {"handedness", kLockHandedness},
          {"callback", kLockCallback},
      };
      bool known = false;
      for (const auto& [name, bit] : kNames)
        if (n == name) known = true, result.categories |= bit;
      if (!known || item.value.present)
        return Fail(error, "unknown attribute lock \"" + item.rawName + "\"");
    }
  }
  *lock = result;
  return true;
}

// Prefers a name when the channels match a table entry exactly; otherwise writes the three
// channels in the list form that ParseColorValue reads.
std::string FormatRgb(const Rgb& rgb) {
  for (const auto& c : kColors)
    if (c.rgb == rgb) return c.name;
  return "(r=" + FormatNumber(rgb.r) + " g=" + FormatNumber(rgb.g) + " b=" + FormatNumber(rgb.b) +
         ")";
}

// Yields the suffix after "color" or "visibility" in a lock. The full mask gives an empty suffix,
// since the bare word already means all kinds; a mask of 5, bits 0 and 2, gives "=(faces,lines)".
std::string FormatKinds(std::uint16_t kinds) {
  if (kinds == kAllKinds) return "";
  std::string out;
  for (int i = 0; i < kKindCount; ++i)
    if (kinds & (1u << i)) out += (out.empty() ? "" : ",") + std::string(kKindNames[i]);
  return "=(" + out + ")";
}

// True for text containing characters that have a meaning in option syntax, and for empty text,
// which would otherwise leave nothing after the equals sign.
bool NeedsQuotes(const std::string& v) {
  for (char c : v)
    if (c == ',' || c == '(' || c == ')' || c == '=' || c == '\'' || c == '"') return true;
  return v.empty();
}

// Fetches a value that must be one plain text, keeping its case; callers that compare it with
// fixed words lower it themselves.
bool ValueText(const Option& option, std::string* out, std::string* error) {
  if (!option.value.present) return Fail(error, "\"" + option.rawName + "\" needs a value");
  if (option.value.isList) return Fail(error, "\"" + option.rawName + "\" takes no list");
  *out = option.value.text;
  return true;
}

// Sets, replaces or, with a null value, removes one entry. Names match without regard to case, and
// a replaced entry keeps its position and first spelling. Removing an absent name does nothing.
void Merge(std::vector<std::pair<std::string, std::string>>* list, const std::string& name,
           const std::string* value) {
  for (auto it = list->begin(); it != list->end(); ++it)
    if (EqualsNoCase(it->first, name)) {
      // Erasing invalidates the iterator, so the loop has to be left right after this; one match
      // is enough because entries added through here never repeat a name.
      if (value) it->second = *value;
      else list->erase(it);
      return;
    }
  if (value) list->emplace_back(name, *value);
}

// Rebuilds option text from a parsed value, descending into lists: items a and b, the latter
// holding a list of c, become "(a,b=(c))". Plain text is quoted only where NeedsQuotes asks for
// it.
std::string FormatOptionValue(const OptionValue& value) {
  if (!value.isList) return NeedsQuotes(value.text) ? "'" + value.text + "'" : value.text;
  std::string out = "(";
  for (std::size_t i = 0; i < value.items.size(); ++i) {
    if (i) out += ",";
    out += value.items[i].rawName;
    if (value.items[i].value.present) out += "=" + FormatOptionValue(value.items[i].value);
  }
  return out + ")";
}

}  // namespace

// No range check: index must lie in 0..kKindCount - 1.
const char* KindName(int index) { return kKindNames[index]; }

// Compares exactly, so the name must already be in lower case. Zero means unknown, and callers
// rely on no valid name giving it. "polygons" is the one name here that spells out a pair, faces
// and edges.
std::uint16_t KindsFromName(std::string_view n) {
  if (n == "everything") return kAllKinds;
  if (n == "geometry") return kGeometryKinds;
  if (n == "faces" || n == "face") return kFaces;
  if (n == "edges" || n == "edge") return kEdges;
  if (n == "polygons" || n == "polygon") return kFaces | kEdges;
  if (n == "lines" || n == "line" || n == "polylines" || n == "polyline") return kLines;
  if (n == "markers" || n == "marker") return kMarkers;
  if (n == "text") return kText;
  if (n == "images" || n == "image") return kImages;
  if (n == "windows" || n == "window") return kWindows;
  if (n == "lights" || n == "light") return kLights;
  return 0;
}

// Options apply from left to right, so "red,lines=blue" gives blue lines and red for the rest,
// while "lines=blue,red" ends up all red.
bool ApplyColorSpec(std::string_view spec, ColorAttr* color, std::string* error) {
  std::vector<Option> options;
  if (!Parse(spec, &options, error)) return false;
  ColorAttr result = *color;
  for (const Option& option : options) {
    if (option.negated) return Fail(error, "\"no\" is not a colour");
    Rgb rgb;
    std::uint16_t kinds = KindsFromName(option.name);
    // An option without a value is read as a colour, never as a kind, so a bare "faces" fails as
    // an unknown colour.
    if (!option.value.present) {  // a bare colour name sets everything
      OptionValue named;
      named.present = true;
      named.text = option.rawName;
      if (!ParseColorValue(named, &rgb, error)) return false;
      kinds = kAllKinds;
    } else {
      if (!kinds) return Fail(error, "unknown geometry kind \"" + option.rawName + "\"");
      if (!ParseColorValue(option.value, &rgb, error)) return false;
    }
    SetKinds(&result, kinds, rgb);
  }
  *color = result;
  return true;
}

// Gives one rgb triple to the kinds listed in which. Names carry no values here, unlike in
// ApplyColorSpec, and an empty list is an error.
bool ApplyColorByValue(std::string_view which, std::string_view space, double a, double b,
                       double c, ColorAttr* color, std::string* error) {
  if (!EqualsNoCase(space, "rgb")) return Fail(error, "unsupported colour space \"" + std::string(space) + "\"");
  ColorAttr result = *color;
  // A kind named by one lower-case word, the common request, needs no option parsing.
  if (const std::uint16_t kinds = KindsFromName(which); kinds != 0) {
    Rgb rgb;
    if (!ParseUnit(a, &rgb.r) || !ParseUnit(b, &rgb.g) || !ParseUnit(c, &rgb.b))
      return Fail(error, "colour component out of 0..1");
    // Writing straight to the caller's record is fine at this point because all three channels
    // have been checked and nothing after it can fail.
    SetKinds(color, kinds, rgb);
    return true;
  }
  std::vector<Option> options;
  if (!Parse(which, &options, error)) return false;
  if (options.empty()) return Fail(error, "no geometry kind");
  Rgb rgb;
  if (!ParseUnit(a, &rgb.r) || !ParseUnit(b, &rgb.g) || !ParseUnit(c, &rgb.b))
    return Fail(error, "colour component out of 0..1");
  for (const Option& option : options) {
    const std::uint16_t kinds = KindsFromName(option.name);
    if (!kinds || option.value.present || option.negated)
      return Fail(error, "unknown geometry kind \"" + option.rawName + "\"");
    SetKinds(&result, kinds, rgb);
  }
  *color = result;
  return true;
}

// Keeps two masks: set says which kinds have a visibility here, on says which of those are shown.
// Options apply in order, so "off,lines=on" sets every kind and leaves lines as the one shown.
bool ApplyVisibilitySpec(std::string_view spec, VisibilityAttr* vis, std::string* error) {
  std::vector<Option> options;
  if (!Parse(spec, &options, error)) return false;
  VisibilityAttr result = *vis;
  for (const Option& option : options) {
    std::uint16_t kinds = KindsFromName(option.name);
    bool on = !option.negated;
    // A bare "on" or "off" addresses all kinds. This has to be tested first, because neither word
    // is a kind and the next branch would reject it.
    if (!option.value.present && !option.negated && (option.name == "on" || option.name == "off")) {
      kinds = kAllKinds;
      on = option.name == "on";
    } else if (!kinds) {
      return Fail(error, "unknown geometry kind \"" + option.rawName + "\"");
    } else if (!option.negated && !ParseOnOff(option.value, &on)) {
      return Fail(error, "visibility of \"" + option.rawName + "\" must be on or off");
    }
    result.set |= kinds;
    // Turning a kind off clears its bit here but keeps it in set, which distinguishes hidden from
    // not specified.
    result.on = static_cast<std::uint16_t>(on ? (result.on | kinds) : (result.on & ~kinds));
  }
  *vis = result;
  return true;
}

bool ApplyRenderingSpec(std::string_view spec, RenderingOptions* options, std::string* error) {
  std::vector<Option> parsed;
  if (!Parse(spec, &parsed, error)) return false;
  RenderingOptions result = *options;
  for (const Option& option : parsed) {
    if (option.name == "attribute lock") {
      AttributeLock lock;
      if (!ParseLock(option, &lock, error)) return false;
      // Replaces any earlier lock as a whole. Even a negated option stores a lock, so "no
      // attribute lock" differs from never mentioning one.
      result.lock = lock;
    } else if (option.name == "hsra" || option.name == "hidden surface removal algorithm") {
      std::string v;
      if (!ValueText(option, &v, error)) return false;
      v = ToLower(v);
      static constexpr const char* kAlgorithms[] = {"hzb",      "szb",         "painters",
                                                    "z-sort only", "priority", "hidden line",
                                                    "fast hidden line", "none"};
      bool known = false;
      for (const char* a : kAlgorithms) known = known || v == a;
      if (!known) return Fail(error, "unknown hidden surface algorithm \"" + v + "\"");
      // Stored in lower case, as matched against the table, so a later comparison or printout need
      // not consider other spellings.
      result.hsra = v;
    } else {
      return Fail(error, "unknown rendering option \"" + option.rawName + "\"");
    }
  }
  *options = result;
  return true;
}

// For the on/off heuristics "no" stores false, whereas for polygon handedness it removes the
// setting altogether. Heuristics not mentioned keep their earlier state, set or unset.
bool ApplyHeuristicsSpec(std::string_view spec, Heuristics* heuristics, std::string* error) {
  std::vector<Option> parsed;
  if (!Parse(spec, &parsed, error)) return false;
  Heuristics result = *heuristics;
  for (const Option& option : parsed) {
    bool on = !option.negated;
    if (option.name == "polygon handedness") {
      std::string v;
      if (option.negated) {
        result.polygonHandedness.reset();
        continue;
      }
      if (!ValueText(option, &v, error)) return false;
      v = ToLower(v);
      if (v != "left" && v != "right") return Fail(error, "polygon handedness must be left or right");
      result.polygonHandedness = v;
      continue;
    }
    // "no" together with a value is refused, so "no concave polygons=off" is an error and not a
    // double negative.
    if (option.value.present && (option.negated || !ParseOnOff(option.value, &on)))
      return Fail(error, "heuristic \"" + option.rawName + "\" must be on or off");
    if (option.name == "hidden surfaces") result.hiddenSurfaces = on;
    else if (option.name == "concave polygons") result.concavePolygons = on;
    else if (option.name == "backplane cull" || option.name == "backplane culling")
      result.backplaneCulling = on;
    else return Fail(error, "unknown heuristic \"" + option.rawName + "\"");
  }
  *heuristics = result;
  return true;
}

// Accepts exactly one bare word and returns the parsed name, not the text as typed.
bool ParseHandedness(std::string_view spec, std::string* out, std::string* error) {
  std::vector<Option> parsed;
  if (!Parse(spec, &parsed, error)) return false;
  if (parsed.size() != 1 || parsed[0].value.present || parsed[0].negated ||
      (parsed[0].name != "left" && parsed[0].name != "right"))
    return Fail(error, "handedness must be left or right");
  *out = parsed[0].name;
  return true;
}

// Returns a reference to a static table, valid for the rest of the program. The pattern must be
// spelled as ParseLinePattern stores it; a solid line and an unknown pattern both give an empty
// list, so a name added there needs an entry here as well.
const std::vector<double>& LinePatternDashes(std::string_view pattern) {
  static const std::vector<double> kSolid;
  static const std::vector<std::pair<std::string, std::vector<double>>> kTable = {
      {"---", {}},
      {"....", {1, 2}},
      {"-..-..", {8, 2, 1, 2, 1, 2}},
      {"-.-.", {8, 2, 1, 2}},
      {"- -", {6, 4}},
      {"-- --", {12, 4}},
      {"center", {16, 3, 4, 3}},
      {"phantom", {16, 3, 4, 3, 4, 3}},
  };
  for (const auto& [name, dashes] : kTable)
    if (name == pattern) return dashes;
  return kSolid;
}

// Trims outer blanks only, since the blank inside "- -" is part of the name. "solid" is stored as
// "---", which leaves one spelling for later lookups.
bool ParseLinePattern(std::string_view spec, std::string* out, std::string* error) {
  std::string p(spec);
  while (!p.empty() && p.front() == ' ') p.erase(p.begin());
  while (!p.empty() && p.back() == ' ') p.pop_back();
  p = ToLower(p);
  if (p == "solid") p = "---";
  static constexpr const char* kNames[] = {"---", "....", "-..-..", "-.-.", "- -",
                                           "-- --", "center", "phantom"};
  for (const char* name : kNames)
    if (p == name) {
      *out = p;
      return true;
    }
  return Fail(error, "unknown line pattern \"" + std::string(spec) + "\"");
}

// Case is kept, so "x" is known and "X" is not. The spec bypasses Parse because symbols such as
// "(*)" contain characters that option syntax uses for lists.
bool ParseMarkerSymbol(std::string_view spec, std::string* out, std::string* error) {
  std::string p(spec);
  while (!p.empty() && p.front() == ' ') p.erase(p.begin());
  while (!p.empty() && p.back() == ' ') p.pop_back();
  static constexpr const char* kNames[] = {".", "+", "x", "*", "o", "()", "[]", "<>", "@", "(*)", "(+)", "(x)"};
  for (const char* name : kNames)
    if (p == name) {
      *out = p;
      return true;
    }
  return Fail(error, "unknown marker symbol \"" + std::string(spec) + "\"");
}

// Changes only the font properties that are mentioned; a list of names replaces the earlier list
// and is not appended to it.
bool ApplyTextFontSpec(std::string_view spec, TextFontAttr* font, std::string* error) {
  std::vector<Option> parsed;
  if (!Parse(spec, &parsed, error)) return false;
  TextFontAttr result = *font;
  for (const Option& option : parsed) {
    const std::string& n = option.name;
    if (n == "name" || n == "names") {
      std::vector<std::string> names;
      if (!option.value.present) return Fail(error, "font name missing");
      if (option.value.isList) {
        for (const Option& item : option.value.items) {
          if (item.value.present || item.negated) return Fail(error, "bad font name \"" + item.rawName + "\"");
          names.push_back(item.rawName);
        }
      } else {
        names.push_back(option.value.text);
      }
      if (names.empty()) return Fail(error, "font name missing");
      for (const auto& name : names)
        if (name.empty()) return Fail(error, "empty font name");
      result.names = names;
    } else if (n == "size") {
      std::string v;
      if (!ValueText(option, &v, error)) return false;
      // Splits at the first blank: "12 px" gives number "12" and unit "px". Without a blank, find
      // returns npos, substr takes the whole text and the unit defaults to points.
      const std::size_t blank = v.find(' ');
      const std::string number = v.substr(0, blank);
      const std::string unit = blank == std::string::npos ? "points" : ToLower(v.substr(blank + 1));
      double size;
      if (!ParseNumber(number, &size) || size < 0 || size > 1e9)
        return Fail(error, "bad font size \"" + v + "\"");
      SizeUnit u;
      if (unit == "oru") u = SizeUnit::kOru;
      else if (unit == "sru") u = SizeUnit::kSru;
      else if (unit == "wru") u = SizeUnit::kWru;
      else if (unit == "points" || unit == "pt") u = SizeUnit::kPoints;
      else if (unit == "pixels" || unit == "px") u = SizeUnit::kPixels;
      else return Fail(error, "unknown font size unit \"" + unit + "\"");
      // Size and unit are stored together, after both have been checked, because the number means
      // nothing without its unit.
      result.size = size;
      result.unit = u;
    } else if (n == "transforms") {
      bool on;
      if (option.negated) on = false;
      else if (!ParseOnOff(option.value, &on)) return Fail(error, "transforms must be on or off");
      result.transforms = on;
    } else if (n == "rotation") {
      if (option.negated) {
        // "no rotation" is an explicit angle of zero, not an unset rotation.
        result.rotation = 0.0;
        continue;
      }
      std::string v;
      if (!ValueText(option, &v, error)) return false;
      double degrees;
      // NaN is the marker for text that follows its path. Code that uses the rotation has to test
      // for it with isnan before calculating, and equality needs the bitwise comparison in
      // SameBits.
      if (ToLower(v) == "follow path") result.rotation = std::numeric_limits<double>::quiet_NaN();
      else if (ParseNumber(v, &degrees)) result.rotation = degrees;
      else return Fail(error, "bad text rotation \"" + v + "\"");
    } else {
      return Fail(error, "unknown text font option \"" + option.rawName + "\"");
    }
  }
  *font = result;
  return true;
}

// Drops all blanks, then accepts one character of either direction, or a vertical one followed by
// a horizontal one: "^ <" becomes "^<", but "<^" is refused. "*" is valid in both directions.
bool ParseTextAlignment(std::string_view spec, std::string* out, std::string* error) {
  std::string a;
  for (char c : spec)
    if (c != ' ') a += c;
  auto vertical = [](char c) { return c == '^' || c == 'v' || c == '*' || c == '.'; };
  auto horizontal = [](char c) { return c == '<' || c == '>' || c == '*'; };
  const bool ok = (a.size() == 1 && (vertical(a[0]) || horizontal(a[0]))) ||
                  (a.size() == 2 && vertical(a[0]) && horizontal(a[1]));
  if (!ok) return Fail(error, "bad text alignment \"" + std::string(spec) + "\"");
  *out = a;
  return true;
}

// Accepts arbitrary names. A bare name is stored as "on", "no" removes the entry, and a list value
// is flattened back to text, so "a=(b,c)" stores "(b,c)" under a.
bool ApplyNamedValues(std::string_view spec, std::vector<std::pair<std::string, std::string>>* list,
                      std::string* error) {
  std::vector<Option> parsed;
  if (!Parse(spec, &parsed, error)) return false;
  auto result = *list;
  for (const Option& option : parsed) {
    if (option.negated) {
      Merge(&result, option.rawName, nullptr);
      continue;
    }
    const std::string value = option.value.present ? FormatOptionValue(option.value) : "on";
    Merge(&result, option.rawName, &value);
  }
  *list = result;
  return true;
}

// The callback has to be defined before the spec is applied, since callbackDefined is asked here
// and one undefined name rejects the whole spec. "no" removes the entry for that point without
// consulting it.
bool ApplyCallbackSpec(std::string_view spec,
                       const std::function<bool(std::string_view)>& callbackDefined,
                       std::vector<std::pair<std::string, std::string>>* list, std::string* error) {
  std::vector<Option> parsed;
  if (!Parse(spec, &parsed, error)) return false;
  static constexpr const char* kPoints[] = {"draw text",       "draw 3d text",    "draw 3d polyline",
                                            "draw 3d polygon", "draw 3d marker",  "draw 3d shell",
                                            "draw segment",    "draw window"};
  auto result = *list;
  for (const Option& option : parsed) {
    bool known = false;
    for (const char* p : kPoints) known = known || option.name == p;
    if (!known) return Fail(error, "unknown callback point \"" + option.rawName + "\"");
    if (option.negated) {
      Merge(&result, option.name, nullptr);
      continue;
    }
    std::string name;
    if (!ValueText(option, &name, error)) return false;
    if (!callbackDefined(name)) return Fail(error, "callback \"" + name + "\" is not defined");
    Merge(&result, option.name, &name);
  }
  *list = result;
  return true;
}

// Values are checked by type but kept as text. "no" removes the numeric options from the list,
// while for the switches such as "border" it stores "off".
bool ApplyDriverSpec(std::string_view spec, std::vector<std::pair<std::string, std::string>>* list,
                     std::string* error) {
  std::vector<Option> parsed;
  if (!Parse(spec, &parsed, error)) return false;
  auto result = *list;
  for (const Option& option : parsed) {
    const std::string& n = option.name;
    std::string value = "on";
    if (n == "debug" || n == "use window id") {
      double v;
      if (option.negated) {
        Merge(&result, n, nullptr);
        continue;
      }
      if (!ValueText(option, &value, error)) return false;
      // Comparing with floor tests for a whole number: 2.5 differs from its floor 2 and is
      // refused. The stored value remains the text as written.
      if (!ParseNumber(value, &v) || v != std::floor(v))
        return Fail(error, "\"" + n + "\" needs an integer");
    } else if (n == "subscreen") {
      if (option.negated) {
        Merge(&result, n, nullptr);
        continue;
      }
      if (!option.value.isList || option.value.items.size() != 4)
        return Fail(error, "subscreen needs four numbers");
      value = "(";
      for (std::size_t i = 0; i < 4; ++i) {
        double v;
        // The four entries are bare list items, so their digits sit in the item's name and a
        // present value means something like "a=1", which is refused.
        const Option& item = option.value.items[i];
        if (item.value.present || !ParseNumber(item.rawName, &v) || v < -1 || v > 1)
          return Fail(error, "subscreen values lie in -1..1");
        value += (i ? "," : "") + FormatNumber(v);
      }
      value += ")";
    } else if (n == "border" || n == "anti-alias" || n == "double-buffering" ||
               n == "disable input") {
      bool on = !option.negated;
      if (option.value.present && !ParseOnOff(option.value, &on))
        return Fail(error, "\"" + n + "\" must be on or off");
      value = on ? "on" : "off";
    } else if (n == "title") {
      if (!ValueText(option, &value, error)) return false;
    } else {
      return Fail(error, "unknown driver option \"" + option.rawName + "\"");
    }
    Merge(&result, n, &value);
  }
  *list = result;
  return true;
}

// Shared by the colour, font and subscreen writers, so that numbers look the same throughout the
// option text.
std::string FormatNumber(double value) {
  if (value == 0) value = 0;  // no "-0"
  char buffer[40];
  base::FormatGeneral(buffer, sizeof buffer, value, 9);
  return buffer;
}

std::string FormatColor(const ColorAttr& color) {
  // True when exactly these kinds are set and they share one colour. The comparison and the
  // printout both use value[0], so bit 0 must belong to any mask passed in.
  auto uniform = [&color](std::uint16_t kinds) {
    if (color.set != kinds) return false;
    for (int i = 0; i < kKindCount; ++i)
      if ((kinds & (1u << i)) && !(color.value[i] == color.value[0])) return false;
    return true;
  };
  if (uniform(kAllKinds)) return "everything=" + FormatRgb(color.value[0]);
  if (uniform(kGeometryKinds)) return "geometry=" + FormatRgb(color.value[0]);
  // Mixed case: one entry per set kind in bit order, for example "faces=red,lines=blue". With
  // nothing set the result is empty.
  std::string out;
  for (int i = 0; i < kKindCount; ++i)
    if (color.set & (1u << i))
      out += (out.empty() ? "" : ",") + std::string(kKindNames[i]) + "=" + FormatRgb(color.value[i]);
  return out;
}

// Collapses to "everything" only if all kinds are set and agree; otherwise unset kinds are left
// out, so that hidden and unspecified stay apart.
std::string FormatVisibility(const VisibilityAttr& vis) {
  if (vis.set == kAllKinds && (vis.on == kAllKinds || vis.on == 0))
    return vis.on ? "everything=on" : "everything=off";
  std::string out;
  for (int i = 0; i < kKindCount; ++i)
    if (vis.set & (1u << i))
      out += (out.empty() ? "" : ",") + std::string(kKindNames[i]) +
             ((vis.on & (1u << i)) ? "=on" : "=off");
  return out;
}

std::string FormatRendering(const RenderingOptions& options) {
  std::string out;
  if (options.lock) {
    const AttributeLock& l = *options.lock;
    std::string items;
    auto add = [&items](const std::string& s) { items += (items.empty() ? "" : ",") + s; };
    // The category bit is tested first because a whole lock also has all its kind bits set. With
    // kind bits alone, the restricted form such as "color=(faces)" is written.
    if (l.categories & kLockColor) add("color");
    else if (l.colorKinds) add("color" + FormatKinds(l.colorKinds));
    if (l.categories & kLockVisibility) add("visibility");
    else if (l.visibilityKinds) add("visibility" + FormatKinds(l.visibilityKinds));
    static constexpr std::pair<const char*, LockCategory> kNames[] = {
        {"line weight", kLockLineWeight},       {"line pattern", kLockLinePattern},
        {"marker symbol", kLockMarkerSymbol},   {"text font", kLockTextFont},
        {"text alignment", kLockTextAlignment}, {"text path", kLockTextPath},
        {"heuristics", kLockHeuristics},        {"handedness", kLockHandedness},
        {"callback", kLockCallback},
    };
    for (const auto& [name, bit] : kNames)
      if (l.categories & bit) add(name);
    // A stored lock that holds nothing must still be printed, as the negated option, or reading
    // the text back would leave the lock unset.
    out = items.empty() ? "no attribute lock" : "attribute lock=(" + items + ")";
  }
  if (options.hsra) out += (out.empty() ? "" : ",") + std::string("hsra=") + *options.hsra;
  return out;
}

// Each heuristic has three states: unset ones are omitted, true is the bare name and false is the
// name after "no".
std::string FormatHeuristics(const Heuristics& h) {
  std::string out;
  auto add = [&out](const std::string& s) { out += (out.empty() ? "" : ",") + s; };
  if (h.hiddenSurfaces) add(*h.hiddenSurfaces ? "hidden surfaces" : "no hidden surfaces");
  if (h.concavePolygons) add(*h.concavePolygons ? "concave polygons" : "no concave polygons");
  if (h.backplaneCulling) add(*h.backplaneCulling ? "backplane cull" : "no backplane cull");
  if (h.polygonHandedness) add("polygon handedness=" + *h.polygonHandedness);
  return out;
}

std::string FormatTextFont(const TextFontAttr& font) {
  // Appended piece by piece: a builder asks for the fonts of a hundred thousand texts.
  std::string out;
  out.reserve(64);
  auto next = [&out] {
    if (!out.empty()) out += ',';
  };
  if (font.transforms) {
    next();
    out += *font.transforms ? "transforms=on" : "transforms=off";
  }
  if (font.names) {
    next();
    const std::vector<std::string>& names = *font.names;
    // A single plain name is written as "name=a"; several are written as a list, "name=(a,b)", in
    // their stored order.
    const bool bare = names.size() == 1 && !NeedsQuotes(names[0]);
    out += bare ? "name=" : "name=(";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) out += ',';
      out += names[i];
    }
    if (!bare) out += ')';
  }
  if (font.rotation) {
    next();
    if (std::isnan(*font.rotation)) {
      out += "rotation=follow path";
    } else {
      out += "rotation=";
      out += FormatNumber(*font.rotation);
    }
  }
  if (font.size) {
    // Indexed by the numeric value of SizeUnit, so the order here must follow that enum.
    static constexpr const char* kUnits[] = {"oru", "sru", "wru", "points", "pixels"};
    next();
    out += "size=";
    out += FormatNumber(*font.size);
    out += ' ';
    out += kUnits[static_cast<int>(font.unit)];
  }
  return out;
}

// Values go out exactly as stored, in list order; quoting and list brackets were already put in
// when ApplyNamedValues stored them.
std::string FormatNamedValues(const std::vector<std::pair<std::string, std::string>>& list) {
  std::string out;
  for (const auto& [name, value] : list) out += (out.empty() ? "" : ",") + name + "=" + value;
  return out;
}

}  // namespace qdw::host

namespace qdw::host {

namespace {
// Compares bytes because NaN, the follow-path marker, is not equal to itself under ==. Two unset
// values are equal, and 0 and -0 count as different.
bool SameBits(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

// Folds one value into the running hash. Multiplying after the exclusive or makes the result
// depend on the order of the calls.
void Mix(std::size_t& h, std::size_t value) { h = (h ^ value) * 1099511628211ull; }

// An unset number mixes in 1 in place of its bits, so that absence also moves the hash on.
void MixNumber(std::size_t& h, const std::optional<double>& value) {
  if (!value) return Mix(h, 1);
  // Equal numbers hash alike: -0 as 0; NaN never compares equal, so its bits do not matter.
  const double v = *value == 0 ? 0.0 : *value;
  std::uint64_t bits = 0;
  // Copying the bytes is the defined way to read a double's bits as an integer; a pointer cast
  // would break the aliasing rules.
  std::memcpy(&bits, &v, sizeof bits);
  Mix(h, bits);
}

void MixText(std::size_t& h, const std::optional<std::string>& text) {
  Mix(h, text ? std::hash<std::string>()(*text) : 1);
}
}  // namespace

// Without the bitwise test on rotation, a font that follows its path would differ from its own
// copy. The unit counts even where no size is set.
bool TextFontAttr::operator==(const TextFontAttr& other) const {
  return names == other.names && size == other.size && unit == other.unit &&
         transforms == other.transforms && SameBits(rotation, other.rotation);
}

// Equal attribute sets must hash alike, but the reverse does not hold: visibility, text rotation
// and others are left out, so sets differing just there collide and a full comparison has to
// decide.
std::size_t HashAttributes(const Attributes& a) {
  std::size_t h = 1469598103934665603ull;
  Mix(h, a.color.set);
  for (int i = 0; i < kKindCount; ++i)
    if (a.color.set & (1u << i)) {
      const Rgb& c = a.color.value[i];
      for (float f : {c.r, c.g, c.b}) MixNumber(h, f);
    }
  MixNumber(h, a.lineWeight);
  MixText(h, a.linePattern);
  MixText(h, a.markerSymbol);
  MixText(h, a.handedness);
  MixText(h, a.textAlignment);
  if (a.textFont) {
    MixNumber(h, a.textFont->size);
    if (a.textFont->names)
      for (const std::string& name : *a.textFont->names) Mix(h, std::hash<std::string>()(name));
  }
  if (a.userValue) Mix(h, static_cast<std::size_t>(*a.userValue));
  // The lists enter by length alone, which is cheap; the factors keep the three counts apart in
  // small cases, so two user options and one callback give 2 + 7 = 9.
  Mix(h, a.userOptions.size() + 7 * a.callbacks.size() + 31 * a.driverOptions.size());
  // Packs presence into three bits: a lock and a clip without hsra give 1 + 4 = 5. Their contents
  // are not hashed.
  Mix(h, a.rendering.lock.has_value() + 2 * a.rendering.hsra.has_value() + 4 * a.clip.has_value());
  return h;
}

}  // namespace qdw::host
