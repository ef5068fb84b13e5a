/*
 * Turns the models shown in a drawing's views into one binary glTF file. Build walks sheets and
 * views, and a model it finds becomes a tree of nodes whose bodies are flattened to triangles,
 * grouped by material and appended as floats to one byte buffer. Cameras wait until the models are
 * done because they are aimed from the box around the positions written, and the byte buffer joins
 * the model last, once nothing more is appended. Models and materials are looked up before being
 * added, so that repeated ones share an index. The result is serialised in memory before the
 * output file is opened.
 */
#include "export/gltf_export.h"

#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "model_access.h"
#include "platform/output_file.h"

namespace qdwexport {
namespace {

// Bounds the recursion of AddModel. A view's own model has depth 0, so depths 0 to 64 are exported
// and anything deeper is left out.
constexpr std::size_t kMaxModelNesting = 64;
constexpr float kChannel = 1.0f / 255;

struct V3 {
  double x, y, z;
};
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
bool Finite(V3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// A strip's triangles, every other one turned so that all keep the strip's winding.
template <class Emit>
void StripTriangles(std::size_t count, Emit emit) {
  // Vertices 0 1 2 3 give (0, 1, 2) and then (3, 2, 1). Fewer than three vertices give nothing,
  // and starting at 2 avoids computing count - 2, which would wrap around.
  for (std::size_t i = 2; i < count; ++i) {
    if (i % 2 == 0) emit(i - 2, i - 1, i);
    else emit(i, i - 1, i - 2);
  }
}

// A row-vector transform with its uniform scale in entry 15, as a glTF column-major matrix.
std::vector<double> NodeMatrix(const Matrix& m) {
  const double* e = m.entries;
  const double s = std::isfinite(e[15]) && e[15] != 0 ? e[15] : 1;
  std::vector<double> out(16, 0.0);
  // Row vectors stored by row lie in memory just as column vectors stored by column, so the
  // indices stay the same and nothing is transposed. The scale goes into these nine entries only:
  // with 2 in entry 15, a 1 on the diagonal becomes 2 while the translation is copied unchanged.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) out[4 * row + col] = e[4 * row + col] * s;
  out[12] = e[12], out[13] = e[13], out[14] = e[14];
  out[15] = 1;
  // JSON has no way to write NaN or infinity.
  for (double& v : out)
    if (!std::isfinite(v)) v = 0;
  return out;
}

class GltfBuilder {
 public:
  explicit GltfBuilder(IQuorvane* document) : document_(document) {}
  void Build(GltfSummary* summary);
  tinygltf::Model& Model() { return model_; }

 private:
  int AddModel(IModel* model, std::size_t depth);
  int AddBody(IBody* body);
  int Material(ULONG color, float diffuse, float transparency);
  void AddCamera(IView* view, const std::string& name);
  int Accessor(const std::vector<float>& data, int components, bool bounds);

  // A plain pointer that takes no reference: the caller keeps the document alive while Build runs.
  IQuorvane* document_;
  tinygltf::Model model_;
  std::vector<unsigned char> bytes_;
  std::map<std::tuple<ULONG, float, float>, int> materials_;
  ObjectIndex models_;
  // Runs parallel to models_: the node index for each model number, or -1 while the model is still
  // being built or when it was left out.
  std::vector<int> modelNodes_;
  std::size_t triangles_ = 0, bodies_ = 0;
  // Starts inside out, so that the first real bounds replace both corners. Build recognises a
  // model without positions by low_ still lying above high_.
  V3 low_{1e300, 1e300, 1e300}, high_{-1e300, -1e300, -1e300};
};

// Appends data to the shared bytes and returns the index of an accessor over it. Only floats are
// ever appended, so each offset is a multiple of four, as glTF asks for float data. The bounds are
// gathered per coordinate modulo 3 and therefore need three components.
int GltfBuilder::Accessor(const std::vector<float>& data, int components, bool bounds) {
  const std::size_t offset = bytes_.size();
  bytes_.resize(offset + data.size() * sizeof(float));
  std::memcpy(bytes_.data() + offset, data.data(), data.size() * sizeof(float));
  tinygltf::BufferView view;
  // Refers to the single buffer that Build adds once the bytes are complete.
  view.buffer = 0;
  view.byteOffset = offset;
  view.byteLength = data.size() * sizeof(float);
  view.target = TINYGLTF_TARGET_ARRAY_BUFFER;
  model_.bufferViews.push_back(view);
  tinygltf::Accessor accessor;
  accessor.bufferView = static_cast<int>(model_.bufferViews.size() - 1);
  accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
  accessor.count = data.size() / static_cast<std::size_t>(components);
  accessor.type = components == 3 ? TINYGLTF_TYPE_VEC3 : TINYGLTF_TYPE_VEC2;
  if (bounds) {
    accessor.minValues.assign(3, 1e300);
    accessor.maxValues.assign(3, -1e300);
    for (std::size_t i = 0; i < data.size(); ++i) {
      accessor.minValues[i % 3] = std::min<double>(accessor.minValues[i % 3], data[i]);
      accessor.maxValues[i % 3] = std::max<double>(accessor.maxValues[i % 3], data[i]);
    }
  }
  model_.accessors.push_back(accessor);
  return static_cast<int>(model_.accessors.size() - 1);
}

int GltfBuilder::Material(ULONG color, float diffuse, float transparency) {
  // Replaced before the key is made: a NaN compares as neither less nor greater than any number
  // and would break the ordering of the map.
  if (!std::isfinite(diffuse)) diffuse = 1;
  if (!std::isfinite(transparency)) transparency = 0;
  const auto key = std::make_tuple(color, diffuse, transparency);
  if (auto it = materials_.find(key); it != materials_.end()) return it->second;
  tinygltf::Material m;
  char name[32];
  std::snprintf(name, sizeof name, "face-%06lX", static_cast<unsigned long>(color & 0xFFFFFF));
  m.name = name;
  // The colour the renderer fills faces with: the face colour times its diffuse part.
  const float d = std::clamp(diffuse, 0.0f, 1.0f);
  // The lowest byte of color is red. Colour 0x0000FF with diffuse 0.5 and transparency 0.25 gives
  // red 0.5, green and blue 0, and alpha 0.75, which switches on blending below.
  const double alpha = std::clamp(1.0f - transparency, 0.0f, 1.0f);
  m.pbrMetallicRoughness.baseColorFactor = {(color & 0xFF) * kChannel * d, ((color >> 8) & 0xFF) * kChannel * d,
                                            ((color >> 16) & 0xFF) * kChannel * d, alpha};
  m.pbrMetallicRoughness.metallicFactor = 0;
  m.pbrMetallicRoughness.roughnessFactor = 0.6;
  m.doubleSided = true;  // the renderer shows both sides of every face
  if (alpha < 1) m.alphaMode = "BLEND";
  model_.materials.push_back(m);
  const int index = static_cast<int>(model_.materials.size() - 1);
  materials_.emplace(key, index);
  return index;
}

// A body's faces as one mesh, a primitive per material. Each triangle is lit flat by the sum of
// its vertices' normals, or by its own where they give none: the renderer's shading.
int GltfBuilder::AddBody(IBody* body) {
  ComPtr<IEnumFaces> faces;
  body->EnumFaces(faces.Put());
  // Positions and normals by material index. Both lists grow together, three floats for each
  // triangle corner, so the two accessors of a primitive have equal counts.
  std::map<int, std::pair<std::vector<float>, std::vector<float>>> byMaterial;
  for (ComPtr<IFace>& face : Elements(faces.Get())) {
    if (!face) continue;
    ComPtr<IAttributes> attributes;
    face->GetAttributes(attributes.Put());
    // The grey, opaque look of a face that has no attributes.
    ULONG color = 0x808080;
    float diffuse = 1, transparency = 0;
    if (attributes) attributes->GetColor(&color);
    if (ComPtr<IFaceAttributes> surface = attributes.As<IFaceAttributes>()) {
      surface->GetDiffuse(&diffuse);
      surface->GetTransparency(&transparency);
    }
    auto& [positions, normals] = byMaterial[Material(color, diffuse, transparency)];
    ComPtr<IEnumStrips> strips;
    face->EnumStrips(strips.Put());
    for (ComPtr<IStrip>& strip : Elements(strips.Get())) {
      if (!strip) continue;
      int count = 0;
      strip->GetNumVertices(&count);
      ComPtr<IEnumVertex> e;
      strip->EnumVertices(e.Put());
      // Only the vertices the strip really holds: the stored count is not trusted.
      const std::vector<Vertex> v = Values(e.Get(), count > 0 ? static_cast<std::size_t>(count) : 0);
      StripTriangles(v.size(), [&](std::size_t a, std::size_t b, std::size_t c) {
        const V3 p[3] = {{v[a].vector.x, v[a].vector.y, v[a].vector.z},
                         {v[b].vector.x, v[b].vector.y, v[b].vector.z},
                         {v[c].vector.x, v[c].vector.y, v[c].vector.z}};
        if (!Finite(p[0]) || !Finite(p[1]) || !Finite(p[2])) return;
        V3 n{v[a].normal.x + v[b].normal.x + v[c].normal.x, v[a].normal.y + v[b].normal.y + v[c].normal.y,
             v[a].normal.z + v[b].normal.z + v[c].normal.z};
        // The comparison is written as a negated "greater than zero" so that opposite normals,
        // which add up to nothing, also fall back to the triangle's own normal.
        if (!Finite(n) || !(Length(n) > 0)) n = Cross(Sub(p[1], p[0]), Sub(p[2], p[0]));
        const double l = Length(n);
        // A triangle without area has no normal of its own either. glTF wants unit length, so it
        // gets a fixed direction instead of a division by zero.
        n = l > 0 && std::isfinite(l) ? V3{n.x / l, n.y / l, n.z / l} : V3{0, 0, 1};
        for (const V3& q : p) {
          positions.insert(positions.end(), {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z)});
          normals.insert(normals.end(), {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)});
        }
        ++triangles_;
      });
    }
  }
  tinygltf::Mesh mesh;
  for (auto& [material, data] : byMaterial) {
    // The lookup above creates an entry even when a face yields no triangle, and an accessor over
    // nothing is not valid glTF.
    if (data.first.empty()) continue;
    tinygltf::Primitive primitive;
    primitive.attributes["POSITION"] = Accessor(data.first, 3, true);
    primitive.attributes["NORMAL"] = Accessor(data.second, 3, false);
    primitive.material = material;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    mesh.primitives.push_back(primitive);
  }
  tinygltf::Node node;
  node.name = "body" + std::to_string(bodies_++);
  // A glTF mesh needs at least one primitive. A body without triangles still becomes a node and
  // still counts in bodies_.
  if (!mesh.primitives.empty()) {
    model_.meshes.push_back(mesh);
    node.mesh = static_cast<int>(model_.meshes.size() - 1);
  }
  model_.nodes.push_back(node);
  return static_cast<int>(model_.nodes.size() - 1);
}

// A model as a node with its transform, its bodies (a part) or models (an assembly) below.
int GltfBuilder::AddModel(IModel* model, std::size_t depth) {
  auto [index, added] = models_.Add(model);
  if (!added) return index < modelNodes_.size() ? modelNodes_[index] : -1;
  // The slot is set to -1 before descending. An assembly that contains itself meets that -1 on the
  // way down and is left out there, which ends the recursion.
  modelNodes_.resize(index + 1, -1);
  if (depth > kMaxModelNesting) return -1;
  tinygltf::Node node;
  node.name = Utf8(StringOf(model, &IModel::GetModelName));
  Matrix t{};
  model->GetTransform(&t);
  node.matrix = NodeMatrix(t);
  std::vector<int> children;
  if (ComPtr<IPart> part = Ask<IPart>(model)) {
    ComPtr<IEnumBodies> bodies;
    part->EnumBodies(bodies.Put());
    for (ComPtr<IBody>& body : Elements(bodies.Get()))
      if (body) children.push_back(AddBody(body.Get()));
  } else if (ComPtr<IAssembly> assembly = Ask<IAssembly>(model)) {
    ComPtr<IEnumModels> models;
    assembly->EnumModels(models.Put());
    for (ComPtr<IModel>& child : Elements(models.Get()))
      if (child) {
        const int n = AddModel(child.Get(), depth + 1);
        if (n >= 0) children.push_back(n);
      }
  }
  node.children = children;
  model_.nodes.push_back(node);
  const int n = static_cast<int>(model_.nodes.size() - 1);
  // Stored by index, since nested calls may have reallocated modelNodes_. Children are appended to
  // the node list before their parent, so the parent's index is known only now.
  modelNodes_[index] = n;
  return n;
}

// An orthographic camera looking at the models as the view shows them: the view's rotation
// takes model directions to the page, whose viewer looks down its -z.
void GltfBuilder::AddCamera(IView* view, const std::string& name) {
  Matrix t{};
  view->GetTransform(&t);
  const double* e = t.entries;
  double rows[3][3];
  for (int r = 0; r < 3; ++r) {
    // Dividing by the row's length removes any scale and leaves a pure direction. A row that is
    // zero or not finite is replaced by the matching axis.
    const double l = std::sqrt(e[4 * r] * e[4 * r] + e[4 * r + 1] * e[4 * r + 1] + e[4 * r + 2] * e[4 * r + 2]);
    for (int c = 0; c < 3; ++c) rows[r][c] = l > 0 && std::isfinite(l) ? e[4 * r + c] / l : (r == c ? 1 : 0);
  }
  const V3 centre{(low_.x + high_.x) / 2, (low_.y + high_.y) / 2, (low_.z + high_.z) / 2};
  // Half the diagonal of the box. The lower limit keeps the camera's extents and depth range above
  // zero when the box is a single point.
  const double radius = std::max(1e-6, Length(Sub(high_, low_)) / 2);
  tinygltf::Camera camera;
  camera.type = "orthographic";
  camera.name = name;
  camera.orthographic.xmag = radius;
  camera.orthographic.ymag = radius;
  camera.orthographic.znear = 0.001 * radius;
  camera.orthographic.zfar = 4 * radius;
  model_.cameras.push_back(camera);
  tinygltf::Node node;
  node.name = name;
  node.camera = static_cast<int>(model_.cameras.size() - 1);
  // Camera axes in model space are the rows of the view's rotation (its inverse, column-wise).
  node.matrix.assign(16, 0.0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) node.matrix[4 * r + c] = rows[r][c];
  // A glTF camera looks down its own -z, so it stands two radii from the centre along its z axis.
  // With radius 5 it is 10 away, and the sphere around the box spans depths 5 to 15, inside the
  // range 0.005 to 20.
  node.matrix[12] = centre.x + 2 * radius * rows[2][0];
  node.matrix[13] = centre.y + 2 * radius * rows[2][1];
  node.matrix[14] = centre.z + 2 * radius * rows[2][2];
  node.matrix[15] = 1;
  for (double& v : node.matrix)
    if (!std::isfinite(v)) v = 0;
  model_.nodes.push_back(node);
  model_.scenes[0].nodes.push_back(static_cast<int>(model_.nodes.size() - 1));
}

void GltfBuilder::Build(GltfSummary* summary) {
  model_.asset.version = "2.0";
  model_.asset.generator = "qdw export";
  model_.scenes.emplace_back();
  model_.defaultScene = 0;
  std::vector<std::pair<ComPtr<IView>, std::string>> views;
  ComPtr<IEnumSheets> sheets;
  document_->EnumSheets(sheets.Put());
  for (ComPtr<ISheet>& sheet : Elements(sheets.Get())) {
    if (!sheet) continue;
    ComPtr<IEnumViews> e;
    sheet->EnumViews(e.Put());
    for (ComPtr<IView>& view : Elements(e.Get())) {
      ComPtr<IModel> model;
      if (!view || FAILED(view->GetModel(model.Put())) || !model) continue;
      const std::size_t before = models_.Size();
      const int node = AddModel(model.Get(), 0);
      // Only a model first met through this view becomes a root of the scene. One already known,
      // from an earlier view or as part of an assembly, is not listed again, yet its view still
      // gets a camera.
      if (models_.Size() > before && node >= 0) model_.scenes[0].nodes.push_back(node);
      views.emplace_back(view, Utf8(StringOf(sheet.Get(), &ISheet::GetSheetName)) + " / " +
                                   Utf8(StringOf(view.Get(), &IView::GetViewName)));
    }
  }
  // Only position accessors carry bounds; those of normals leave minValues empty and are passed
  // over.
  for (const tinygltf::Accessor& a : model_.accessors)
    if (a.minValues.size() == 3) {
      low_ = {std::min(low_.x, a.minValues[0]), std::min(low_.y, a.minValues[1]), std::min(low_.z, a.minValues[2])};
      high_ = {std::max(high_.x, a.maxValues[0]), std::max(high_.y, a.maxValues[1]), std::max(high_.z, a.maxValues[2])};
    }
  if (low_.x > high_.x) low_ = high_ = {0, 0, 0};
  for (const auto& [view, name] : views) AddCamera(view.Get(), name);
  tinygltf::Buffer buffer;
  buffer.data = std::move(bytes_);
  model_.buffers.push_back(std::move(buffer));
  if (summary) summary->bodies = bodies_, summary->triangles = triangles_;
}

}  // namespace

bool ExportGlb(IQuorvane* document, const std::string& path, std::string* error, GltfSummary* summary) {
  // error must not be null, while summary may be. The summary is filled by Build, so it holds
  // counts even when writing fails later.
  if (!document) {
    *error = "no drawing";
    return false;
  }
  GltfBuilder builder(document);
  builder.Build(summary);
  std::ostringstream stream;
  tinygltf::TinyGLTF writer;
  // The last two arguments ask for compact JSON and the binary container.
  if (!writer.WriteGltfSceneToStream(&builder.Model(), stream, false, true)) {
    *error = "the glTF writer failed";
    return false;
  }
  const std::string bytes = stream.str();
  platform::OutputFile file;
  if (!file.Open(path, error)) return false;
  file.Write(bytes.data(), bytes.size());
  return file.Commit(error);
}

}  // namespace qdwexport
