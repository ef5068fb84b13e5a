// Glyphs of the drawing-symbol font, drawn in a 10 x 10 cell on the baseline (capital
// height 1 = 10 units).
#include <cmath>
#include <map>

#include "hershey.h"

namespace qdw::host {
namespace {

constexpr double kPi = 3.141592653589793;

// Collects strokes given in cell units and stores them divided by 10. The drawing calls return the
// builder itself, so they chain; Done moves the glyph out and ends its use.
class GlyphBuilder {
 public:
  explicit GlyphBuilder(const Face* letters) : letters_(letters) {}

  // Takes x, y pairs, so the number of values has to be even: the loop steps by two and looks for
  // the exact end. {0, 5, 10, 5} becomes a stroke from (0, 0.5) to (1, 0.5).
  GlyphBuilder& Line(std::initializer_list<double> xy) {
    std::vector<GlyphPoint> stroke;
    for (auto it = xy.begin(); it != xy.end(); it += 2) stroke.push_back({it[0] / 10, it[1] / 10});
    glyph_.contours.push_back(std::move(stroke));
    return *this;
  }
  GlyphBuilder& Arc(double cx, double cy, double r, double fromDeg, double toDeg) {
    std::vector<GlyphPoint> stroke;
    // About one segment per 10 degrees, but no fewer than four, so short arcs stay round. A half
    // circle gets 18 segments and 19 points.
    const int n = std::max(4, static_cast<int>(std::fabs(toDeg - fromDeg) / 10));
    // Both ends are included, so a full circle comes back to its first point and closes without a
    // separate line.
    for (int i = 0; i <= n; ++i) {
      // Angles run counter-clockwise from the positive x axis, since glyph y grows upwards: 0 to
      // 180 is the upper half and 180 to 360 the lower.
      const double a = (fromDeg + (toDeg - fromDeg) * i / n) * kPi / 180;
      stroke.push_back({(cx + r * std::cos(a)) / 10, (cy + r * std::sin(a)) / 10});
    }
    glyph_.contours.push_back(std::move(stroke));
    return *this;
  }
  GlyphBuilder& Circle(double cx, double cy, double r) { return Arc(cx, cy, r, 0, 360); }
  // A letter of the text face, scaled to height h and centred on (cx, cy).
  GlyphBuilder& Letter(char c, double cx, double cy, double h) {
    // Without a text face the letter is left out and the rest of the sign is still drawn.
    if (!letters_) return *this;
    const Glyph& g = letters_->GlyphFor(static_cast<char32_t>(c));
    // Height 5 gives a factor of 0.5. With cy = 5, the baseline lands at 0.5 - 0.25 = 0.25 and the
    // capital top at 0.75. Half the advance is taken off x to centre the letter sideways.
    const double s = h / 10;
    for (const auto& stroke : g.contours) {
      std::vector<GlyphPoint> out;
      for (const auto& p : stroke)
        out.push_back({(cx / 10 + (p.x - g.advance / 2) * s), (cy / 10 + (p.y - 0.5) * s)});
      glyph_.contours.push_back(std::move(out));
    }
    return *this;
  }
  // The default advance is the 10-unit cell plus 2 units of space before the next character.
  Glyph Done(double advance = 1.2) {
    glyph_.advance = advance;
    return std::move(glyph_);
  }

