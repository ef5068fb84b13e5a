// The 3-D content of views: parts and assemblies down to bodies, whose faces are tessellated
// once per document into the shared include library and included by key from every view.
#include "solids.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "scene/scene_builder.h"

namespace scene {
namespace {

constexpr float kChannel = 0.003921569f;  // 1/255

// Gives the body segment the key derived from its body, unless that key is unusable or taken
// (the graphics system refuses a key in use); then the segment keeps the key it has.
host_api::HKey RenumberBodyKey(host_api::GraphicsInterface& g, host_api::HKey key, IBody* body,
                               const IdentityTable& drawn) {
  // The wanted key is the object's address halved and cut to 32 bits: a body at 0x20001000 asks
  // for 0x10000800. With 64-bit addresses two bodies can arrive at the same number, which the
  // search through the drawn bodies below catches.
  const auto wanted = static_cast<host_api::HKey>(
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(body) >> 1));
  if (wanted == host_api::kInvalidKey || wanted == key) return key;
  for (const auto& entry : drawn.Entries())
    if (entry.second == wanted) return key;
  // A refused renumbering is an expected outcome here, so error reporting is off for the attempt
  // and then put back to what the caller had.
  const bool reporting = g.GetErrorReporting();
  g.SetErrorReporting(false);
  g.RenumberKey(key, wanted, "global");
  // Success is judged by result: the path of the segment now open must equal the path that the
  // wanted key leads to. Both buffers start zeroed, and the test for a non-empty path keeps two
  // blank answers from passing as a match.
  char open[4096] = {}, renumbered[4096] = {};
  g.ShowPathnameExpansion(".", open, sizeof open);
  g.ShowSegment(wanted, renumbered, sizeof renumbered);
  g.SetErrorReporting(reporting);
  return open[0] && std::strcmp(open, renumbered) == 0 ? wanted : key;
}

}  // namespace

// Every second triangle is listed backwards because the winding of a strip alternates; this gives
// all of them the same orientation. Four vertices give 0, 1, 2, 3, 2, 1; fewer than three give an
// empty list.
std::vector<int> StripTriangles(int count) {
  std::vector<int> triangles;
  for (int i = 2; i < count; ++i) {
    const int t[3] = {i - 2, i - 1, i};
    if (i % 2 == 0)
      triangles.insert(triangles.end(), t, t + 3);
    else
      triangles.insert(triangles.end(), {t[2], t[1], t[0]});
  }
  return triangles;
}

// Expects a multiple of three, since a 3 is written before each group of points whether or not the
// group is full. Each triangle takes four entries, so 6 points give 8.
std::vector<int> TriangleFaceList(int pointCount) {
  std::vector<int> list;
  list.reserve(static_cast<std::size_t>(pointCount / 3) * 4);
  for (int t = 0; t < pointCount; ++t) {
    if (t % 3 == 0) list.push_back(3);
    list.push_back(t);
  }
  return list;
}

// Recurses through DrawAssembly for nested assemblies. Leave must follow each successful Enter,
// and a model that is neither part nor assembly draws nothing but still costs budget.
void SceneBuilder::DrawModel(IModel* model) {
  Require(model);
  if (!Enter(model)) return;  // an assembly that holds itself
  budget_.Spend(kModelElements);
  ComPtr<IModel> m(model);
  if (ComPtr<IPart> part = m.As<IPart>())
    DrawPart(part.Get());
  else if (ComPtr<IAssembly> assembly = m.As<IAssembly>())
    DrawAssembly(assembly.Get());
  Leave();
}

void SceneBuilder::DrawAssembly(IAssembly* assembly) {
  ComPtr<IEnumModels> models;
  assembly->EnumModels(models.Put());
  Require(models.Get());
  ComPtr<IModel> model;
  // Null members are skipped before the counter moves, so the AssemPart numbers stay consecutive.
  for (int counter = 0; NextItem(models.Get(), &model);) {
    if (!model) continue;
    budget_.Spend(kAssemblyMemberElements);
    // The include pass opens no member segments; the bodies go below whatever segment is already
    // open.
    if (includePass_) {
      DrawModel(model.Get());
      continue;
    }
    char name[32];
    std::snprintf(name, sizeof name, "AssemPart%d", counter);
    g_.OpenSegment(name);
    g_.OpenSegment("part");
    DrawModel(model.Get());
    g_.CloseSegment();
    g_.CloseSegment();
    ++counter;
  }
}

