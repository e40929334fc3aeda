#pragma once
// The UI text element: a graphic whose vertex stream is the text generator's quads laid out in
// the layout rectangle. Every setter marks the mesh dirty; the canvas update (or Rebuild) lays
// the text out again. `GetGenerator()` is the generator of the last build: its line count,
// per-character positions and the quad each source character made.

#include <memory>
#include <optional>
#include <string>

#include "engine/text/text_generator.h"
#include "engine/ui/graphic.h"

namespace engine::ui {

// The generator's quads as drawn quads sampling the shared glyph atlas, positions scaled by
// `scale` then moved by `offset`. Every text element builds its stream with it.
void AppendGlyphQuads(const text::TextGenerator& generator, VertexHelper& vh, float scale, Vector3 offset);

class Text : public Graphic {
 public:
  using FontStyle = text::FontStyle;
  using TextAnchor = text::TextAnchor;
  using HorizontalWrapMode = text::HorizontalWrapMode;
  using VerticalWrapMode = text::VerticalWrapMode;

  [[nodiscard]] const std::string& GetText() const noexcept { return text_; }
  void SetText(std::string text);
  // nullptr means the default font.
  [[nodiscard]] const std::shared_ptr<text::Font>& GetFont() const noexcept { return settings_.font; }
  void SetFont(std::shared_ptr<text::Font> font);
  [[nodiscard]] int GetFontSize() const noexcept { return fontSize_; }
  // Clamped to 0..1000 (0 draws nothing).
  void SetFontSize(int size);
  [[nodiscard]] FontStyle GetFontStyle() const noexcept { return settings_.fontStyle; }
  void SetFontStyle(FontStyle style);
  [[nodiscard]] TextAnchor GetAlignment() const noexcept { return settings_.alignment; }
  void SetAlignment(TextAnchor anchor);
  [[nodiscard]] bool GetSupportRichText() const noexcept { return settings_.richText; }
  void SetSupportRichText(bool on);
  [[nodiscard]] float GetLineSpacing() const noexcept { return settings_.lineSpacing; }
  // A non-finite spacing keeps the old one.
  void SetLineSpacing(float spacing);
  [[nodiscard]] HorizontalWrapMode GetHorizontalOverflow() const noexcept { return settings_.horizontalOverflow; }
  void SetHorizontalOverflow(HorizontalWrapMode mode);
  [[nodiscard]] VerticalWrapMode GetVerticalOverflow() const noexcept { return settings_.verticalOverflow; }
  void SetVerticalOverflow(VerticalWrapMode mode);
  [[nodiscard]] bool GetResizeTextForBestFit() const noexcept { return settings_.resizeTextForBestFit; }
  void SetResizeTextForBestFit(bool on);
  [[nodiscard]] int GetResizeTextMinSize() const noexcept { return settings_.resizeTextMinSize; }
  void SetResizeTextMinSize(int size);
  [[nodiscard]] int GetResizeTextMaxSize() const noexcept { return settings_.resizeTextMaxSize; }
  void SetResizeTextMaxSize(int size);

  // The generator's settings for a rectangle: this element's fields with the colour and `rect`.
  [[nodiscard]] text::TextSettings GenerationSettings(const Rect& rect) const;
  // The width of the widest line unwrapped, and the height wrapped at the rectangle's width.
  [[nodiscard]] float GetPreferredWidth();
  [[nodiscard]] float GetPreferredHeight();
  float PreferredSize(int axis) override { return axis == 0 ? GetPreferredWidth() : GetPreferredHeight(); }

  // Scrolling along one axis (an input field keeping its caret in view): along it the text is
  // laid out without limit, drawn moved by the offset and cut at the rectangle's edges.
  // GetGenerator() keeps the unmoved layout.
  enum class ScrollAxis { None = 0, Horizontal = 1, Vertical = 2 };
  [[nodiscard]] ScrollAxis GetScrollAxis() const noexcept { return scrollAxis_; }
  [[nodiscard]] float GetScrollOffset() const noexcept { return scrollOffset_; }
  void SetScroll(ScrollAxis axis, float offset);
  // The scroll offset as a vector of the element's local space.
  [[nodiscard]] Vector2 ScrollVector() const noexcept {
    return scrollAxis_ == ScrollAxis::Horizontal ? Vector2(scrollOffset_, 0)
           : scrollAxis_ == ScrollAxis::Vertical ? Vector2(0, scrollOffset_)
                                                 : Vector2(0, 0);
  }

  // The shared glyph atlas: the mesh's first UV set points into it.
  [[nodiscard]] std::shared_ptr<Texture2D> GetMainTexture() const override;

  // The layout of the last build (built now when the mesh is dirty).
  [[nodiscard]] const text::TextGenerator& GetGenerator();
  // The href of the <a> link under a point of the element's local space (the mesh's space);
  // none outside every link, or with rich text off.
  [[nodiscard]] std::optional<std::string> GetLinkAt(Vector2 localPoint);

 protected:
  void PopulateMesh(VertexHelper& vh) override;
  void OnVerticesDirty() noexcept override { preferredValid_ = false; }
  [[nodiscard]] bool MeshStale() const noexcept override;

 private:
  std::string text_;
  int fontSize_ = 14;
  text::TextSettings settings_;
  text::TextGenerator generator_;
  text::TextGenerator measure_;  // preferred sizes, so they do not disturb the drawn layout
  float preferredWidth_ = 0, preferredHeight_ = 0, measuredAtWidth_ = -1;
  bool preferredValid_ = false;
  uint32_t atlasGeneration_ = 0;
  ScrollAxis scrollAxis_ = ScrollAxis::None;
  float scrollOffset_ = 0;
};

}  // namespace engine::ui
