#pragma once
// Graphics: components that turn their layout rectangle into a vertex stream. Rebuild() makes
// the stream (PopulateMesh of the graphic, then every enabled mesh effect on the object in
// component order), and the renderer only reads Mesh().

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/math/color.h"
#include "engine/math/vector.h"
#include "engine/scene/behaviour.h"

namespace engine {

class Material;
class Sprite;
class RectTransform;
class Texture2D;

// The UI's own namespace: engine::Image is the decoded pixel buffer of the asset layer.
namespace ui {

struct UIVertex {
  Vector3 position;
  Color color{1, 1, 1, 1};
  Vector2 uv0, uv1, uv2, uv3;
  Vector3 normal{0, 0, -1};
  Vector4 tangent{1, 0, 0, -1};
};

// Vertices and triangles (three indices each) under construction.
class VertexHelper {
 public:
  void Clear() {
    vertices.clear();
    indices.clear();
  }
  void AddVert(const UIVertex& v) { vertices.push_back(v); }
  void AddTriangle(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
  // Four corners in order 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right.
  void AddQuad(const UIVertex (&quad)[4]);
  [[nodiscard]] size_t VertexCount() const noexcept { return vertices.size(); }

  std::vector<UIVertex> vertices;
  std::vector<uint32_t> indices;
};

class Graphic : public Behaviour {
 public:
  Color color{1, 1, 1, 1};
  bool raycastTarget = true;
  // How the renderer draws the stream: a built-in shader by name; none is the default shader.
  std::shared_ptr<Material> material;
  // The texture the first UV set samples; none draws the vertex colours alone.
  [[nodiscard]] virtual std::shared_ptr<Texture2D> GetMainTexture() const { return nullptr; }

  // Builds the vertex stream now.
  void Rebuild();
  void SetVerticesDirty() noexcept {
    dirty_ = true;
    OnVerticesDirty();
  }
  [[nodiscard]] bool IsDirty() const noexcept { return dirty_; }
  [[nodiscard]] const VertexHelper& Mesh() const noexcept { return mesh_; }
  [[nodiscard]] RectTransform* GetRectTransform() const;
  // What a layout group gives this element along an axis (0 horizontal, 1 vertical) when no
  // layout element says otherwise.
  virtual float PreferredSize(int /*axis*/) { return 0; }

 protected:
  virtual void OnVerticesDirty() noexcept {}
  // The graphic's own vertices; the default is one quad over the rectangle.
  virtual void PopulateMesh(VertexHelper& vh);

 private:
  VertexHelper mesh_;
  bool dirty_ = true;
};

// Rewrites the vertex stream of the graphic on the same object.
class BaseMeshEffect : public Behaviour {
 public:
  virtual void ModifyMesh(VertexHelper& vh) = 0;
};

// A sprite drawn into the rectangle: simple, or filled along an axis by fillAmount.
class Image : public Graphic {
 public:
  enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
  enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };

  std::shared_ptr<Sprite> sprite;
  Type type = Type::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  int fillOrigin = 0;  // horizontal: 0 left, 1 right; vertical: 0 bottom, 1 top
  bool preserveAspect = false;

  [[nodiscard]] std::shared_ptr<Texture2D> GetMainTexture() const override;
  [[nodiscard]] float GetFillAmount() const noexcept { return fillAmount_; }
  // Clamped to [0, 1]; NaN counts as 0.
  void SetFillAmount(float amount) noexcept;

 protected:
  void PopulateMesh(VertexHelper& vh) override;

 private:
  float fillAmount_ = 1;
};

}  // namespace ui
}  // namespace engine