void SceneBuilder::DrawPart(IPart* part) {
  ComPtr<IEnumBodies> bodies, visible;
  part->EnumBodies(bodies.Put());
  Require(bodies.Get());
  // Without a current view there is neither a visibility filter nor a placement: all the part's
  // bodies are passed on in their own coordinates.
  if (currentView_) {
    currentView_->EnumVisibleBodies(visible.Put());
    Require(visible.Get());
  }
  Matrix t{};
  part->GetTransform(&t);
  if (currentView_) {
    // Entries 12 to 14 hold the translation and 15 the uniform scale. They are replaced by 0, 0, 0
    // and 1 in the matrix and applied by the two calls after it; with entry 15 at 2 the part is
    // scaled by 2 on each axis. Scaling and translation do not commute, so keep the order of the
    // three calls.
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(t.entries[i]);
    m[12] = m[13] = m[14] = 0;
    m[15] = 1;
    g_.AppendModellingMatrix(m);
    g_.ScaleObject(t.entries[15], t.entries[15], t.entries[15]);
    g_.TranslateObject(t.entries[12], t.entries[13], t.entries[14]);
  }
  // Zero tells DrawBody that its next new body starts a new group.
  bodyIndex_ = 0;
  ComPtr<IBody> body;
  while (NextItem(bodies.Get(), &body)) {
    if (!body) continue;
    budget_.Spend(1);
    if (!currentView_) {
      DrawBody(body.Get());
      continue;
    }
    // The visible bodies are searched from the start for each body, so the two enumerations need
    // not share an order. Each step spends budget because the work grows with the product of both
    // counts.
    visible->Reset();
    ComPtr<IBody> shown;
    bool isShown = false;
    while (!isShown && NextItem(visible.Get(), &shown)) {
      budget_.Spend(1);
      isShown = shown && platform::SameObject(shown.Get(), body.Get());
    }
    if (isShown) DrawBody(body.Get());
  }
}

void SceneBuilder::DrawBody(IBody* body) {
  // A body met again is not tessellated again: a view includes the stored segment by its key, and
  // the include pass has nothing left to do.
  if (const std::int32_t* key = drawnBodies_.Find(body)) {
    if (!includePass_ && currentView_) g_.IncludeSegmentByKey(*key);
    return;
  }
  // Marks the body as met before its key is known. RenumberBodyKey rejects the invalid key up
  // front, so this placeholder cannot look like a key in use.
  drawnBodies_.Set(body, host_api::kInvalidKey);
  ComPtr<IEnumFaces> faces;
  body->EnumFaces(faces.Put());
  Require(faces.Get());
  // Bodies drawn earlier return above without touching the index, so a part with no new bodies
  // uses up no group number. Two new bodies in group 1 become body1/body1sub0 and body1/body1sub1.
  if (bodyIndex_ == 0) ++bodyGroup_;
  char path[64];
  std::snprintf(path, sizeof path, "body%d/body%dsub%d", bodyGroup_, bodyGroup_, bodyIndex_);
  ++bodyIndex_;
  budget_.Spend(1);
  host_api::HKey key = g_.KOpenSegment(path);
  // Must run while the segment is open, since the check there compares against the open segment's
  // path.
  key = RenumberBodyKey(g_, key, body, drawnBodies_);
  drawnBodies_.Set(body, key);
  ComPtr<IFace> face;
  while (NextItem(faces.Get(), &face))
    if (face) DrawFace(face.Get());
  g_.CloseSegment();
}

