#pragma once
// The renderer: draws the scene's vertex streams into a render target with SDL's geometry call.
//
// A frame, in order: the canvases are updated (layout and dirty meshes); the target is cleared
// to black; every camera in depth order clears its
// screen area (solid colour and skybox fill it with the background colour; depth and nothing
// leave it), then draws the sprite renderers and the world texts outside canvases together
// (sorting layer, then order in layer, then farther first) and the canvases it shows (its camera
// canvases, on its plane, and world canvases; a world canvas without a camera shows through the
// main camera); then the overlay canvases, with the camera canvases
// that have no camera, in sorting order; then the GUI layers (the console). Inside a canvas the
// graphics draw in hierarchy order, parents before children. A disabled camera draws nothing.
//
// Each graphic is drawn from its mesh (its object's transform, then the camera's projection or
// the overlay's pixel placement around the screen centre), its main texture, its material's
// built-in shader (shaders.h) and its clip: the screen box of the world clip rectangle the
// canvas update recorded from the masks above it (graphics it culled are not drawn). Below a mask
// that is not a screen rectangle more is done (renderer_masks.cpp): the triangles are cut at the
// edges of a turned or soft rectangle, and the children of a mask whose graphic has a shape are
// composited through it. Texture coordinates outside 0..1 are cut per the
// texture's wrap mode (geometry.h). Consecutive triangles with the same texture, blending and
// clip go to SDL in one call.
//
// A renderer attached to the frame loop draws every frame right after the GUI pass and
// presents it when its target is a window. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/math/matrix4x4.h"
#include "engine/math/rect.h"
#include "engine/math/vector.h"
#include "engine/render/geometry.h"
#include "engine/render/render_target.h"

struct SDL_Texture;
struct SDL_Vertex;

namespace engine {
class Camera;
class Material;
class SceneObject;
class Texture2D;
namespace ui {
class Canvas;
class Graphic;
class Mask;
class SpriteRenderer;
class TextMesh;
class TextMeshWorld;
class VertexHelper;
}  // namespace ui
}  // namespace engine

namespace engine::render {

// What a GUI layer draws with: triangles in screen pixels from the top-left (y down).
class GuiCanvas {
 public:
  virtual ~GuiCanvas() = default;
  // `clip` in the same pixels; none draws unclipped. `texture` none draws flat colour.
  virtual void DrawTriangles(std::span<const DrawVertex> vertices, std::span<const uint32_t> indices,
                             const Texture2D* texture, const std::optional<Rect>& clip) = 0;
};

struct FrameStats {
  int64_t triangles = 0;
  int64_t drawCalls = 0;
};

class Renderer {
 public:
  explicit Renderer(std::unique_ptr<RenderTarget> target);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The renderer attached to the frame loop, if any.
  [[nodiscard]] static Renderer* Current() noexcept;
  // Draws (and presents) every frame after the GUI pass from now on; becomes Current.
  void Attach();
  void Detach();

  // Draws the scene now; the GUI layers too unless `withGui` is false; a window shows it when
  // `present` is set.
  void DrawFrame(bool withGui = true, bool present = true);
  // The frame count of the engine when this renderer last drew (-1: never).
  [[nodiscard]] int64_t DrawnFrame() const noexcept { return drawnFrame_; }
  [[nodiscard]] const FrameStats& Stats() const noexcept { return stats_; }

  [[nodiscard]] RenderTarget& Target() noexcept { return *target_; }

  using GuiLayer = std::function<void(GuiCanvas&)>;
  static uint64_t AddGuiLayer(GuiLayer layer);
  static void RemoveGuiLayer(uint64_t id);
  // Called right after a camera has drawn its part of a frame.
  using CameraHook = std::function<void(Camera&)>;
  static uint64_t AddCameraHook(CameraHook hook);
  static void RemoveCameraHook(uint64_t id);

  // The SDL texture for an engine texture (uploaded again when it changed); for GUI layers
  // and benchmarks.
  SDL_Texture* TextureFor(const Texture2D* texture);

 private:
  class Batch;
  struct Cached {
    SDL_Texture* texture = nullptr;
    uint64_t updates = 0;
    int width = 0, height = 0;
    bool seen = false;
  };
  struct Projection {
    Matrix4x4 viewProjection;  // world to clip space
    Rect pixels;               // viewport on the screen, y up
    bool perspective = false;
  };

