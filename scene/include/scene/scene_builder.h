// Turns a loaded drawing into the host's segment tree: sheets, views, their 3-D models
// through a shared include library, and their 2-D geometry and hyperlinks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/api/graphics.h"
#include "orvexqdw/model.h"
#include "platform/com_ptr.h"
#include "scene/identity_tables.h"
#include "scene/scene_budget.h"

namespace scene {

class PrimitiveRenderer;
class TextEngine;

// Ends a build from inside the walk: a pointer the walk requires is missing (hr is E_POINTER),
// or the drawing needs more elements than the build's limit (format::kSceneLimitExceeded).
// Build turns it into its result.
struct BuildError {
  HRESULT hr;
};

// What a build found.
struct BuildResult {
  // S_OK, or why the build ended early: a pointer the walk requires is missing (E_POINTER),
  // the drawing needs more elements than the limit (format::kSceneLimitExceeded), no memory.
  HRESULT result = S_OK;
  ULONG backgroundColor = 0;  // the document's, 0x00BBGGRR
  bool has3DModel = false;    // a view had a 3-D model
};

class SceneBuilder {
 public:
  // Sets up the renderer and the text engine's measuring driver (none without an engine). A
  // build makes at most maxElements elements (see SceneBudget).
  SceneBuilder(host_api::GraphicsInterface& g, TextEngine* textEngine,
               std::uint64_t maxElements = SceneBudget::kUnlimited);
  ~SceneBuilder();
  SceneBuilder(const SceneBuilder&) = delete;
  SceneBuilder& operator=(const SceneBuilder&) = delete;

  // Builds document below the open segment and leaves that segment open; a build that ends
  // early may leave segments below it open. A drawing whose estimate is above the limit is
  // refused before anything is made.
  BuildResult Build(IQuorvane* document);
  // Puts primitives and texts into segments named after their layers (see PrimitiveRenderer).
  void SetLayerSegments(bool on);
  // The elements the builds of this builder made.
  std::uint64_t ElementsMade() const { return budget_.Spent(); }

 private:
  void BuildDocument(IQuorvane* document);
  void BuildSheet(ISheet* sheet);
  void BuildView(IView* view, EViewType type);
  void SetClipRegion(IView* view, const float transform[16], double scale,
                     const Vector3D& position);
  bool Visible(IUnknown* item);
  bool Visible(IGeometry* geometry);
  void DrawBlock(IGeoBlock* block);
  void DrawItem(IGeometry* item);
  void DrawHyperLinkContents(IHyperLink* link);
  void DrawReference(IGeoRef* reference);
  void DrawBlockItems(IGeoBlock* block, bool recordInHyperLink);
  void ResolveHyperLinks();
  // The part of a segment path below the document root, from the first occurrence of word.
  std::string PathFrom(const std::string& path, const char* word) const;
  // Enters a block or model unless it is already being drawn or the walk is too deep; Leave
  // undoes a successful Enter.
  bool Enter(IUnknown* object);
  void Leave();

  // Solids (solids.cpp).
  void DrawModel(IModel* model);
  void DrawAssembly(IAssembly* assembly);
  void DrawPart(IPart* part);
  void DrawBody(IBody* body);
  void DrawFace(IFace* face);

  host_api::GraphicsInterface& g_;
  std::unique_ptr<PrimitiveRenderer> renderer_;
  int bodyIndex_ = 0;
  bool includePass_ = false;
  int bodyGroup_ = -1;
  ComPtr<IView> currentView_;
  IdentityTable hyperLinkContents_;
  IdentityTable viewKeys_;
  IdentityTable hyperLinkKeys_;
  IdentityTable geometryKeys_;
  IdentityTable drawnBodies_;  // body -> key of its segment in the include library
  // Blocks and models being drawn, so that a file whose blocks or assemblies contain
  // themselves cannot recurse without end.
  std::vector<ComPtr<IUnknown>> open_;
  SceneBudget budget_;
  std::string rootPath_;
  BuildResult found_;
};

}  // namespace scene