void SceneBuilder::DrawFace(IFace* face) {
  budget_.Spend(1);
  ComPtr<IAttributes> attributes;
  face->GetAttributes(attributes.Put());
  Require(attributes.Get());
  ULONG color = 0;
  attributes->GetColor(&color);
  ComPtr<IFaceAttributes> surface = attributes.As<IFaceAttributes>();
  Require(surface.Get());
  float diffuse = 0;
  surface->GetDiffuse(&diffuse);
  // Red is in the lowest byte. Color 0xFF8000 with diffuse 0.5 gives r=0, g=0.251, b=0.5.
  const float r = static_cast<float>(color & 0xFF) * kChannel,
              g = static_cast<float>((color >> 8) & 0xFF) * kChannel,
              b = static_cast<float>((color >> 16) & 0xFF) * kChannel;
  char spec[256];
  std::snprintf(spec, sizeof spec, "faces = (diffuse = (r=%f g=%f b=%f))",
                static_cast<double>(diffuse * r), static_cast<double>(diffuse * g),
                static_cast<double>(diffuse * b));
  g_.SetColor(spec);

  std::vector<float> points, normals;
  ComPtr<IEnumStrips> strips;
  face->EnumStrips(strips.Put());
  Require(strips.Get());
  ComPtr<IStrip> strip;
  while (NextItem(strips.Get(), &strip)) {
    if (!strip) continue;
    int n = 0;
    strip->GetNumVertices(&n);
    ComPtr<IEnumVertex> vertices;
    strip->EnumVertices(vertices.Put());
    Require(vertices.Get());
    // Only the vertices the strip really holds are used: the stored count is not trusted.
    std::vector<Vertex> read;
    Vertex v{};
    while (static_cast<int>(read.size()) < n && NextValue(vertices.Get(), &v)) read.push_back(v);
    budget_.Spend(read.size());
    // The strip is unrolled into separate triangle corners, so 4 vertices become 6 points, with
    // the normals kept in step. The shell optimizer below merges the repeats.
    for (int index : StripTriangles(static_cast<int>(read.size()))) {
      const Vertex& x = read[static_cast<std::size_t>(index)];
      points.insert(points.end(), {static_cast<float>(x.vector.x), static_cast<float>(x.vector.y),
                                   static_cast<float>(x.vector.z)});
      normals.insert(normals.end(), {static_cast<float>(x.normal.x), static_cast<float>(x.normal.y),
                                     static_cast<float>(x.normal.z)});
    }
  }
  const int count = static_cast<int>(points.size() / 3);
  if (count == 0) return;  // a face without triangles adds no shell
  const std::vector<int> faceList = TriangleFaceList(count);
  std::vector<float> outPoints(points.size());
  // Points the optimizer leaves unmapped keep -1 and are skipped when the normals are carried
  // over.
  std::vector<int> outFaceList(faceList.size()), vertexMap(static_cast<std::size_t>(count), -1);
  int outCount = 0, outFaceListLength = 0;
  g_.ComputeOptimizedShell(count, points.data(), nullptr, static_cast<int>(faceList.size()),
                           faceList.data(), "tolerance = 2% fru,normal tolerance = 0.01 deg",
                           &outCount, outPoints.data(), &outFaceListLength, outFaceList.data(),
                           vertexMap.data(), nullptr);
  // A count beyond the buffers is treated as zero, so the insertions below cannot read past them.
  if (outCount < 0 || outCount > count) outCount = 0;
  if (outFaceListLength < 0 || outFaceListLength > static_cast<int>(faceList.size()))
    outFaceListLength = 0;
  // Normals move to the merged vertices through the map. Where several points share a vertex the
  // last one's normal stays; a vertex no point maps to keeps a zero normal.
  std::vector<float> newNormals(static_cast<std::size_t>(outCount) * 3, 0.f);
  for (int i = 0; i < count; ++i) {
    const int to = vertexMap[static_cast<std::size_t>(i)];
    if (to < 0 || to >= outCount) continue;
    std::memcpy(&newNormals[static_cast<std::size_t>(to) * 3],
                &normals[static_cast<std::size_t>(i) * 3], 3 * sizeof(float));
  }
  const host_api::HKey key =
      g_.KInsertShell(outCount, outPoints.data(), outFaceListLength, outFaceList.data());
  g_.MSetVertexNormals(key, 0, outCount, newNormals.data());
}

}  // namespace scene
