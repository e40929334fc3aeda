#include "engine/render/renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/assets/material.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/camera/camera.h"
#include "engine/camera/sorting_layer.h"
#include "engine/core/log.h"
#include "engine/render/shaders.h"
#include "engine/scene/engine.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/screen.h"
#include "engine/text/glyph_atlas.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/masks.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text_mesh.h"
#include "engine/ui/walk_tag.h"
#include "engine/ui/widgets.h"

namespace engine::render {
namespace {

Renderer* gCurrent = nullptr;

template <class F>
struct Registry {
  std::vector<std::pair<uint64_t, F>> items;
  uint64_t next = 1;
  uint64_t Add(F f) {
    items.emplace_back(next, std::move(f));
    return next++;
  }
  void Remove(uint64_t id) {
    std::erase_if(items, [id](const auto& p) { return p.first == id; });
  }
};
Registry<Renderer::GuiLayer>& GuiLayers() {
  static Registry<Renderer::GuiLayer> r;
  return r;
}
Registry<Renderer::CameraHook>& CameraHooks() {
  static Registry<Renderer::CameraHook> r;
  return r;
}

uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

Color MaterialTint(const Material* m) {
  if (!m) return {1, 1, 1, 1};
  if (auto v = m->GetVector("_Color")) return {(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
  return {1, 1, 1, 1};
}

float MaterialFloat(const Material* m, const char* name, float fallback) {
  if (!m) return fallback;
  auto v = m->GetFloat(name);
  return v && std::isfinite(*v) ? *v : fallback;
}

bool Enabled(const Component* c) {
  if (!c || c->IsDestroyed()) return false;
  return !c->IsBehaviour() || static_cast<const Behaviour*>(c)->IsEnabled();
}

}  // namespace

// Consecutive triangles sharing a texture, a blend mode and a clip, sent to SDL in one call.
class Renderer::Batch {
 public:
  explicit Batch(Renderer& owner) : owner_(owner) {}

  // Starts a run of triangles in this state (flushing the previous run when it differs).
  void Use(SDL_Texture* texture, SDL_BlendMode blend, const std::optional<Rect>& clip) {
    bool sameClip = clip.has_value() == clip_.has_value() && (!clip || *clip == *clip_);
    if (texture == texture_ && blend == blend_ && sameClip) return;
    Flush();
    texture_ = texture;
    blend_ = blend;
    clip_ = clip;
  }
  void Add(const DrawVertex& v) {
    SDL_Vertex s;
    s.position = {v.x, v.y};
    s.color = {Byte(v.color.r), Byte(v.color.g), Byte(v.color.b), Byte(v.color.a)};
    // SDL refuses a whole call when one coordinate leaves 0..1: the wrap cut keeps them inside,
    // but interpolation (the perspective grid) can land a rounding error beyond an edge.
    s.tex_coord = {std::clamp(v.u, 0.0f, 1.0f), std::clamp(v.v, 0.0f, 1.0f)};
    vertices_.push_back(s);
  }
  void Flush() {
    if (vertices_.empty()) return;
    SDL_Renderer* r = owner_.target_->Sdl();
    if (clip_) {
      // Clip rectangles are y up; SDL counts from the top.
      const PixelBox box = PixelBoxOf(*clip_, owner_.target_->Width(), owner_.target_->Height());
      const SDL_Rect rect{box.x, box.y, box.w, box.h};
      if (rect.w <= 0 || rect.h <= 0) {
        vertices_.clear();
        return;
      }
      SDL_RenderSetClipRect(r, &rect);
    } else {
      SDL_RenderSetClipRect(r, nullptr);
    }
    if (texture_) {
      SDL_SetTextureBlendMode(texture_, blend_);
    } else {
      SDL_SetRenderDrawBlendMode(r, blend_);
    }
    SDL_RenderGeometry(r, texture_, vertices_.data(), static_cast<int>(vertices_.size()), nullptr, 0);
    owner_.stats_.drawCalls++;
    owner_.stats_.triangles += static_cast<int64_t>(vertices_.size() / 3);
    vertices_.clear();
  }

 private:
  Renderer& owner_;
  SDL_Texture* texture_ = nullptr;
  SDL_BlendMode blend_ = SDL_BLENDMODE_BLEND;
  std::optional<Rect> clip_;
  std::vector<SDL_Vertex> vertices_;
};

namespace {

// GUI layers draw through the same batch.
class BatchCanvas final : public GuiCanvas {
 public:
  BatchCanvas(Renderer& r, std::function<void(SDL_Texture*, const std::optional<Rect>&)> use,
              std::function<void(const DrawVertex&)> add, int height)
      : renderer_(r), use_(std::move(use)), add_(std::move(add)), height_(height) {}
  void DrawTriangles(std::span<const DrawVertex> vertices, std::span<const uint32_t> indices, const Texture2D* texture,
                     const std::optional<Rect>& clip) override {
    std::optional<Rect> up;
    if (clip) up = Rect(clip->x, static_cast<float>(height_) - clip->y - clip->height, clip->width, clip->height);
    use_(texture ? renderer_.TextureFor(texture) : nullptr, up);
    for (uint32_t i : indices) {
      if (i < vertices.size()) add_(vertices[i]);
    }
  }

 private:
  Renderer& renderer_;
  std::function<void(SDL_Texture*, const std::optional<Rect>&)> use_;
  std::function<void(const DrawVertex&)> add_;
  int height_;
};

// What a frame draws, found in one walk of the scene: the root canvases (nested ones draw with
// their root), the sprite renderers, and the text meshes and world text elements that are not
// under a canvas (the canvas draws those). Components are told apart by their walk tag first:
// the UI's own parts, most of a scene, are passed over without a cast.
struct Found {
  std::vector<ui::Canvas*>& canvases;
  std::vector<ui::SpriteRenderer*>& sprites;
  std::vector<ui::TextMesh*>& meshes;
  std::vector<ui::TextMeshWorld*>& texts;

  void Walk(SceneObject& so, bool drawnCanvas, bool underCanvas) {
    if (!so.IsActiveInHierarchy()) return;
    for (const auto& c : so.Components()) {
      if (c->IsDestroyed() || c->WalkTag() != static_cast<uint8_t>(ui::WalkKind::Canvas)) continue;
      underCanvas = true;  // enabled or not, a canvas keeps its texts from the world
      auto* canvas = static_cast<ui::Canvas*>(c.get());
      if (!drawnCanvas && canvas->IsEnabled()) {
        canvases.push_back(canvas);
        drawnCanvas = true;
      }
    }
    for (const auto& c : so.Components()) {
      if (c->IsDestroyed()) continue;
      const auto tag = static_cast<ui::WalkKind>(c->WalkTag());
      if (tag == ui::WalkKind::Unknown) {
        if (auto* s = dynamic_cast<ui::SpriteRenderer*>(c.get())) {
          if (s->IsEnabled() && s->sprite) sprites.push_back(s);
        } else if (auto* m = dynamic_cast<ui::TextMesh*>(c.get()); m && m->IsEnabled() && !underCanvas) {
          meshes.push_back(m);
        }
      } else if (tag == ui::WalkKind::Graphic && !underCanvas) {
        if (auto* t = dynamic_cast<ui::TextMeshWorld*>(c.get()); t && t->IsEnabled()) texts.push_back(t);
      }
    }
    for (const auto& child : so.Children()) Walk(*child, drawnCanvas, underCanvas);
  }
};

// The camera that draws a canvas: none for an overlay (or a camera canvas without a camera,
// shown as one); a world canvas without a camera of its own shows through the main camera.
Camera* CameraOf(const ui::Canvas& canvas) {
  if (canvas.renderMode == ui::Canvas::RenderMode::ScreenSpaceOverlay) return nullptr;
  Camera* cam = canvas.worldCamera.Get();
  if (!cam && canvas.renderMode == ui::Canvas::RenderMode::WorldSpace) cam = Camera::Main();
  return cam;
}

}  // namespace

Renderer::Renderer(std::unique_ptr<RenderTarget> target)
    : target_(std::move(target)),
      batch_(std::make_unique<Batch>(*this)),
      spriteQuad_(std::make_unique<ui::VertexHelper>()) {}

Renderer::~Renderer() {
  Detach();
  ForgetOldTextures();
  for (auto& [id, c] : textures_) {
    if (c.texture) SDL_DestroyTexture(c.texture);
  }
}

Renderer* Renderer::Current() noexcept { return gCurrent; }

void Renderer::Attach() {
  if (serviceId_) return;
  gCurrent = this;
  // The canvas service, registered at start-up, runs earlier in this phase: the frame is laid
  // out already.
  serviceId_ = Engine::AddFrameService(
      "render", [this] { Draw(true, true, false); }, Engine::ServicePhase::AfterGui);
}

void Renderer::Detach() {
  if (serviceId_) Engine::RemoveFrameService(serviceId_);
  serviceId_ = 0;
  if (gCurrent == this) gCurrent = nullptr;
}

uint64_t Renderer::AddGuiLayer(GuiLayer layer) { return GuiLayers().Add(std::move(layer)); }
void Renderer::RemoveGuiLayer(uint64_t id) { GuiLayers().Remove(id); }
uint64_t Renderer::AddCameraHook(CameraHook hook) { return CameraHooks().Add(std::move(hook)); }
void Renderer::RemoveCameraHook(uint64_t id) { CameraHooks().Remove(id); }

SDL_Texture* Renderer::TextureFor(const Texture2D* texture) {
  if (!texture) return nullptr;
  ForgetOldTextures();
  Cached& c = textures_[texture->GetInstanceID()];
  c.seen = true;
  const Bytes& pixels = texture->PixelsForDrawing();
  if (pixels.size() != static_cast<size_t>(texture->Width()) * static_cast<size_t>(texture->Height()) * 4) {
    return nullptr;  // nothing to draw from
  }
  if (c.texture && (c.width != texture->Width() || c.height != texture->Height())) {
    SDL_DestroyTexture(c.texture);
    c.texture = nullptr;
  }
  if (!c.texture) {
    c.texture = SDL_CreateTexture(target_->Sdl(), SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, texture->Width(),
                                  texture->Height());
    if (!c.texture) {
      Log::Error(std::string("renderer: texture upload failed: ") + SDL_GetError());
      return nullptr;
    }
    c.width = texture->Width();
    c.height = texture->Height();
    c.updates = texture->UpdateCount() + 1;  // forces the upload below
  }
  if (c.updates != texture->UpdateCount()) {
    // Rows go up bottom row first, so SDL's top row is the texture's v = 0: coordinates pass
    // through unchanged.
    SDL_UpdateTexture(c.texture, nullptr, pixels.data(), texture->Width() * 4);
    c.updates = texture->UpdateCount();
  }
  return c.texture;
}

void Renderer::ForgetOldTextures() {
  if (textureGeneration_ == target_->Generation()) return;
  // The SDL renderer was remade and destroyed its textures with it: only the records are left.
  textures_.clear();
  textureGeneration_ = target_->Generation();
}

void Renderer::DropUnusedTextures() {
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (!it->second.seen) {
      if (it->second.texture) SDL_DestroyTexture(it->second.texture);
      it = textures_.erase(it);
    } else {
      it->second.seen = false;
      ++it;
    }
  }
}

Renderer::Projection Renderer::OverlayProjection() const {
  Projection p;
  float w = static_cast<float>(target_->Width()), h = static_cast<float>(target_->Height());
  p.pixels = {0, 0, w, h};
  // World pixels around the screen centre to clip space.
  p.viewProjection.At(0, 0) = 2 / w;
  p.viewProjection.At(1, 1) = 2 / h;
  p.viewProjection.At(2, 2) = 0;
  return p;
}

Renderer::Projection Renderer::CameraProjection(const Camera& cam) const {
  Projection p;
  p.pixels = cam.PixelRect();
  p.viewProjection = cam.ProjectionMatrix() * cam.WorldToCameraMatrix();
  p.perspective = !cam.orthographic;
  return p;
}

void Renderer::DrawFrame(bool withGui, bool present) { Draw(withGui, present, true); }

void Renderer::FlushBatch() { batch_->Flush(); }

void Renderer::Draw(bool withGui, bool present, bool updateCanvases) {
  stats_ = {};
  masksLive_ = ui::LiveMaskCount() > 0;
  NewMaskFrame();
  if (target_->Width() != Screen::Width() || target_->Height() != Screen::Height()) {
    target_->Resize(Screen::Width(), Screen::Height());
    ForgetOldTextures();
  }
  SDL_Renderer* r = target_->Sdl();
  SDL_RenderSetClipRect(r, nullptr);
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);

