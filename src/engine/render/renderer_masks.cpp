// The renderer's work below masks that the clip rectangle does not do alone.
//
// A turned rectangle (a RectMask2D, or a Mask whose graphic is an opaque rectangle) or a soft one
// adds its four edges on the screen: every triangle drawn below it is cut at them (geometry.h).
// A Mask whose graphic has a shape composites its children through it, as a stencil would:
// the shape's alpha is drawn into a coverage layer (the graphic's mesh in white, so its colour
// and group alpha do not count), the screen under the mask's box is kept, the children are drawn
// as usual, and each pixel of the box becomes kept + (drawn - kept) * coverage. Every blend mode
// works the same way, and masks nest: an inner mask composites inside the outer one's drawing.

#include <SDL.h>

#include <cmath>

#include "engine/core/log.h"
#include "engine/render/renderer.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/masks.h"
#include "engine/ui/rect_transform.h"

namespace engine::render {

struct Renderer::MaskWork {
  struct Layer {
    SDL_Rect box{0, 0, 0, 0};  // y down; empty: nothing to composite
    std::vector<uint8_t> coverage;
    Bytes kept;
  };
  RenderTarget* target = nullptr;
  uint64_t generation = 0;
  int width = 0, height = 0;
  SDL_Texture* coverage = nullptr;  // a render target of the screen's size
  SDL_Texture* upload = nullptr;    // where composited pixels go back to the screen
  std::vector<Layer> layers;        // reused; `depth` of them in use
  size_t depth = 0;
  Bytes pixels;
  ui::VertexHelper shape;
  bool failed = false;  // logged once

  void Forget() {
    // The SDL renderer that made the textures destroys them with itself.
    if (target && generation == target->Generation()) {
      if (coverage) SDL_DestroyTexture(coverage);
      if (upload) SDL_DestroyTexture(upload);
    }
    coverage = upload = nullptr;
  }
  // The textures for the target as it is now; false when SDL cannot make them.
  bool Ready() {
    if (generation != target->Generation() || width != target->Width() || height != target->Height()) {
      Forget();
      generation = target->Generation();
      width = target->Width();
      height = target->Height();
    }
    SDL_Renderer* r = target->Sdl();
    if (!coverage) coverage = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, width, height);
    if (!upload) upload = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (coverage && upload) return true;
    if (!failed) Log::Error(std::string("renderer: no layer for shaped masks; they clip as rectangles: ") + SDL_GetError());
    failed = true;
    return false;
  }
};

void Renderer::MaskWorkDeleter::operator()(MaskWork* work) const {
  work->Forget();
  delete work;
}

namespace {

bool ReadBox(SDL_Renderer* r, const SDL_Rect& box, Bytes& out) {
  out.resize(static_cast<size_t>(box.w) * static_cast<size_t>(box.h) * 4);
  return SDL_RenderReadPixels(r, &box, SDL_PIXELFORMAT_RGBA32, out.data(), box.w * 4) == 0;
}

}  // namespace

size_t Renderer::MaskLayerCount() const noexcept { return maskWork_ ? maskWork_->depth : 0; }

void Renderer::BeginMasks(const SceneObject& so, const Projection& projection) {
  for (const auto& c : so.Components()) {
    if (c->IsDestroyed() || !c->IsBehaviour() || !static_cast<const Behaviour&>(*c).IsEnabled()) continue;
    if (auto* rect = dynamic_cast<const ui::RectMask2D*>(c.get())) {
      if (auto local = rect->LocalClipRect()) PushEdges(so, *local, rect->GetSoftness(), projection);
    } else if (auto* mask = dynamic_cast<const ui::Mask*>(c.get())) {
      const ui::Graphic* graphic = mask->MaskGraphic();
      const RectTransform* rt = RectTransform::Of(so);
      if (!graphic || !rt) continue;  // the clip rectangle is all
      if (mask->IsRectangular()) {
        PushEdges(so, rt->GetRect(), {}, projection);
      } else {
        BeginLayer(*mask, *graphic, projection);
      }
    }
  }
}

void Renderer::EndMasks(size_t edges, size_t layers) {
  edges_.resize(edges);
  while (MaskLayerCount() > layers) EndLayer();
}

