#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/api/model.h"
#include "host/testing/graphics_fixture.h"

namespace qdw::host {
namespace {

TEST_F(TreeTest, NamesKeepTheirCaseAndMatchWithoutIt) {
  const HKey key = g.KOpenSegment("/Model/Sheet0");
  g.CloseSegment();
  EXPECT_EQ(g.KOpenSegment("/MODEL/sheet0"), key);
  g.CloseSegment();
  EXPECT_EQ(Path(key), "/model/sheet0");
  EXPECT_EQ(Dump("/model"), "segment \"Model\"\n  segment \"Sheet0\"\n");
  EXPECT_TRUE(errors.empty());
}

// Segments that set the same attributes share one copy: changing or deleting one of them
// must leave the others as they were.
TEST_F(TreeTest, EqualAttributesStayApartWhenOneChanges) {
  for (const char* name : {"/a", "/b", "/c"}) {
    g.OpenSegment(name);
    g.SetColor("lines=red");
    g.SetLineWeight(2);
    g.CloseSegment();
  }
  g.OpenSegment("/a");
  g.SetLineWeight(3);
  g.SetLinePattern("- -");
  g.CloseSegment();
  g.DeleteSegment("/b");
  g.OpenSegment("/c");
  g.SetColor("lines=red");  // setting what it has changes nothing
  g.CloseSegment();
  EXPECT_EQ(Dump(),
            "segment /\n  segment \"a\"\n    color: lines=red\n    line weight: 3\n"
            "    line pattern: - -\n  segment \"c\"\n    color: lines=red\n    line weight: 2\n");
  EXPECT_TRUE(errors.empty());
}

// Past a few children a segment finds them through an index: names still match in any case,
// and a deleted child's name is free again.
TEST_F(TreeTest, ManyChildrenFoundByNameInAnyCase) {
  std::vector<HKey> keys;
  for (int i = 0; i < 40; ++i) {
    keys.push_back(g.KOpenSegment(("/many/Child" + std::to_string(i)).c_str()));
    g.CloseSegment();
  }
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(g.KOpenSegment(("/MANY/child" + std::to_string(i)).c_str()), keys[i]);
    g.CloseSegment();
  }
  g.DeleteSegment("/many/child7");
  const HKey again = g.KOpenSegment("/many/CHILD7");
  g.CloseSegment();
  EXPECT_NE(again, keys[7]);
  EXPECT_EQ(Path(again), "/many/child7");
  EXPECT_TRUE(errors.empty());
}

TEST_F(TreeTest, RelativePathsDotsAndDriverAlias) {
  g.OpenSegment("/model");
  const HKey view = g.KOpenSegment("Sheet0/View0");
  g.OpenSegment("../View1");
  char buffer[256];
  g.ShowPathnameExpansion(".", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "/model/sheet0/view1");
  g.ShowOwner(".", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "/model/sheet0");
  g.ShowPathnameExpansion("..", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "/model/sheet0");
  g.CloseSegment();
  g.CloseSegment();
  g.CloseSegment();
  EXPECT_EQ(Path(view), "/model/sheet0/view0");
  const HKey image = g.KOpenSegment("?driver/opengl/image");
  g.CloseSegment();
  EXPECT_EQ(Path(image), "/driver/opengl/image");
  // Names may hold blanks, dots and quotes.
  g.OpenSegment("/m");
  const HKey colour = g.KOpenSegment("C - r 1.000000 g 0.000000 b 0.000000");
  const HKey pattern = g.KOpenSegment("not solid - '-dd-dd'");
  g.CloseSegment();
  g.CloseSegment();
  g.CloseSegment();
  EXPECT_EQ(Path(colour), "/m/c - r 1.000000 g 0.000000 b 0.000000");
  EXPECT_EQ(Path(pattern), "/m/c - r 1.000000 g 0.000000 b 0.000000/not solid - '-dd-dd'");
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(TreeTest, BadPathsAreReportedAndCreateNothing) {
  for (const char* bad : {"", "a//b", "?nowhere/x", "a/*/b", ".../x"}) {
    errors.clear();
    g.OpenSegment("/root");
    EXPECT_EQ(g.KOpenSegment(bad), host_api::kInvalidKey) << bad;
    EXPECT_EQ(errors.size(), 1u) << bad;
    g.CloseSegment();
  }
  EXPECT_EQ(Dump("/root"), "segment \"root\"\n");
  errors.clear();
  g.CloseSegment();  // nothing open
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(TreeTest, KeysRenumberGloballyAndRejectClashes) {
  const HKey a = g.KOpenSegment("/a");
  g.CloseSegment();
  const HKey b = g.KOpenSegment("/b");
  g.CloseSegment();
  g.RenumberKey(a, 123456, "global");
  EXPECT_EQ(Path(123456), "/a");
  g.OpenSegmentByKey(123456);
  char buffer[64];
  g.ShowPathnameExpansion(".", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "/a");
  g.CloseSegment();
  errors.clear();
  g.RenumberKey(b, 123456, "global");
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(Path(b), "/b");
  g.OpenSegmentByKey(a);  // the old key is gone
  EXPECT_EQ(errors.size(), 2u);
}

TEST_F(TreeTest, GeneratedKeysSkipAKeyARenumberingTook) {
  // Generated keys count down: the next one after a is a - 1, which b takes first.
  const HKey a = g.KOpenSegment("/a");
  g.CloseSegment();
  const HKey b = g.KOpenSegment("/b");
  g.CloseSegment();
  g.RenumberKey(b, a - 2, "global");
  ASSERT_TRUE(errors.empty());
  const HKey c = g.KOpenSegment("/c");
  g.CloseSegment();
  EXPECT_NE(c, a - 2);
  EXPECT_EQ(Path(a - 2), "/b");
  EXPECT_EQ(Path(c), "/c");
}

TEST_F(TreeTest, AReopenedNameFindsTheLiveSegment) {
  g.OpenSegment("/block");
  const HKey first = g.KOpenSegment("C - r 0.5");
  g.CloseSegment();
  EXPECT_EQ(g.KOpenSegment("c - R 0.5"), first);  // names match without case
  g.CloseSegment();
  g.DeleteSegment("C - r 0.5");
  const HKey second = g.KOpenSegment("C - r 0.5");
  g.InsertMarker(0, 0, 0);
  g.CloseSegment();
  g.CloseSegment();
  EXPECT_NE(second, first);
  EXPECT_EQ(Path(second), "/block/c - r 0.5");
  EXPECT_EQ(Dump("/block"), "segment \"block\"\n  segment \"C - r 0.5\"\n    marker (0 0 0)\n");
  EXPECT_TRUE(errors.empty());
}

TEST_F(TreeTest, TextFontSpecsLayOverWhatASegmentHas) {
  struct Case {
    std::vector<const char*> specs;
    const char* shown;
  };
  const Case cases[] = {
      {{"size=2 sru"}, "size=2 sru"},
      {{"name=romans,size=1 oru", "size=2 sru"}, "name=romans,size=2 sru"},
      {{"name=romans,size=1 oru", "transforms=off,name=simplex"}, "transforms=off,name=simplex,size=1 oru"},
      {{"size=2 sru", "rotation=follow path", "size=2 sru"}, "rotation=follow path,size=2 sru"},
      {{"name=romans", "size=-1 oru"}, "name=romans"},  // refused: nothing changes
  };
  int n = 0;
  for (int round = 0; round < 2; ++round)  // the second round meets every spec again
    for (const Case& c : cases) {
      const std::string name = "/fonts/s" + std::to_string(n++);
      g.OpenSegment(name.c_str());
      for (const char* spec : c.specs) g.SetTextFont(spec);
      char shown[256];
      g.ShowTextFont(shown, sizeof shown);
      g.CloseSegment();
      EXPECT_STREQ(shown, c.shown) << name;
    }
  EXPECT_EQ(errors.size(), 2u);  // the refused size, each round
}

TEST_F(TreeTest, DeletingRemovesSubtreeKeysAndIncludes) {
  const HKey lib = g.KOpenSegment("/include library/shared/body0");
  g.CloseSegment();
  g.OpenSegment("/model");
  const HKey include = g.IncludeSegmentByKey(lib);
  const float pts[6] = {0, 0, 0, 1, 1, 0};
  const HKey line = g.InsertPolyline(2, pts);
  EXPECT_NE(include, host_api::kInvalidKey);
  g.DeleteByKey(line);
  EXPECT_EQ(g.ShowExistence("includes, polylines"), 1);
  g.CloseSegment();
  g.DeleteSegment("/include library/shared");
  g.OpenSegment("/model");
  EXPECT_EQ(g.ShowExistence("includes"), 0);
  g.CloseSegment();
  errors.clear();
  g.OpenSegmentByKey(lib);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(Dump(), "segment /\n  segment \"include library\"\n  segment \"model\"\n");
}

TEST_F(TreeTest, AnOpenSegmentCannotBeDeleted) {
  g.OpenSegment("/a/b");
  g.DeleteSegment("/a");
  EXPECT_EQ(errors.size(), 1u);
  Graphics other(tree);  // another thread's interface sees the same tree
  other.DeleteSegment("/a");
  EXPECT_EQ(errors.size(), 2u);
  g.CloseSegment();
  other.DeleteSegment("/a");
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_FALSE(host_api::SceneUtils::SegmentExists(&g, "/a"));
}

// Names compare and hash alike in any ASCII case, whatever their length; other bytes are
// compared as they are.
TEST(SegmentNames, CaseIsIgnoredOnlyForAsciiLetters) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"", "", true},
      {"a", "A", true},
      {"GeoBlock12", "geoblock12", true},
      {"C - r 0.501961 g 0.501961 b 0.501961", "c - R 0.501961 G 0.501961 B 0.501961", true},
      {"abcdefgh", "ABCDEFGH", true},
      {"abcdefgh", "abcdefgi", false},
      {"abcdefghi", "abcdefgh", false},
      {"[@`{", "{`@[", false},
      {"@", "`", false},            // the bytes next to the letters are not letters
      {"[", "{", false},
      {"\xC1\xE1", "\xC1\xE1", true},
      {"\xC1", "\xE1", false},   // only ASCII letters fold
      {"text--1", "text--2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
    if (c.equal) {
      EXPECT_EQ(NameHash(c.a), NameHash(c.b)) << c.a;
    }
  }
}

// Attribute changes are remembered by the set they were made to: the same changes made
// through one long-lived interface (remembering) and through a fresh interface each time (not)
// give the same tree, also when segments and the sets they used are deleted in between.
TEST(TreeMemory, RememberedChangesGiveWhatFreshChangesGive) {
  SegmentTree warm, cold;
  warm.SetErrorHandler([](const std::string&) {});
  cold.SetErrorHandler([](const std::string&) {});
  Graphics kept(warm);
  std::mt19937 random(5);
  const char* colors[] = {"lines=red", "geometry=blue", "text=(r=0.5 g=0.25 b=1)", "nonsense=1"};
  const char* patterns[] = {"- -", "-.-.", "center"};
  const char* fonts[] = {"name=roman,size=0.5 oru", "size=2 oru", "transforms=off"};
  for (int step = 0; step < 3000; ++step) {
    const std::string path = "/s" + std::to_string(random() % 12);
    const int op = static_cast<int>(random() % 7);
    const unsigned which = random();
    auto apply = [&](Graphics& g) {
      if (op == 6) {
        g.DeleteSegment(path.c_str());
        return;
      }
      g.OpenSegment(path.c_str());
      switch (op) {
        case 0: g.SetColor(colors[which % 4]); break;
        case 1: g.SetColorByValue("geometry", "RGB", (which % 3) * 0.5, 0.25, 1); break;
        case 2: g.SetLineWeight(which % 3); break;
        case 3: g.SetLinePattern(patterns[which % 3]); break;
        case 4: g.SetTextFont(fonts[which % 3]); break;
        default: g.SetTextAlignment(which % 2 ? "v<" : "*"); break;
      }
      g.CloseSegment();
    };
    apply(kept);
    Graphics fresh(cold);
    apply(fresh);
  }
  std::string error;
  EXPECT_EQ(DumpTree(warm, "/", {}, &error), DumpTree(cold, "/", {}, &error));
  EXPECT_EQ(error, "");
}

// Absolute paths are walked on from the deepest component they share with the last one: a
// shared prefix that ends inside a name, a deleted segment on the way, another case and the
// driver alias must each still reach the right segment.
TEST_F(TreeTest, AbsolutePathsAfterOneAnother) {
  const HKey abc = g.KOpenSegment("/a/b/c");
  g.CloseSegment();
  struct Step {
    const char* path;
    const char* expected;  // the segment's path afterwards
  };
  const Step steps[] = {
      {"/a/bc", "/a/bc"},          // "/a/b" is a prefix, but not a whole component
      {"/a/b/c", "/a/b/c"},
      {"/A/B/C", "/a/b/c"},
      {"/a/b/c/d", "/a/b/c/d"},
      {"?driver/x/y", "/driver/x/y"},
      {"/driver/x/y", "/driver/x/y"},
      {"?Driver/x", "/driver/x"},
  };
  for (const Step& step : steps) {
    const HKey key = g.KOpenSegment(step.path);
    g.CloseSegment();
    EXPECT_EQ(Path(key), step.expected) << step.path;
  }
  EXPECT_EQ(g.KOpenSegment("/a/b/c"), abc);
  g.CloseSegment();
  g.DeleteSegment("/a/b");
  const HKey again = g.KOpenSegment("/a/b/c");
  g.CloseSegment();
  EXPECT_NE(again, abc);
  EXPECT_EQ(Path(again), "/a/b/c");
  EXPECT_EQ(Dump("/a"), "segment \"a\"\n  segment \"bc\"\n  segment \"b\"\n    segment \"c\"\n");
  EXPECT_TRUE(errors.empty());
}

// Every way of writing a path reaches the same segment: relative or from the root, through
// the alias, with blanks around names, quoted, with a trailing "/". A control character that
// starts a name is part of it, however the path around it is written.
TEST_F(TreeTest, EveryWayOfWritingAPathReachesTheSameSegment) {
  const HKey target = g.KOpenSegment("/driver/Sheet 1/'x/y'/\x01z");
  g.CloseSegment();
  EXPECT_EQ(Path(target), "/driver/sheet 1/'x/y'/\x01z");
  g.OpenSegment("/driver/sheet 1");
  for (const char* path : {"/driver/Sheet 1/'x/y'/\x01z", " ?DRIVER / sheet 1 /`x/y` / \x01Z ",
                           "'x/y'/\x01z", "./\"x/y\"/\x01z/", "../Sheet 1/'x/y'/\x01z"}) {
    EXPECT_EQ(g.KOpenSegment(path), target) << path;
    g.CloseSegment();
  }
  g.OpenSegment("'x/y'");
  EXPECT_EQ(g.KOpenSegment("\x01z"), target);
  g.CloseSegment();
  g.CloseSegment();
  g.CloseSegment();
  EXPECT_EQ(Dump("/driver"),
            "segment \"driver\"\n  segment \"Sheet 1\"\n    segment \"x/y\"\n      segment \"\\x01z\"\n");
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// What the renderers and the dump look up: a segment by the path the tree writes for it,
// quoted names included, or through the alias; nothing is made.
TEST_F(TreeTest, TheTreeFindsASegmentByThePathItWrites) {
  const Segment* deep = tree.SegmentByKey(g.KOpenSegment("/a/'b/C'/d"));
  const Segment* driver = tree.SegmentByKey(g.KOpenSegment("?driver/x"));
  g.CloseSegment();
  g.CloseSegment();
  EXPECT_EQ(tree.Find(tree.FullPath(deep)), deep);
  EXPECT_EQ(tree.Find(" /A/ 'b/c' /./D/ "), deep);
  EXPECT_EQ(tree.Find("?Driver/x"), driver);
  for (const char* missing : {"/a/b", "a/'b/c'/d", "?nowhere/x", "/a/'b/c", "/x"})
    EXPECT_EQ(tree.Find(missing), nullptr) << missing;
  EXPECT_EQ(Dump("/a/'b/c'"), "segment \"b/C\"\n  segment \"d\"\n");
  EXPECT_TRUE(errors.empty());
}

TEST_F(TreeTest, SearchFindsDescendantsByPattern) {
  g.OpenSegment("/m/Sheet0/View0/2DModel/GeoBlock1/text--1");
  g.CloseSegment();
  g.OpenSegment("/m/Sheet0/text--2");
  g.CloseSegment();
  g.OpenSegment("/m/Sheet0/textile/other");
  g.CloseSegment();
  g.OpenSegment("/m/Sheet1/text--3");
  g.CloseSegment();
  g.OpenSegment("/m/Sheet0/'a/B'/TEXT--4");
  g.CloseSegment();
  g.OpenSegment("/m/Sheet0");
  g.BeginSegmentSearch(".../text--*");
  std::vector<std::string> found;
  char name[256];
  while (g.FindSegment(name, sizeof name)) found.push_back(name);
  g.EndSegmentSearch();
  g.CloseSegment();
  EXPECT_EQ(found, (std::vector<std::string>{"/m/sheet0/view0/2dmodel/geoblock1/text--1",
                                             "/m/sheet0/text--2", "/m/sheet0/'a/b'/text--4"}));
  for (const std::string& path : found) {
    char expanded[256];
    g.ShowPathnameExpansion(path.c_str(), expanded, sizeof expanded);
    EXPECT_EQ(expanded, path);
  }
  // A result is opened by its path straight after it is handed out; once deleted, the same
  // path makes a new segment.
  g.BeginSegmentSearch("/m/sheet0/...");
  std::string last;
  while (g.FindSegment(name, sizeof name)) last = name;
  g.EndSegmentSearch();
  EXPECT_EQ(last, "/m/sheet0/'a/b'/text--4");
  const HKey before = g.KOpenSegment(last.c_str());
  g.CloseSegment();
  g.DeleteSegment(last.c_str());
  const HKey after = g.KOpenSegment(last.c_str());
  g.CloseSegment();
  EXPECT_NE(before, after);
  EXPECT_EQ(Path(after), last);
  // Segments deleted while a search runs are not handed out.
  g.BeginSegmentSearch("/m/sheet0/.../text--*");
  g.DeleteSegment("/m/sheet0/text--2");
  found.clear();
  while (g.FindSegment(name, sizeof name)) found.push_back(name);
  g.EndSegmentSearch();
  EXPECT_EQ(found, (std::vector<std::string>{"/m/sheet0/view0/2dmodel/geoblock1/text--1",
                                             "/m/sheet0/'a/b'/text--4"}));
  // Quotes inside a name are part of it, the same by either way of opening it.
  const HKey quoted = g.KOpenSegment("/m/not solid - '- -'");
  g.CloseSegment();
  g.OpenSegment("/m");
  EXPECT_EQ(g.KOpenSegment("not solid - '- -'"), quoted);
  g.CloseSegment();
  g.CloseSegment();
  EXPECT_TRUE(host_api::SceneUtils::SegmentExists(&g, "/m/sheet1/TEXT--3"));
  EXPECT_FALSE(host_api::SceneUtils::SegmentExists(&g, "?driver/null/1"));
  EXPECT_TRUE(errors.empty());
}

TEST_F(TreeTest, SearchPathsStayRightAcrossOwnersAndARecreatedOwner) {
  auto search = [&](const char* pattern) {
    std::vector<std::string> found;
    char name[256];
    g.BeginSegmentSearch(pattern);
    while (g.FindSegment(name, sizeof name)) found.push_back(name);
    g.EndSegmentSearch();
    return found;
  };
  for (const char* path : {"/Top1", "/Top2", "/o/A/x1", "/o/A/x2", "/o/'b/C'/x3", "/o/A/X4"}) {
    g.OpenSegment(path);
    g.CloseSegment();
  }
  EXPECT_EQ(search("/*"), (std::vector<std::string>{"/top1", "/top2", "/o"}));
  EXPECT_EQ(search("/o/.../x*"),
            (std::vector<std::string>{"/o/a/x1", "/o/a/x2", "/o/a/x4", "/o/'b/c'/x3"}));
  // The owner of the last result goes, and others take its place (one of them may well get
  // its freed record): each path is its own.
  EXPECT_EQ(search("/o/a/*"), (std::vector<std::string>{"/o/a/x1", "/o/a/x2", "/o/a/x4"}));
  g.DeleteSegment("/o/a");
  for (const char* path : {"/o/z/x7", "/o/y/x8", "/o/w/x9", "/o/a/x5"}) {
    g.OpenSegment(path);
    g.CloseSegment();
    const std::string owner = std::string(path).substr(0, 4);
    EXPECT_EQ(search((owner + "/*").c_str()), std::vector<std::string>{path});
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(TreeTest, ShowExistenceCountsWhatTheSegmentHolds) {
  g.OpenSegment("/s");
  g.SetTextPath(0, 1, 0);
  g.InsertText(0, 0, 0, "a");
  g.InsertText(0, 0, 0, "b");
  g.OpenSegment("child");
  g.CloseSegment();
  EXPECT_EQ(g.ShowExistence("text path"), 1);
  EXPECT_EQ(g.ShowExistence("text font"), 0);
  EXPECT_EQ(g.ShowExistence("text, segments"), 3);
  EXPECT_EQ(g.ShowExistence("no such thing"), 0);
  EXPECT_EQ(g.ShowExistence("text = 1"), 0);  // filters take no values
  EXPECT_EQ(g.ShowExistence("segments, no text"), 0);
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_EQ(g.ShowExistence("text path"), 1);  // asked again after other filters
  float x, y, z;
  g.ShowTextPath(&x, &y, &z);
  EXPECT_EQ(y, 1.0f);
  g.CloseSegment();
}

TEST_F(TreeTest, ModellingMatricesComposeAlongThePath) {
  g.OpenSegment("/a");
  g.ScaleObject(2, 2, 2);
  g.OpenSegment("b");
  const float rotate[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  g.AppendModellingMatrix(rotate);
  g.TranslateObject(10, 0, 0);
  float net[16];
  g.ShowNetModellingMatrix(net);
  // (1, 0, 0) rotates to (0, 1, 0), moves to (10, 1, 0), scales to (20, 2, 0).
  EXPECT_FLOAT_EQ(net[0] * 1 + net[12], 20);
  EXPECT_FLOAT_EQ(net[1] * 1 + net[13], 2);
  EXPECT_FLOAT_EQ(std::sqrt(net[4] * net[4] + net[5] * net[5] + net[6] * net[6]), 2);
  g.CloseSegment();
  g.CloseSegment();
}

TEST_F(TreeTest, GeometryChecksItsInput) {
  g.OpenSegment("/g");
  const float pts[9] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
  const int badFaces[4] = {3, 0, 1, 7};
  const int faces[4] = {3, 0, 1, 2};
  EXPECT_EQ(g.InsertPolyline(1, pts), host_api::kInvalidKey);
  EXPECT_EQ(g.InsertPolygon(2, pts), host_api::kInvalidKey);
  EXPECT_EQ(g.KInsertShell(3, pts, 4, badFaces), host_api::kInvalidKey);
  EXPECT_EQ(g.KInsertImage(0, 0, 0, "jpeg", 2, 2, pts), host_api::kInvalidKey);
  EXPECT_EQ(g.KInsertImage(0, 0, 0, "rgb", 1 << 20, 1 << 20, pts), host_api::kInvalidKey);
  EXPECT_EQ(errors.size(), 5u);
  const HKey shell = g.KInsertShell(3, pts, 4, faces);
  const float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  g.MSetVertexNormals(shell, 0, 3, normals);
  g.MSetVertexNormals(shell, 1, 3, normals);  // past the end
  EXPECT_EQ(errors.size(), 6u);
  g.CloseSegment();
  EXPECT_EQ(Dump("/g"), "segment \"g\"\n  shell 3 points, 1 faces, vertex normals\n");
}

// A record keeps its points and a text's characters after it: any length up to the limits,
// past them refused.
TEST_F(TreeTest, RecordsKeepPointsAndTextOfAnyLength) {
  g.OpenSegment("/r");
  const std::string texts[] = {"", "a", std::string(600, 'x'), std::string(1 << 16, 'y')};
  for (const std::string& text : texts) EXPECT_NE(g.InsertText(1, 2, 3, text.c_str()), host_api::kInvalidKey);
  EXPECT_EQ(g.InsertText(0, 0, 0, std::string((1 << 16) + 1, 'z').c_str()), host_api::kInvalidKey);
  std::vector<float> many(3 * 200);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<float>(i);
  const HKey polyline = g.InsertPolyline(200, many.data());
  EXPECT_EQ(g.InsertPolyline(1 << 24, many.data()), host_api::kInvalidKey);  // refused unread
  EXPECT_EQ(errors.size(), 2u);
  g.CloseSegment();
  const Segment* r = tree.Find("/r");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->geometry.size(), std::size(texts) + 1);
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const Geometry& text = *r->geometry[i];
    EXPECT_EQ(text.Text(), texts[i]);
    EXPECT_EQ(std::vector<float>(text.Points().begin(), text.Points().end()), (std::vector<float>{1, 2, 3}));
  }
  const Geometry& line = *r->geometry.back();
  EXPECT_EQ(line.key, polyline);
  EXPECT_EQ(line.Text(), "");
  EXPECT_EQ(std::vector<float>(line.Points().begin(), line.Points().end()), many);
  g.DeleteByKey(polyline);
  EXPECT_EQ(r->geometry.size(), std::size(texts));
}

TEST_F(TreeTest, DepthIsBounded) {
  g.OpenSegment("/deep");
  int opened = 1;
  while (g.KOpenSegment("d") != host_api::kInvalidKey) ++opened;
  EXPECT_EQ(opened, kMaxSegmentDepth);
  for (int i = 0; i < opened; ++i) g.CloseSegment();
  g.DeleteSegment("/deep");
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(TreeTest, EachThreadHasItsOwnOpenSegment) {
  std::thread worker([this] {
    Graphics mine(tree);
    mine.OpenSegment("/worker");
    mine.InsertMarker(1, 2, 3);
    mine.CloseSegment();
  });
  g.OpenSegment("/main");
  g.InsertMarker(4, 5, 6);
  worker.join();
  g.CloseSegment();
  EXPECT_EQ(Dump("/worker"), "segment \"worker\"\n  marker (1 2 3)\n");
  EXPECT_EQ(Dump("/main"), "segment \"main\"\n  marker (4 5 6)\n");
}

}  // namespace
}  // namespace qdw::host