  void Draw(bool withGui, bool present, bool updateCanvases);
  void DrawCamera(Camera& cam, const std::vector<ui::Canvas*>& canvases);
  void DrawCanvas(ui::Canvas& canvas, const Projection& projection);
  void DrawTree(SceneObject& so, const Projection& projection);
  void DrawGraphic(const ui::Graphic& g, const Projection& projection, const std::optional<Rect>& clip);
  // A vertex stream in the space of `model`, with a texture and a material's shader.
  void DrawMesh(const ui::VertexHelper& mesh, const Matrix4x4& model, const std::shared_ptr<Texture2D>& texture,
                const Material* material, const Projection& projection, const std::optional<Rect>& clip);
  // The sprite renderers, 3D text meshes and world text elements outside canvases, by sorting
  // layer, then order in the layer, then farther first.
  void DrawWorld(Camera& cam, const Projection& projection);
  void DrawSprite(const ui::SpriteRenderer& s, const Projection& projection);
  [[nodiscard]] std::optional<Rect> ScreenClip(const Rect& world, float z, const Projection& projection) const;
  [[nodiscard]] Projection OverlayProjection() const;
  [[nodiscard]] Projection CameraProjection(const Camera& cam) const;
  void DropUnusedTextures();
  void ForgetOldTextures();
  void FlushBatch();

  // Masks on the way down a canvas tree: what they add for the children of `so` (nothing for a
  // rectangle the clip rectangle already gives), and taking it away again.
  struct MaskWork;
  struct MaskWorkDeleter {
    void operator()(MaskWork* work) const;
  };
  void BeginMasks(const SceneObject& so, const Projection& projection);
  void EndMasks(size_t edges, size_t layers);
  // The edges of a rectangle in `so`'s space on the screen (y down), when it is turned or soft.
  void PushEdges(const SceneObject& so, const Rect& local, Vector2 softness, const Projection& projection);
  [[nodiscard]] size_t MaskLayerCount() const noexcept;
  // triangles_, cut by the edges of the masks above when there are any.
  const std::vector<DrawVertex>& MaskedTriangles() {
    if (edges_.empty()) return triangles_;
    clipped_.clear();
    AppendInsideEdges(triangles_, edges_, clipped_);
    return clipped_;
  }
  void BeginLayer(const ui::Mask& mask, const ui::Graphic& graphic, const Projection& projection);
  void EndLayer();
  // Forgets what the masks of the last frame left (and their coverage when they are gone).
  void NewMaskFrame();

  std::unique_ptr<RenderTarget> target_;
  std::unique_ptr<Batch> batch_;
  std::unordered_map<int64_t, Cached> textures_;  // by texture instance id
  uint64_t textureGeneration_ = 0;
  uint64_t serviceId_ = 0;
  int64_t drawnFrame_ = -1;
  FrameStats stats_;
  std::vector<DrawVertex> triangles_;  // reused every triangle
  std::vector<DrawVertex> clipped_;    // the same cut by mask edges
  bool masksLive_ = false;             // any mask exists this frame
  std::vector<ClipEdge> edges_;        // of the masks above what is drawn
  std::unique_ptr<MaskWork, MaskWorkDeleter> maskWork_;
  // What the cameras draw outside canvases, found once per frame.
  std::vector<ui::SpriteRenderer*> sprites_;
  std::vector<ui::TextMesh*> worldMeshes_;
  std::vector<ui::TextMeshWorld*> worldTexts_;
  // One camera's draw order of them (a sprite, or a text's mesh), reused every camera.
  struct WorldItem {
    const ui::SpriteRenderer* sprite = nullptr;
    const ui::VertexHelper* text = nullptr;
    SceneObject* so = nullptr;
    int layer = 0, order = 0;
    float depth = 0;
    size_t sequence = 0;  // breaks ties: the order they were listed in
  };
  std::vector<WorldItem> world_;
  // The frame's canvases, cameras and GUI layers, kept to spare the allocations.
  std::vector<ui::Canvas*> canvases_;
  std::vector<Camera*> cameras_;
  std::vector<SceneObject*> roots_;
  std::vector<std::pair<uint64_t, GuiLayer>> guiLayers_;
  std::unique_ptr<ui::VertexHelper> spriteQuad_;  // reused by every sprite
};

}  // namespace engine::render