  Engine* engine = Engine::TryCurrent();
  // Layout and meshes are brought up to date before anything is drawn.
  if (engine && updateCanvases) ui::Canvas::ForceUpdateCanvases();
  std::vector<ui::Canvas*>& canvases = canvases_;
  canvases.clear();
  // One walk of the scene per frame; each camera only sorts what it draws.
  sprites_.clear();
  worldMeshes_.clear();
  worldTexts_.clear();
  if (engine) {
    engine->RootObjects(roots_);
    Found found{canvases, sprites_, worldMeshes_, worldTexts_};
    for (SceneObject* root : roots_) found.Walk(*root, false, false);
  }
  ui::Canvas::SortByOrder(canvases);
  Camera::AllCameras(cameras_);
  for (Camera* cam : cameras_) DrawCamera(*cam, canvases);

  const Projection overlay = OverlayProjection();
  for (ui::Canvas* c : canvases) {
    if (c->renderMode == ui::Canvas::RenderMode::ScreenSpaceOverlay ||
        (c->renderMode == ui::Canvas::RenderMode::ScreenSpaceCamera && !CameraOf(*c))) {
      DrawCanvas(*c, overlay);
    }
  }
  batch_->Flush();

  if (withGui && !GuiLayers().items.empty()) {
    BatchCanvas gui(
        *this, [this](SDL_Texture* t, const std::optional<Rect>& clip) { batch_->Use(t, SDL_BLENDMODE_BLEND, clip); },
        [this](const DrawVertex& v) { batch_->Add(v); }, target_->Height());
    guiLayers_.assign(GuiLayers().items.begin(), GuiLayers().items.end());  // a layer may remove itself
    for (auto& [id, layer] : guiLayers_) {
      try {
        layer(gui);
      } catch (const std::exception& e) {
        Log::Error(std::string("renderer: GUI layer failed: ") + e.what());
      }
    }
    batch_->Flush();
  }
  SDL_RenderSetClipRect(r, nullptr);
  DropUnusedTextures();
  drawnFrame_ = engine ? engine->FrameCount() : 0;
  if (present) target_->Present();
}

void Renderer::DrawCamera(Camera& cam, const std::vector<ui::Canvas*>& canvases) {
  const Projection projection = CameraProjection(cam);
  SDL_Renderer* r = target_->Sdl();
  if (cam.clearFlags == Camera::ClearFlags::SolidColor || cam.clearFlags == Camera::ClearFlags::Skybox) {
    batch_->Flush();
    int h = target_->Height();
    const Rect& px = projection.pixels;
    SDL_Rect rect{static_cast<int>(std::lround(px.x)), h - static_cast<int>(std::lround(px.y + px.height)),
                  static_cast<int>(std::lround(px.width)), static_cast<int>(std::lround(px.height))};
    SDL_RenderSetClipRect(r, nullptr);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    const Color& bg = cam.backgroundColor;
    SDL_SetRenderDrawColor(r, Byte(bg.r), Byte(bg.g), Byte(bg.b), 255);
    SDL_RenderFillRect(r, &rect);
  }
  DrawWorld(cam, projection);
  for (ui::Canvas* c : canvases) {
    if (CameraOf(*c) == &cam) DrawCanvas(*c, projection);
  }
  batch_->Flush();
  auto hooks = CameraHooks().items;
  for (auto& [id, hook] : hooks) {
    try {
      hook(cam);
    } catch (const std::exception& e) {
      Log::Error(std::string("renderer: camera hook failed: ") + e.what());
    }
  }
}

void Renderer::DrawWorld(Camera& cam, const Projection& projection) {
  if (sprites_.empty() && worldMeshes_.empty() && worldTexts_.empty()) return;
  const Matrix4x4 view = cam.WorldToCameraMatrix();
  world_.clear();
  auto add = [&](WorldItem item, const std::string& layer, int order) {
    item.layer = SortingLayer::GetLayerValueFromName(layer);
    item.order = order;
    item.depth = -view.MultiplyPoint3x4(item.so->GetPosition()).z;
    if (std::isnan(item.depth)) item.depth = 0;  // keeps the sort's order strict: it draws nowhere anyway
    item.sequence = world_.size();
    world_.push_back(item);
  };
  for (auto* s : sprites_) add({s, nullptr, s->GetSceneObject()}, s->sortingLayerName, s->sortingOrder);
  for (auto* m : worldMeshes_) add({nullptr, &m->Mesh(), m->GetSceneObject()}, m->sortingLayerName, m->sortingOrder);
  for (auto* t : worldTexts_) {
    add({nullptr, &t->WorldMesh(), t->GetSceneObject()}, t->sortingLayerName, t->sortingOrder);
  }
  // Equal places keep the order above: sprites before texts.
  std::sort(world_.begin(), world_.end(), [](const WorldItem& a, const WorldItem& b) {
    if (a.layer != b.layer) return a.layer < b.layer;
    if (a.order != b.order) return a.order < b.order;
    if (a.depth != b.depth) return a.depth > b.depth;  // farther first
    return a.sequence < b.sequence;
  });
  const auto atlas = text::GlyphAtlas::Shared().Texture();
  for (const WorldItem& item : world_) {
    if (item.text) {
      DrawMesh(*item.text, item.so->LocalToWorldMatrix(), atlas, nullptr, projection, std::nullopt);
    } else {
      DrawSprite(*item.sprite, projection);
    }
  }
}

void Renderer::DrawSprite(const ui::SpriteRenderer& s, const Projection& projection) {
  const Sprite& sp = *s.sprite;
  auto texture = sp.GetTexture();
  if (!texture) return;
  float ppu = sp.PixelsPerUnit();
  Vector2 pivot = sp.PivotPixels();
  float x0 = -pivot.x / ppu, y0 = -pivot.y / ppu;
  float x1 = x0 + sp.Rect().width / ppu, y1 = y0 + sp.Rect().height / ppu;
  if (s.flipX) std::swap(x0, x1);
  if (s.flipY) std::swap(y0, y1);
  float tw = static_cast<float>(texture->Width()), th = static_cast<float>(texture->Height());
  float u0 = sp.Rect().x / tw, v0 = sp.Rect().y / th;
  float u1 = (sp.Rect().x + sp.Rect().width) / tw, v1 = (sp.Rect().y + sp.Rect().height) / th;
  const Vector3 corners[4] = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
  const Vector2 uvs[4] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
  ui::UIVertex q[4];
  for (int i = 0; i < 4; ++i) {
    q[i].position = corners[i];
    q[i].color = s.color;
    q[i].uv0 = uvs[i];
  }
  spriteQuad_->Clear();
  spriteQuad_->AddQuad(q);
  DrawMesh(*spriteQuad_, s.GetSceneObject()->LocalToWorldMatrix(), texture, nullptr, projection, std::nullopt);
}

std::optional<Rect> Renderer::ScreenClip(const Rect& world, float z, const Projection& projection) const {
  // The screen box of the clip rectangle's corners, in the graphic's plane.
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  for (const Vector2 corner :
       {world.Min(), Vector2(world.XMin(), world.YMax()), world.Max(), Vector2(world.XMax(), world.YMin())}) {
    Vector4 c = projection.viewProjection * Vector4(Vector3(corner.x, corner.y, z), 1);
    float w = c.w > 1e-6f ? c.w : 1e-6f;
    float sx = projection.pixels.x + (c.x / w + 1) / 2 * projection.pixels.width;
    float sy = projection.pixels.y + (c.y / w + 1) / 2 * projection.pixels.height;
    x0 = std::min(x0, sx), y0 = std::min(y0, sy), x1 = std::max(x1, sx), y1 = std::max(y1, sy);
  }
  return Rect::MinMax(x0, y0, x1, y1);
}

void Renderer::DrawCanvas(ui::Canvas& canvas, const Projection& projection) {
  SceneObject* so = canvas.GetSceneObject();
  if (so) DrawTree(*so, projection);
}

void Renderer::DrawTree(SceneObject& so, const Projection& projection) {
  if (!so.IsActiveInHierarchy()) return;
  for (const auto& c : so.Components()) {
    // Every graphic carries the graphic walk tag: a byte compare, not a cast per component.
    if (c->WalkTag() != static_cast<uint8_t>(ui::WalkKind::Graphic) || !Enabled(c.get())) continue;
    auto* g = static_cast<const ui::Graphic*>(c.get());
    // The clip the canvas update recorded from the masks above.
    const ui::Graphic::ClipState& clip = g->Clip();
    if (clip.culled) continue;
    DrawGraphic(*g, projection,
                clip.rect ? ScreenClip(*clip.rect, so.GetPosition().z, projection) : std::optional<Rect>());
  }
  size_t edges = 0, layers = 0;
  if (masksLive_) {
    edges = edges_.size();
    layers = MaskLayerCount();
    BeginMasks(so, projection);
  }
  for (const auto& child : so.Children()) {
    if (!child->IsDestroyed()) DrawTree(*child, projection);
  }
  if (masksLive_) EndMasks(edges, layers);
}

void Renderer::DrawGraphic(const ui::Graphic& g, const Projection& projection, const std::optional<Rect>& clip) {
  DrawMesh(g.Mesh(), g.GetSceneObject()->LocalToWorldMatrix(), g.GetMainTexture(), g.material.get(), projection, clip);
}

namespace {

// A vertex in clip space, before the perspective divide.
struct ClipVertex {
  Vector4 clip;
  Color color;
  float u = 0, v = 0;
};

ClipVertex Mix(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, float s, float t) {
  const float r = 1 - s - t;
  return {a.clip * r + b.clip * s + c.clip * t, a.color * r + b.color * s + c.color * t, a.u * r + b.u * s + c.u * t,
          a.v * r + b.v * s + c.v * t};
}

}  // namespace

// Calls `emit` with the screen triangles of one clip-space triangle. The rasteriser maps
// textures linearly on the screen, which is right only when depth does not vary across the
// triangle; under perspective a triangle whose depth varies is cut into a grid of smaller ones
// first (positions, colours and texture coordinates are linear in clip space), finer the more
// the depth varies. Triangles reaching behind the eye are dropped.
template <class Emit>
void ForEachScreenTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, const Rect& pixels,
                           float height, bool perspective, Emit&& emit) {
  if (a.clip.w <= 1e-6f || b.clip.w <= 1e-6f || c.clip.w <= 1e-6f) return;
  // Positions no screen can hold (NaN, infinities, or beyond a million pixels, which a mesh
  // effect or a script may write) drop the triangle rather than reach the rasteriser.
  constexpr float kFar = 1e6f;
  for (const ClipVertex* p : {&a, &b, &c}) {
    const float sx = p->clip.x / p->clip.w, sy = p->clip.y / p->clip.w;
    if (!(std::fabs(sx) < kFar) || !(std::fabs(sy) < kFar)) return;
  }
  auto screen = [&](const ClipVertex& p) {
    const float sx = pixels.x + (p.clip.x / p.clip.w + 1) / 2 * pixels.width;
    const float sy = pixels.y + (p.clip.y / p.clip.w + 1) / 2 * pixels.height;
    return DrawVertex{sx, height - sy, p.color, p.u, p.v};
  };
  const float lo = std::min({a.clip.w, b.clip.w, c.clip.w}), hi = std::max({a.clip.w, b.clip.w, c.clip.w});
  const int n = perspective ? std::clamp(static_cast<int>(std::ceil((hi / lo - 1) * 40)), 1, 16) : 1;
  if (n == 1) {
    emit(screen(a), screen(b), screen(c));
    return;
  }
  const float step = 1.0f / static_cast<float>(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; i + j < n; ++j) {
      const float s0 = static_cast<float>(i) * step, t0 = static_cast<float>(j) * step;
      const DrawVertex p = screen(Mix(a, b, c, s0, t0)), q = screen(Mix(a, b, c, s0 + step, t0)),
                       r = screen(Mix(a, b, c, s0, t0 + step));
      emit(p, q, r);
      if (i + j + 1 < n) emit(q, screen(Mix(a, b, c, s0 + step, t0 + step)), r);
    }
  }
}