 private:
  const Face* letters_;
  Glyph glyph_;
};

// The Unicode sign nearest to each symbol character, for text that is searched and copied.
const std::map<char32_t, char32_t> kSigns = {
    {'m', U'\u24C2'}, {'s', U'\u24C8'}, {'l', U'\u24C1'}, {'p', U'\u24C5'}, {219, U'\u24BB'},
    {220, U'\u24BA'}, {221, U'\u24C9'}, {'n', U'\u2300'}, {'i', U'\u232F'}, {'u', U'\u23E4'},
    {'c', U'\u23E5'}, {'e', U'\u25CB'}, {'g', U'\u232D'}, {'k', U'\u2312'}, {'d', U'\u2313'},
    {'a', U'\u2220'}, {'b', U'\u27C2'}, {'f', U'\u2225'}, {'j', U'\u2316'}, {'r', U'\u25CE'},
    {'h', U'\u2197'}, {'t', U'\u2330'}, {208, U'\u2197'}, {209, U'\u2330'}, {'~', U'\u00B0'},
    {177, U'\u00B1'}, {'v', U'\u2334'}, {'w', U'\u2335'}, {'x', U'\u21A7'}, {'q', U'\u2104'},
    {'z', U'\u2333'}, {214, U'\u2333'}, {215, U'\u2333'}, {216, U'\u2333'}, {217, U'\u25A1'},
    {218, U'\u25A3'}, {222, U'\u2B21'}, {231, U'\u23E5'},
    // Welding symbols.
    {163, U'\u25FA'}, {164, U'\u22BF'}, {165, U'\u2228'}, {170, U'\u2016'}, {178, U'\u2228'},
    {179, U'\u22BF'}, {180, U'\u2312'}, {182, U'\u223E'}, {187, U'\u2313'}, {188, U'\u22BF'},
    {189, U'\u22BF'}, {190, U'\u2294'}, {191, U'\u22BF'}, {192, U'\u222A'}, {193, U'\u2228'},
    {194, U'\u2228'}, {195, U'\u22A5'}, {196, U'\u2323'}, {197, U'\u2322'}, {198, U'\u2322'},
    {199, U'\u2323'}, {200, U'\u2014'}, {201, U'\u2194'}, {202, U'\u2014'}, {207, U'\u2194'},
    {223, U'\u25CB'}, {224, U'\u2691'}, {225, U'\u223F'}, {226, U'\u24C3'}, {227, '#'}, {228, U'\u223F'},
};

// Draws the symbol characters from a table filled in the constructor and leaves other characters
// to the letters face. The table does not change after construction, so reading it needs no lock.
class SymbolFace final : public Face {
 public:
  explicit SymbolFace(const Face* letters) : letters_(letters) {
    auto b = [letters] { return GlyphBuilder(letters); };
    // The circle fills the cell, and the letter takes half its height.
    auto circled = [&](char c) { return b().Circle(5, 5, 5).Letter(c, 5, 5, 5).Done(); };
    // Takes the builder by value and returns it by value, so calls can be nested to put several
    // arrows into one glyph.
    auto arrow = [](GlyphBuilder g, double x0, double y0, double x1, double y1) {
      // The barbs are 3 units long and turned 2.7 radians, about 155 degrees, from the direction
      // of the shaft, so they point back. An arrow from (5, 5) to (10, 5) gets barb ends near
      // (7.3, 6.3) and (7.3, 3.7).
      const double a = std::atan2(y1 - y0, x1 - x0), l = 3;
      return g.Line({x0, y0, x1, y1})
          .Line({x1 + l * std::cos(a + 2.7), y1 + l * std::sin(a + 2.7), x1, y1,
                 x1 + l * std::cos(a - 2.7), y1 + l * std::sin(a - 2.7)});
    };
    auto& g = glyphs_;
    // Keys are the decoded characters. Those above 127 are single bytes that DecodeText passes
    // through as Latin-1.
    g['m'] = circled('M');
    g['s'] = circled('S');
    g['l'] = circled('L');
    g['p'] = circled('P');
    g[219] = circled('F');
    g[220] = circled('E');
    g[221] = circled('T');
    // The slash runs corner to corner and so sticks out of the circle, which has radius 4 instead
    // of 5.
    g['n'] = b().Circle(5, 5, 4).Line({0, 0, 10, 10}).Done();                       // diameter
    g['i'] = b().Line({0, 5, 10, 5}).Line({2, 8, 8, 8}).Line({2, 2, 8, 2}).Done();  // symmetry
    g['u'] = b().Line({0, 5, 10, 5}).Done();                                        // straightness
    // Strokes are open polylines, so a closed shape has to repeat its first point at the end.
    g['c'] = b().Line({0, 2, 7, 2, 10, 8, 3, 8, 0, 2}).Done();                      // flatness
    g['e'] = b().Circle(5, 5, 5).Done();                                            // circularity
    g['g'] = b().Circle(5, 5, 3.5).Line({0, 0, 4, 10}).Line({6, 0, 10, 10}).Done(); // cylindricity
    // Centred at y = 2 with radius 5, the arc starts and ends at y = 2 and peaks at y = 7.
    g['k'] = b().Arc(5, 2, 5, 0, 180).Done();                                       // line profile
    g['d'] = b().Arc(5, 2, 5, 0, 180).Line({0, 2, 10, 2}).Done();                   // surface profile
    g['a'] = b().Line({10, 0, 0, 0, 9, 6}).Done();                                  // angularity
    g['b'] = b().Line({0, 0, 10, 0}).Line({5, 0, 5, 10}).Done();                    // perpendicularity
    g['f'] = b().Line({0, 0, 5, 10}).Line({5, 0, 10, 10}).Done();                   // parallelism
    g['j'] = b().Circle(5, 5, 3.5).Line({0, 5, 10, 5}).Line({5, 0, 5, 10}).Done();  // position
    g['r'] = b().Circle(5, 5, 5).Circle(5, 5, 2.5).Done();                          // concentricity
    g['h'] = arrow(b(), 1, 1, 9, 9).Done();                                         // circular runout
    // The inner call draws the first arrow and the outer one adds the second to the same builder;
    // the last line joins their tails.
    g['t'] = arrow(arrow(b(), 0, 1, 6, 9), 4, 1, 10, 9).Line({0, 1, 4, 1}).Done();  // total runout
    // Copies, so they have to follow the assignments of 'h' and 't'; before them, operator[] would
    // insert and copy an empty glyph.
    g[208] = g['h'];
    g[209] = g['t'];
    // The small circle ends at x = 3.5, so a shorter advance keeps the next character close.
    g['~'] = b().Circle(2, 8, 1.5).Done(0.5);                                       // degree
    g[177] = b().Line({5, 3, 5, 9}).Line({2, 6, 8, 6}).Line({2, 1, 8, 1}).Done();  // plus-minus
    g['v'] = b().Line({0, 8, 0, 2, 10, 2, 10, 8}).Letter('S', 3.3, 5.2, 3.5).Letter('F', 6.7, 5.2, 3.5).Done();  // spotface
    g['w'] = b().Line({0, 8, 5, 1, 10, 8}).Done();                                  // countersink
    g['x'] = arrow(b(), 5, 10, 5, 0).Line({1, 0, 9, 0}).Done();                     // depth
    // The arc leaves its right side open to form a C, and the L is drawn across it.
    g['q'] = b().Arc(5, 5, 4.5, 45, 315).Line({5, 10, 5, 0, 10, 0}).Done();        // centre line
    // This and the next three are triangles 10 wide and 5 high that differ in where the right
    // angle lies: lower left, lower right, upper left and upper right.
    g['z'] = b().Line({0, 0, 10, 0, 0, 5, 0, 0}).Done();                            // slope
    g[214] = b().Line({0, 0, 10, 0, 10, 5, 0, 0}).Done();
    g[215] = b().Line({0, 5, 10, 5, 0, 0, 0, 5}).Done();
    g[216] = b().Line({0, 5, 10, 5, 10, 0, 0, 5}).Done();
    g[217] = b().Line({0, 0, 10, 0, 10, 10, 0, 10, 0, 0}).Done();                   // box
    g[218] = b().Line({0, 0, 10, 0, 10, 10, 0, 10, 0, 0}).Line({2, 2, 8, 2, 8, 8, 2, 8, 2, 2}).Done();
    g[222] = b().Line({2, 0, 8, 0, 10, 5, 8, 10, 2, 10, 0, 5, 2, 0}).Letter('S', 3.6, 5, 4).Letter('T', 6.4, 5, 4).Done();
    g[231] = b().Line({0, 3, 7, 3, 10, 7, 3, 7, 0, 3}).Letter('F', 5, 5, 3).Done();
    // Welding symbols, drawn on a baseline at y = 0.
    g[163] = b().Line({0, 0, 6, 0, 0, 6, 0, 0}).Done();                             // fillet
    g[164] = b().Line({2, 0, 2, 8}).Line({2, 0, 8, 8}).Done();                      // bevel groove
    g[165] = b().Line({0, 8, 5, 0, 10, 8}).Done();                                  // V groove
    g[170] = b().Line({3, 0, 3, 8}).Line({7, 0, 7, 8}).Done();                      // square groove
    // The curves run from (-2, 2) to (4, 8) and from (6, 8) to (12, 2). Their outer ends lie
    // beyond the cell, and the builder does not clip them.
    g[178] = b().Arc(-2, 8, 6, -90, 0).Arc(12, 8, 6, 180, 270).Done();              // flare-V
    g[179] = b().Line({2, 0, 2, 8}).Arc(10, 8, 6, 180, 270).Done();                 // flare-bevel
    g[180] = b().Arc(5, 0, 4, 0, 180).Done();                                       // back weld
    g[182] = b().Arc(3, 0, 2.5, 0, 180).Arc(8, 0, 2.5, 0, 180).Done();              // surfacing
    g[187] = b().Arc(5, 0, 4, 0, 180).Line({1, 0, 9, 0}).Line({2, 0.5, 8, 0.5}).Done();  // melt-through
    g[188] = b().Line({2, 0, 2, 8}).Arc(8, 8, 6, 180, 270).Done();                  // J groove
    g[189] = b().Line({2, 0, 2, 8}).Line({2, 3, 8, 8}).Done();                      // bevel, broad root
    g[190] = b().Line({3, 0, 3, 8}).Line({7, 0, 7, 8}).Line({3, 0, 7, 0}).Done();   // square butt
    g[191] = b().Line({2, 0, 2, 8}).Line({2, 3, 8, 8}).Line({2, 3, 2, 0}).Done();
    // The half circle starts at (2, 5) and ends at (8, 5), where the two side lines meet it.
    g[192] = b().Line({2, 8, 2, 5}).Arc(5, 5, 3, 180, 360).Line({8, 5, 8, 8}).Done();  // U groove
    g[193] = b().Line({0, 8, 5, 0, 10, 8}).Done();                                  // V butt
    g[194] = b().Line({0, 8, 3.5, 3, 3.5, 0}).Line({10, 8, 6.5, 3, 6.5, 0}).Done(); // V, broad root
    g[195] = b().Line({0, 0, 10, 0}).Line({4, 0, 4, 6}).Line({6, 0, 6, 6}).Done();  // butt
    // The centre lies above the arc, so it sags from about y = 5.7 at both sides to y = 3 in the
    // middle. The next one mirrors it from below, rising from about 0.3 to 3.
    g[196] = b().Arc(5, 9, 6, 213, 327).Done();                                     // concave contour
    g[197] = b().Arc(5, -3, 6, 33, 147).Done();                                     // convex contour
    g[198] = b().Arc(5, -3, 6, 33, 147).Line({0, 5, 10, 5}).Done();
    g[199] = b().Arc(5, 9, 6, 213, 327).Line({0, 5, 10, 5}).Done();
    g[200] = b().Line({0, 5, 10, 5}).Done();                                        // flush
    g[201] = arrow(arrow(b(), 5, 5, 10, 5), 5, 5, 0, 5).Done();                     // longitudinal
    g[202] = b().Line({0, 5, 4, 5}).Line({5, 5, 6, 5}).Line({7, 5, 10, 5}).Done();  // axis
    g[207] = arrow(arrow(b(), 5, 5, 10, 5), 5, 5, 0, 5).Line({0, 2, 0, 8}).Line({10, 2, 10, 8}).Done();  // between
    g[223] = b().Circle(5, 5, 3).Done();                                            // all around
    g[224] = b().Line({0, 0, 0, 10, 6, 8.5, 0, 7}).Done();                          // field weld flag
    // The lower half circle ends at (5, 5), where the upper one also ends, so the two read as one
    // wave.
    g[225] = b().Arc(2.5, 5, 2.5, 180, 360).Arc(7.5, 5, 2.5, 0, 180).Done();        // heat
    g[226] = b().Letter('N', 3, 5, 5).Line({4.5, 2, 5.5, 8}).Letter('A', 7, 5, 5).Done();
    g[227] = b().Letter('#', 5, 5, 6).Done();
    g[228] = b().Arc(2.5, 5, 2.5, 180, 360).Arc(7.5, 5, 2.5, 0, 180).Line({0, 2, 10, 2}).Done();
  }
  bool Stroked() const override { return true; }
  // The symbols bring no descent of their own; 0.3 serves when there is no letters face to ask.
  double Descent() const override { return letters_ ? letters_->Descent() : 0.3; }
  const Glyph& GlyphFor(char32_t c) const override {
    // The table comes first, so 'n' gives the diameter sign and not the letter, while 'A' has no
    // entry and comes from the letters face.
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) return it->second;
    return letters_ ? letters_->GlyphFor(c) : empty_;
  }
  std::string Describe() const override { return "symbols"; }
  char32_t Shows(char32_t c) const override {
    auto it = kSigns.find(c);
    // The sign is reported just where this face also draws it; any other character stands for
    // itself.
    return it != kSigns.end() && glyphs_.contains(c) ? it->second : c;
  }

 private:
  // Borrowed and possibly null. It has to outlive this face, because GlyphFor goes on using it.
  const Face* letters_;
  std::map<char32_t, Glyph> glyphs_;
  // GlyphFor returns a reference, so the blank result needs a lasting object. Its advance is 0.
  Glyph empty_;
};

}  // namespace

std::unique_ptr<Face> MakeSymbolFace(const Face* letters) { return std::make_unique<SymbolFace>(letters); }

}  // namespace qdw::host
