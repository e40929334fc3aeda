// The renderer's work below masks that the clip rectangle does not do alone.
//
// A turned rectangle (a RectMask2D, or a Mask whose graphic is an opaque rectangle) or a soft one
// adds its four edges on the screen: every triangle drawn below it is cut at them (geometry.h).
// A Mask whose graphic has a shape composites its children through it, as a stencil would: the
// shape's coverage over the mask's box is worked out (the graphic's mesh, its texture's alpha; its
// colour and group alpha do not count), the screen under the box is kept, the children are drawn
// as usual, and each pixel of the box becomes kept + (drawn - kept) * coverage. Every blend mode
// works the same way, and masks nest: an inner mask composites inside the outer one's drawing.
// A mask that did not change since the last frame (a scroll view's viewport while its content
// moves) keeps its coverage.

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/assets/texture.h"
#include "engine/core/log.h"
#include "engine/render/renderer.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/masks.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/walk_tag.h"

namespace engine::render {

struct Renderer::MaskWork {
  // A mask's coverage (0..255 per pixel of its box) and everything it was worked out from.
  struct Coverage {
    int64_t mask = 0;
    Matrix4x4 mvp;
    Rect pixels;
    int height = 0;
    SDL_Rect box{0, 0, 0, 0};
    int64_t texture = 0;
    uint64_t updates = 0;
    int wrap = 0;
    std::vector<Vector3> positions;
    std::vector<Vector2> uvs;
    std::vector<uint32_t> indices;
    std::vector<uint8_t> alpha;
    bool used = false;

    void Rasterise(const Texture2D* image);
    [[nodiscard]] bool Matches(const Coverage& o) const {
      if (!(mvp == o.mvp) || !(pixels == o.pixels) || height != o.height || box.x != o.box.x || box.y != o.box.y ||
          box.w != o.box.w || box.h != o.box.h || texture != o.texture || updates != o.updates || wrap != o.wrap) {
        return false;
      }
      return indices == o.indices && positions == o.positions && uvs == o.uvs;
    }
  };
  struct Layer {
    SDL_Rect box{0, 0, 0, 0};  // y down; empty: nothing to composite
    const Coverage* coverage = nullptr;
    Bytes kept;
    int64_t triangles = 0;  // drawn before the children
  };
  RenderTarget* target = nullptr;
  uint64_t generation = 0;
  int width = 0, height = 0;
  SDL_Texture* upload = nullptr;  // where composited pixels go back to the screen
  std::vector<Layer> layers;      // reused; `depth` of them in use
  size_t depth = 0;
  std::vector<std::unique_ptr<Coverage>> coverages;
  Coverage wanted;  // what the mask being begun needs, compared with what is kept
  Bytes pixels;
  bool failed = false;  // logged once