void Renderer::DrawMesh(const ui::VertexHelper& mesh, const Matrix4x4& model, const std::shared_ptr<Texture2D>& texture,
                        const Material* material, const Projection& projection, const std::optional<Rect>& maskClip) {
  if (mesh.indices.empty()) return;
  // A camera with part of the screen draws inside that part only.
  std::optional<Rect> clip = maskClip;
  const Rect& area = projection.pixels;
  if (area != Rect(0, 0, static_cast<float>(target_->Width()), static_cast<float>(target_->Height()))) {
    clip = clip ? Rect::MinMax(std::max(clip->XMin(), area.XMin()), std::max(clip->YMin(), area.YMin()),
                               std::min(clip->XMax(), area.XMax()), std::min(clip->YMax(), area.YMax()))
                : area;
  }
  const ShaderKind kind = ShaderOf(material);
  const Color tint = MaterialTint(material);
  SDL_Texture* sdlTexture = TextureFor(texture.get());
  const TextureWrapMode wrap = texture ? texture->wrapMode : TextureWrapMode::Clamp;
  const Matrix4x4 mvp = projection.viewProjection * model;
  const float height = static_cast<float>(target_->Height());

  std::shared_ptr<Texture2D> emoji;
  SDL_Texture* sdlEmoji = nullptr;
  if (kind == ShaderKind::Emoji && material) {
    emoji = material->GetTexture("_EmojiTex");
    sdlEmoji = TextureFor(emoji.get());
  }
  // Triangles whose second UV set is set everywhere sample the emoji atlas there.
  auto isEmoji = [&](size_t i) {
    if (!sdlEmoji) return false;
    for (size_t k = 0; k < 3; ++k) {
      const Vector2& uv = mesh.vertices[mesh.indices[i + k]].uv1;
      if (uv.x == 0 && uv.y == 0) return false;
    }
    return true;
  };
  auto corner = [&](uint32_t index, bool secondSet) {
    const ui::UIVertex& v = mesh.vertices[index];
    const Vector2 uv = secondSet ? v.uv1 : v.uv0;
    return ClipVertex{mvp * Vector4(v.position, 1), v.color * tint, uv.x, uv.y};
  };

  const SDL_BlendMode blend = kind == ShaderKind::Additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
  const size_t n = mesh.indices.size() / 3 * 3;
  const size_t count = mesh.vertices.size();
  for (size_t i = 0; i < n; i += 3) {
    const uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
    if (a >= count || b >= count || c >= count) continue;
    const bool atlas = isEmoji(i);
    const TextureWrapMode mode = atlas ? emoji->wrapMode : wrap;
    triangles_.clear();
    ForEachScreenTriangle(corner(a, atlas), corner(b, atlas), corner(c, atlas), projection.pixels, height,
                          projection.perspective, [&](const DrawVertex& p, const DrawVertex& q, const DrawVertex& r) {
                            AppendWrapped(p, q, r, mode, triangles_);
                          });
    batch_->Use(atlas ? sdlEmoji : sdlTexture, blend, clip);
    for (const auto& v : MaskedTriangles()) batch_->Add(v);
  }

  if (kind != ShaderKind::Shine) return;
  const float centre = MaterialFloat(material, "_ShineLocation", 0.5f);
  const float width = std::max(0.0f, MaterialFloat(material, "_ShineWidth", 0.2f));
  const float slant = MaterialFloat(material, "_ShineSlant", 0.5f);
  Color shine{1, 1, 1, 1};
  if (material) {
    if (auto v = material->GetVector("_ShineColor")) shine = {(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
  }
  batch_->Use(sdlTexture, SDL_BLENDMODE_ADD, clip);
  for (size_t i = 0; i < n; i += 3) {
    const uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
    if (a >= count || b >= count || c >= count) continue;
    triangles_.clear();
    ForEachScreenTriangle(corner(a, false), corner(b, false), corner(c, false), projection.pixels, height,
                          projection.perspective, [&](const DrawVertex& p, const DrawVertex& q, const DrawVertex& r) {
                            AppendBand(p, q, r, slant, centre - width / 2, centre + width / 2, triangles_);
                          });
    for (auto v : MaskedTriangles()) {
      v.color = {shine.r, shine.g, shine.b, shine.a * v.color.a};
      batch_->Add(v);
    }
  }
}

}  // namespace engine::render