void Renderer::PushEdges(const SceneObject& so, const Rect& local, Vector2 softness, const Projection& projection) {
  const Matrix4x4 mvp = projection.viewProjection * so.LocalToWorldMatrix();
  const float height = static_cast<float>(target_->Height());
  const Rect& px = projection.pixels;
  const Vector2 corners[4] = {local.Min(), {local.XMin(), local.YMax()}, local.Max(), {local.XMax(), local.YMin()}};
  Vector2 s[4];
  for (int i = 0; i < 4; ++i) {
    const Vector4 c = mvp * Vector4(corners[i].x, corners[i].y, 0, 1);
    if (!(c.w > 1e-6f)) return;  // reaching behind the eye: the clip rectangle alone
    s[i] = {px.x + (c.x / c.w + 1) / 2 * px.width, height - (px.y + (c.y / c.w + 1) / 2 * px.height)};
    if (!std::isfinite(s[i].x) || !std::isfinite(s[i].y)) return;
  }
  // Each side, the middle of the side across from it, the rectangle's extent between them and
  // the side's softness: distances are scaled so that they count in the rectangle's units.
  struct Side {
    int from, to;
    Vector2 across;
    float span, soft;
  };
  const Side sides[4] = {{0, 1, (s[2] + s[3]) / 2, local.width, softness.x},
                         {1, 2, (s[3] + s[0]) / 2, local.height, softness.y},
                         {2, 3, (s[0] + s[1]) / 2, local.width, softness.x},
                         {3, 0, (s[1] + s[2]) / 2, local.height, softness.y}};
  ClipEdge edges[4];
  bool aligned = true;
  for (int i = 0; i < 4; ++i) {
    const Side& side = sides[i];
    const Vector2 a = s[side.from], dir = s[side.to] - a;
    Vector2 n(-dir.y, dir.x);
    const float length = n.Magnitude();
    float across = length > 1e-6f ? Vector2::Dot(side.across - a, n / length) : 0;
    if (!(std::fabs(across) > 1e-6f) || !(side.span > 0)) {
      edges_.push_back({0, 0, -1, 0});  // seen edge-on or without area: nothing shows
      return;
    }
    n = n / length;
    if (across < 0) {
      n = -n;
      across = -across;
    }
    aligned = aligned && (std::fabs(n.x) < 1e-5f || std::fabs(n.y) < 1e-5f);
    const float k = side.span / across;
    edges[i] = {k * n.x, k * n.y, -k * Vector2::Dot(a, n), side.soft};
  }
  // A hard rectangle square to the screen is what the clip rectangle cuts already.
  if (aligned && softness.x <= 0 && softness.y <= 0) return;
  edges_.insert(edges_.end(), std::begin(edges), std::end(edges));
}

void Renderer::BeginLayer(const ui::Mask& mask, const ui::Graphic& graphic, const Projection& projection) {
  FlushBatch();
  if (!maskWork_) {
    maskWork_.reset(new MaskWork);
    maskWork_->target = target_.get();
  }
  MaskWork& work = *maskWork_;
  if (work.layers.size() <= work.depth) work.layers.emplace_back();
  MaskWork::Layer& layer = work.layers[work.depth++];
  layer.box = {0, 0, 0, 0};

  // The box on the screen the children can draw in: the mask's clip rectangle, as they have it.
  const SceneObject& so = *mask.GetSceneObject();
  const std::optional<Rect> world = ui::ClipForChildren(so, graphic.Clip().rect);
  if (!world) return;
  const Rect screen = *ScreenClip(*world, so.GetPosition().z, projection);
  const int h = target_->Height();
  const int x0 = std::max(0, static_cast<int>(std::floor(screen.XMin())));
  const int x1 = std::min(target_->Width(), static_cast<int>(std::ceil(screen.XMax())));
  const int y0 = std::max(0, h - static_cast<int>(std::ceil(screen.YMax())));
  const int y1 = std::min(h, h - static_cast<int>(std::floor(screen.YMin())));
  if (x1 <= x0 || y1 <= y0 || !work.Ready()) return;
  const SDL_Rect box{x0, y0, x1 - x0, y1 - y0};

  // The shape's alpha, drawn alone into the coverage layer (the masks above have their own say).
  SDL_Renderer* r = target_->Sdl();
  SDL_SetRenderTarget(r, work.coverage);
  SDL_RenderSetClipRect(r, nullptr);
  SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(r, 0, 0, 0, 0);
  SDL_RenderFillRect(r, &box);
  work.shape = graphic.Mesh();
  for (ui::UIVertex& v : work.shape.vertices) v.color = {1, 1, 1, 1};
  std::vector<ClipEdge> outer;
  outer.swap(edges_);
  DrawMesh(work.shape, so.LocalToWorldMatrix(), graphic.GetMainTexture(), nullptr, projection,
           Rect(static_cast<float>(box.x), static_cast<float>(h - box.y - box.h), static_cast<float>(box.w),
                static_cast<float>(box.h)));
  FlushBatch();
  edges_.swap(outer);
  const bool read = ReadBox(r, box, work.pixels);
  SDL_SetRenderTarget(r, nullptr);
  if (!read || !ReadBox(r, box, layer.kept)) return;
  layer.coverage.resize(static_cast<size_t>(box.w) * static_cast<size_t>(box.h));
  for (size_t i = 0; i < layer.coverage.size(); ++i) layer.coverage[i] = work.pixels[i * 4 + 3];
  layer.box = box;
}

void Renderer::EndLayer() {
  MaskWork& work = *maskWork_;
  const MaskWork::Layer& layer = work.layers[--work.depth];
  if (layer.box.w <= 0) return;
  FlushBatch();
  SDL_Renderer* r = target_->Sdl();
  if (!ReadBox(r, layer.box, work.pixels)) return;
  uint8_t* drawn = work.pixels.data();
  const uint8_t* kept = layer.kept.data();
  for (size_t i = 0; i < layer.coverage.size(); ++i) {
    const int m = layer.coverage[i];
    if (m == 255) continue;
    for (size_t k = i * 4; k < i * 4 + 4; ++k) {
      const int d = drawn[k] - kept[k];
      drawn[k] = static_cast<uint8_t>(kept[k] + (d * m + (d >= 0 ? 127 : -127)) / 255);
    }
  }
  SDL_UpdateTexture(work.upload, &layer.box, drawn, layer.box.w * 4);
  SDL_SetTextureBlendMode(work.upload, SDL_BLENDMODE_NONE);
  SDL_RenderSetClipRect(r, nullptr);
  SDL_RenderCopy(r, work.upload, &layer.box, &layer.box);
  stats_.drawCalls++;
}

}  // namespace engine::render