  void Forget() {
    // The SDL renderer that made the texture destroys it with itself.
    if (upload && target && generation == target->Generation()) SDL_DestroyTexture(upload);
    upload = nullptr;
  }
  // The upload texture for the target as it is now; false when SDL cannot make it.
  bool Ready() {
    if (generation != target->Generation() || width != target->Width() || height != target->Height()) {
      Forget();
      generation = target->Generation();
      width = target->Width();
      height = target->Height();
    }
    if (!upload) {
      upload = SDL_CreateTexture(target->Sdl(), SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, width, height);
    }
    if (upload) return true;
    if (!failed) Log::Error(std::string("renderer: no layer for shaped masks; they clip as rectangles: ") + SDL_GetError());
    failed = true;
    return false;
  }
  Coverage& CoverageOf(int64_t mask) {
    for (auto& c : coverages) {
      if (c->mask == mask) return *c;
    }
    coverages.push_back(std::make_unique<Coverage>());
    coverages.back()->mask = mask;
    return *coverages.back();
  }
  // Forgets the coverage of masks not drawn in the last frame.
  void NewFrame() {
    depth = 0;
    std::erase_if(coverages, [](const auto& c) { return !c->used; });
    for (auto& c : coverages) c->used = false;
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

// The coverage of the mesh over its box: for each pixel centre inside a triangle, the texture's
// alpha at the (perspective-correct) texture coordinates there; where triangles overlap the
// larger. Triangles reaching behind the eye are left out, as they are when drawn.
void Renderer::MaskWork::Coverage::Rasterise(const Texture2D* image) {
  Coverage& c = *this;
  c.alpha.assign(static_cast<size_t>(c.box.w) * static_cast<size_t>(c.box.h), 0);
  struct Corner {
    float x, y, w, u, v;  // screen (y down), 1 / w, and u / w, v / w
  };
  auto corner = [&](uint32_t i) {
    const Vector3& p = c.positions[i];
    const Vector4 k = c.mvp * Vector4(p.x, p.y, p.z, 1);
    Corner out{0, 0, 0, 0, 0};
    if (!(k.w > 1e-6f)) return out;
    out.w = 1 / k.w;
    out.x = c.pixels.x + (k.x * out.w + 1) / 2 * c.pixels.width;
    out.y = static_cast<float>(c.height) - (c.pixels.y + (k.y * out.w + 1) / 2 * c.pixels.height);
    out.u = c.uvs[i].x * out.w;
    out.v = c.uvs[i].y * out.w;
    return out;
  };
  const size_t count = c.positions.size();
  for (size_t t = 0; t + 2 < c.indices.size(); t += 3) {
    if (c.indices[t] >= count || c.indices[t + 1] >= count || c.indices[t + 2] >= count) continue;
    const Corner a = corner(c.indices[t]), b = corner(c.indices[t + 1]), d = corner(c.indices[t + 2]);
    if (a.w <= 0 || b.w <= 0 || d.w <= 0) continue;
    const float area = (b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y);
    if (!(std::fabs(area) > 1e-9f)) continue;
    const float x0 = std::max(static_cast<float>(c.box.x), std::min({a.x, b.x, d.x}));
    const float x1 = std::min(static_cast<float>(c.box.x + c.box.w), std::max({a.x, b.x, d.x}));
    const float y0 = std::max(static_cast<float>(c.box.y), std::min({a.y, b.y, d.y}));
    const float y1 = std::min(static_cast<float>(c.box.y + c.box.h), std::max({a.y, b.y, d.y}));
    if (!(x0 < x1) || !(y0 < y1)) continue;  // also NaN
    const int px0 = static_cast<int>(std::floor(x0 - 0.5f)) + 1, px1 = static_cast<int>(std::ceil(x1 - 0.5f));
    const int py0 = static_cast<int>(std::floor(y0 - 0.5f)) + 1, py1 = static_cast<int>(std::ceil(y1 - 0.5f));
    for (int py = std::max(py0, c.box.y); py < std::min(py1 + 1, c.box.y + c.box.h); ++py) {
      const float y = static_cast<float>(py) + 0.5f;
      for (int px = std::max(px0, c.box.x); px < std::min(px1 + 1, c.box.x + c.box.w); ++px) {
        const float x = static_cast<float>(px) + 0.5f;
        // Barycentric weights of the pixel centre, either winding.
        const float s = ((x - a.x) * (d.y - a.y) - (d.x - a.x) * (y - a.y)) / area;
        const float r = ((b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y)) / area;
        if (s < 0 || r < 0 || s + r > 1) continue;
        float shape = 1;
        if (image) {
          const float q = 1 - s - r;
          const float w = q * a.w + s * b.w + r * d.w;
          shape = ui::SampleAlpha(*image, (q * a.u + s * b.u + r * d.u) / w, (q * a.v + s * b.v + r * d.v) / w);
        }
        uint8_t& out = c.alpha[static_cast<size_t>(py - c.box.y) * static_cast<size_t>(c.box.w) +
                               static_cast<size_t>(px - c.box.x)];
        out = std::max(out, static_cast<uint8_t>(std::lround(shape * 255)));
      }
    }
  }
}

size_t Renderer::MaskLayerCount() const noexcept { return maskWork_ ? maskWork_->depth : 0; }

void Renderer::BeginMasks(const SceneObject& so, const Projection& projection) {
  for (const auto& c : so.Components()) {
    const auto kind = static_cast<ui::WalkKind>(c->WalkTag());
    if ((kind != ui::WalkKind::RectMask && kind != ui::WalkKind::Mask) || c->IsDestroyed() ||
        !static_cast<const Behaviour&>(*c).IsEnabled()) {
      continue;
    }
    if (kind == ui::WalkKind::RectMask) {
      auto* rect = static_cast<const ui::RectMask2D*>(c.get());
      if (auto local = rect->LocalClipRect()) PushEdges(so, *local, rect->GetSoftness(), projection);
    } else {
      auto* mask = static_cast<const ui::Mask*>(c.get());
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
  const int h = target_->Height();
  const PixelBox box = PixelBoxOf(*ScreenClip(*world, so.GetPosition().z, projection), target_->Width(), h);
  if (box.w <= 0 || box.h <= 0 || !work.Ready()) return;

  MaskWork::Coverage& wanted = work.wanted;
  wanted.mvp = projection.viewProjection * so.LocalToWorldMatrix();
  wanted.pixels = projection.pixels;
  wanted.height = h;
  wanted.box = {box.x, box.y, box.w, box.h};
  const auto texture = graphic.GetMainTexture();
  wanted.texture = texture ? texture->GetInstanceID() : 0;
  wanted.updates = texture ? texture->UpdateCount() : 0;
  wanted.wrap = texture ? static_cast<int>(texture->wrapMode) : 0;
  const ui::VertexHelper& mesh = graphic.Mesh();
  wanted.indices = mesh.indices;
  wanted.positions.clear();
  wanted.uvs.clear();
  for (const ui::UIVertex& v : mesh.vertices) {
    wanted.positions.push_back(v.position);
    wanted.uvs.push_back(v.uv0);
  }
  MaskWork::Coverage& coverage = work.CoverageOf(mask.GetInstanceID());
  coverage.used = true;
  if (!coverage.Matches(wanted)) {
    const int64_t id = coverage.mask;
    std::swap(coverage, wanted);
    coverage.mask = id;
    coverage.used = true;
    coverage.Rasterise(texture.get());
  }
  if (!ReadBox(target_->Sdl(), coverage.box, layer.kept)) return;
  layer.coverage = &coverage;
  layer.box = coverage.box;
  layer.triangles = stats_.triangles;
}

void Renderer::EndLayer() {
  MaskWork& work = *maskWork_;
  const MaskWork::Layer& layer = work.layers[--work.depth];
  if (layer.box.w <= 0) return;
  FlushBatch();
  if (stats_.triangles == layer.triangles) return;  // the children drew nothing
  SDL_Renderer* r = target_->Sdl();
  if (!ReadBox(r, layer.box, work.pixels)) return;
  uint8_t* drawn = work.pixels.data();
  const uint8_t* kept = layer.kept.data();
  const std::vector<uint8_t>& alpha = layer.coverage->alpha;
  for (size_t i = 0; i < alpha.size(); ++i) {
    const int m = alpha[i];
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

void Renderer::NewMaskFrame() {
  edges_.clear();
  if (maskWork_) maskWork_->NewFrame();
}

}  // namespace engine::render
