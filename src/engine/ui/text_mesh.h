#pragma once
// The advanced text element in its UI form (TextMeshUI, a UI text laid out in its rectangle,
// drawn by its canvas) and its world form (TextMeshWorld, the same element placed on an object
// of the world, drawn in the world's sorting order), and the 3D text mesh (TextMesh, text with
// no rectangle, sized by a character size and placed around the object's origin by an anchor).
// All three lay out with the text generator and sample the shared glyph atlas.

#include <memory>
#include <optional>
#include <string>

#include "engine/math/color.h"
#include "engine/scene/behaviour.h"
#include "engine/text/text_generator.h"
#include "engine/ui/text.h"

namespace engine::ui {

class TextMeshUI : public Text {
 public:
  // Word wrap is the horizontal overflow; auto sizing is best fit between the two sizes.
  [[nodiscard]] bool GetEnableWordWrapping() const noexcept {
    return GetHorizontalOverflow() == HorizontalWrapMode::Wrap;
  }
  void SetEnableWordWrapping(bool on) {
    SetHorizontalOverflow(on ? HorizontalWrapMode::Wrap : HorizontalWrapMode::Overflow);
  }
  // The size `text` would take: unwrapped width, and height wrapped at the rectangle's width.
  [[nodiscard]] Vector2 GetPreferredValues(const std::string& text);
  // Lays the text out now rather than at the next canvas update.
  void ForceMeshUpdate() { Rebuild(); }
  // Characters drawn by the last layout (built now when it is stale).
  [[nodiscard]] int GetCharacterCount() { return GetGenerator().characterCountVisible(); }

 private:
  text::TextGenerator measure_;
};

class TextMeshWorld : public TextMeshUI {
 public:
  // Where the cameras draw it among the sprite renderers: layer, then order in the layer,
  // then farther first.
  std::string sortingLayerName = "Default";
  int sortingOrder = 0;
  // The mesh, built now when a field, the rectangle or the glyph atlas changed (no canvas
  // update reaches an element outside canvases).
  [[nodiscard]] const VertexHelper& WorldMesh();
};

class TextMesh : public Behaviour {
 public:
  // How the lines sit against each other.
  enum class TextAlignment { Left = 0, Center = 1, Right = 2 };
  // A layout pixel is this many world units at character size 1.
  static constexpr float kUnitsPerPixel = 0.1f;

  [[nodiscard]] const std::string& GetText() const noexcept { return text_; }
  void SetText(std::string text);
  // nullptr means the default font.
  [[nodiscard]] const std::shared_ptr<text::Font>& GetFont() const noexcept { return font_; }
  void SetFont(std::shared_ptr<text::Font> font);
  // 0 takes the default size (13); clamped to 0..1000.
  [[nodiscard]] int GetFontSize() const noexcept { return fontSize_; }
  void SetFontSize(int size);
  [[nodiscard]] text::FontStyle GetFontStyle() const noexcept { return fontStyle_; }
  void SetFontStyle(text::FontStyle style);
  // Non-finite values keep the old one.
  [[nodiscard]] float GetCharacterSize() const noexcept { return characterSize_; }
  void SetCharacterSize(float size);
  [[nodiscard]] float GetLineSpacing() const noexcept { return lineSpacing_; }
  void SetLineSpacing(float spacing);
  [[nodiscard]] float GetOffsetZ() const noexcept { return offsetZ_; }
  void SetOffsetZ(float z);
  [[nodiscard]] float GetTabSize() const noexcept { return tabSize_; }
  void SetTabSize(float size);
  [[nodiscard]] text::TextAnchor GetAnchor() const noexcept { return anchor_; }
  void SetAnchor(text::TextAnchor anchor);
  [[nodiscard]] TextAlignment GetAlignment() const noexcept { return alignment_; }
  void SetAlignment(TextAlignment alignment);
  [[nodiscard]] bool GetRichText() const noexcept { return richText_; }
  void SetRichText(bool on);
  [[nodiscard]] const Color& GetColor() const noexcept { return color_; }
  void SetColor(const Color& color);
  // Sorted among the sprite renderers and world texts like them.
  std::string sortingLayerName = "Default";
  int sortingOrder = 0;

  // The vertex stream in the object's local space (built now when stale), and its texture.
  [[nodiscard]] const VertexHelper& Mesh();
  [[nodiscard]] std::shared_ptr<Texture2D> GetMainTexture() const;
  // The layout of the last build, in layout pixels before scaling and anchoring.
  [[nodiscard]] const text::TextGenerator& GetGenerator();
  // The text's size in world units.
  [[nodiscard]] Vector2 GetSize();
  // The href of the <a> link under a point of the object's local space; none outside them.
  [[nodiscard]] std::optional<std::string> GetLinkAt(Vector2 localPoint);

 private:
  void Build();
  [[nodiscard]] float Scale() const noexcept { return characterSize_ * kUnitsPerPixel; }

  std::string text_;
  std::shared_ptr<text::Font> font_;
  int fontSize_ = 0;
  text::FontStyle fontStyle_ = text::FontStyle::Normal;
  float characterSize_ = 1, lineSpacing_ = 1, offsetZ_ = 0, tabSize_ = 4;
  text::TextAnchor anchor_ = text::TextAnchor::UpperLeft;
  TextAlignment alignment_ = TextAlignment::Left;
  bool richText_ = true;
  Color color_{1, 1, 1, 1};

  text::TextGenerator generator_;
  VertexHelper mesh_;
  Vector3 offset_;  // where the layout's origin lands, in world units
  Vector2 size_;    // in layout pixels
  uint32_t atlasGeneration_ = 0;
  bool dirty_ = true;
};

}  // namespace engine::ui
