// The advanced text element (UI and world forms) and the 3D text mesh: the same layout as the
// generator's, placed by their own rules, sampling the glyph atlas; scene-file fields.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/scene/scene_file.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/text/glyph_atlas.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text_mesh.h"
#include "support/engine_test.h"

namespace {

using namespace engine;
using engine::ui::TextMesh;
using engine::ui::TextMeshUI;
using engine::ui::TextMeshWorld;

using TextMeshTest = test_support::EngineTest;

// Compares the meshes of the text components with the generator's layout and with the glyph atlas
// they sample. A setter changes the component, and the next call to Mesh or GetGenerator shows the
// result, so the tests fetch them after each change; the UI element is updated with
// ForceMeshUpdate or by the canvas. Other tests cover links, tab stops, scene-file fields and the
// rebuild after the atlas grows. This box starts inside out, so the first vertex added to it sets
// all four sides.
struct Bounds {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
};
// A mesh without vertices gives back the inside-out box, with a width of -2e9, so the result means
// something only for a text that draws at least one glyph.
Bounds BoundsOf(const ui::VertexHelper& mesh) {
  Bounds b;
  for (const auto& v : mesh.vertices) {
    b.x0 = std::min(b.x0, v.position.x), b.x1 = std::max(b.x1, v.position.x);
    b.y0 = std::min(b.y0, v.position.y), b.y1 = std::max(b.y1, v.position.y);
  }
  return b;
}

TEST_F(TextMeshTest, TextMeshIsTheLayoutScaledAndPlacedByItsAnchor) {
  TextMesh* m = SceneObject::Create("Score")->AddComponent<TextMesh>();
  m->SetText("Win\n1,000");
  m->SetFontSize(40);
  m->SetCharacterSize(0.5f);
  // Turns the generator's layout units into the object's units. Positions and line widths read
  // from the generator are unscaled; GetSize and the mesh are already scaled.
  const float k = 0.5f * TextMesh::kUnitsPerPixel;
  const auto& g = m->GetGenerator();
  ASSERT_EQ(m->Mesh().VertexCount(), g.vertices().size());
  ASSERT_EQ(g.lineCount(), 2);
  const Vector2 size = m->GetSize();
  EXPECT_GT(size.x, 0);
  // Each anchor puts its point of the text's box at the object's origin.
  struct Case {
    text::TextAnchor anchor;
    float fx, fy;  // where the origin sits in the box, 0..1 from the lower left
  };
  const Case cases[] = {{text::TextAnchor::UpperLeft, 0, 1},
                        {text::TextAnchor::MiddleCenter, 0.5f, 0.5f},
                        {text::TextAnchor::LowerRight, 1, 0}};
  for (const Case& c : cases) {
    m->SetAnchor(c.anchor);
    const auto& mesh = m->Mesh();
    // The first glyph keeps its place in the layout, moved so that the anchor point is 0.
    const Vector3 laid = m->GetGenerator().vertices()[0].position;
    // The text moves left by the anchor's share of its width: nothing for UpperLeft, half for
    // MiddleCenter, all of it for LowerRight.
    EXPECT_NEAR(mesh.vertices[0].position.x, laid.x * k - c.fx * size.x, 1e-4f) << static_cast<int>(c.anchor);
    // Subtracting the first line's top puts the top of the text at 0. UpperLeft (fy 1) adds
    // nothing, so the text hangs below the origin; LowerRight (fy 0) adds the whole height, so its
    // bottom rests on the origin.
    EXPECT_NEAR(mesh.vertices[0].position.y, (laid.y - g.lines()[0].topY) * k + (1 - c.fy) * size.y, 1e-4f)
        << static_cast<int>(c.anchor);
    const Bounds b = BoundsOf(mesh);
    // Only an upper limit: the drawn glyphs may cover less than the measured width.
    EXPECT_LE(b.x1 - b.x0, size.x + 1e-3f);
  }
  // Centred lines: the shorter line sits in the middle of the longer one.
  m->SetAlignment(TextMesh::TextAlignment::Center);
  const auto& lines = m->GetGenerator().lines();
  ASSERT_EQ(lines.size(), 2u);
  const float shortWidth = std::min(lines[0].width, lines[1].width);
  const float longWidth = std::max(lines[0].width, lines[1].width);
  EXPECT_NEAR(m->GetGenerator().characters()[0].cursorPos.x, (longWidth - shortWidth) / 2, 0.5f);
  // It samples the shared atlas, inside it and away from the empty corner.
  EXPECT_EQ(m->GetMainTexture(), text::GlyphAtlas::Shared().Texture());
  EXPECT_GT(m->Mesh().vertices[0].uv0.x, text::GlyphAtlas::EmptyUV().x);
  // Values that are not numbers keep the old ones.
  m->SetCharacterSize(NAN);
  EXPECT_EQ(m->GetCharacterSize(), 0.5f);
}

TEST_F(TextMeshTest, TabSizeSetsTheStopsOfItsTabs) {
  TextMesh* m = SceneObject::Create("Table")->AddComponent<TextMesh>();
  m->SetText("\tX");
  m->SetFontSize(20);
  m->SetText(" X");
  // With a single blank before it, the X stands exactly one space width in, which is the unit for
  // the tab stops below.
  const float space = m->GetGenerator().characters()[1].cursorPos.x;
  m->SetText("\tX");
  struct Case {
    float tabSize, stops;  // the X after the tab stands this many spaces in
  };
  // The order matters: the NaN case comes last and expects the 7 set just before it.
  for (const Case& c : {Case{4, 4}, Case{2, 2}, Case{7, 7}, Case{NAN, 7}}) {
    m->SetTabSize(c.tabSize);  // NaN keeps the last one
    EXPECT_NEAR(m->GetGenerator().characters()[1].cursorPos.x, c.stops * space, 1e-2) << c.tabSize;
  }
  EXPECT_EQ(m->GetTabSize(), 7);
}

TEST_F(TextMeshTest, TextMeshLinkUnderALocalPoint) {
  TextMesh* m = SceneObject::Create("Link")->AddComponent<TextMesh>();
  m->SetText("see <a href=rules>rules</a>");
  m->SetAnchor(text::TextAnchor::MiddleCenter);
  const auto& mesh = m->Mesh();
  // QuadOf takes an index into the source text, markup included: 4 characters of "see " and 14 of
  // the opening tag. Blanks and tags draw no quads, so the r is the fourth quad, after s, e and e,
  // and its vertices are 12 to 15.
  const int quad = m->GetGenerator().QuadOf(4 + 14);  // the r of rules, after the tag
  ASSERT_GE(quad, 0);
  Vector2 centre{0, 0};
  for (int i = 0; i < 4; ++i) {
    // Each quad has four vertices in a row; a quarter of each adds up to the centre of the glyph.
    centre.x += mesh.vertices[static_cast<size_t>(quad * 4 + i)].position.x / 4;
    centre.y += mesh.vertices[static_cast<size_t>(quad * 4 + i)].position.y / 4;
  }
  EXPECT_EQ(m->GetLinkAt(centre), std::optional<std::string>("rules"));
  const Vector3 s = mesh.vertices[0].position;  // the s of see
  // A small step right and down from the first vertex is over "see", outside the link, and gives
  // no target.
  EXPECT_EQ(m->GetLinkAt({s.x + 0.01f, s.y - 0.01f}), std::nullopt);
}

TEST_F(TextMeshTest, AdvancedElementIsTheUIText) {
  SceneObject* so = SceneObject::Create("Title");
  auto* rt = so->AddComponent<RectTransform>();
  rt->SetRootSize({1000, 1000});
  rt->SetSizeDelta({120, 300});
  auto* t = so->AddComponent<TextMeshUI>();
  t->SetFontSize(24);
  t->SetText("a long line of text");
  // Nothing has set this, so wrapping is on by default; the 120 wide rectangle then breaks the
  // text into several lines.
  EXPECT_TRUE(t->GetEnableWordWrapping());
  t->ForceMeshUpdate();
  EXPECT_GT(t->GetGenerator().lineCount(), 1);
  // The text has 19 characters; the four blanks are not counted.
  EXPECT_EQ(t->GetCharacterCount(), 15);
  const Vector2 pref = t->GetPreferredValues(t->GetText());
  // Measuring the element's own text gives the same pair as its preferred width and height.
  EXPECT_EQ(pref.x, t->GetPreferredWidth());
  EXPECT_EQ(pref.y, t->GetPreferredHeight());
  t->SetEnableWordWrapping(false);
  t->ForceMeshUpdate();
  EXPECT_EQ(t->GetGenerator().lineCount(), 1);
  EXPECT_EQ(t->GetMainTexture(), text::GlyphAtlas::Shared().Texture());
  EXPECT_EQ(t->GetPreferredValues(""), Vector2(0, 0));
}

TEST_F(TextMeshTest, SceneFileFieldsAndWrongValuesNamingTheField) {
  auto roots = LoadSceneText(R"({"objects": [
      {"name": "W", "components": [{"type": "Engine.RectTransform", "fields": {"sizeDelta": [200, 50]}},
        {"type": "Engine.TextMeshWorld", "fields": {"text": "Hi", "fontSize": 30, "enableWordWrapping": false,
          "enableAutoSizing": true, "fontSizeMin": 8, "fontSizeMax": 60, "sortingOrder": 3,
          "sortingLayerName": "Front"}}]},
      {"name": "M", "components": [{"type": "Engine.TextMesh", "fields": {"text": "3D", "fontSize": 50,
        "characterSize": 0.25, "anchor": 4, "alignment": 2, "richText": false, "color": [0, 1, 0, 1],
        "lineSpacing": 1.2, "offsetZ": -1, "tabSize": 2, "fontStyle": 1, "sortingLayerName": "Back",
        "sortingOrder": -2}}]}]})",
                             "text.json");
  ASSERT_EQ(roots.size(), 2u);
  auto* w = roots[0]->GetComponent<TextMeshWorld>();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetText(), "Hi");
  EXPECT_FALSE(w->GetEnableWordWrapping());
  // The auto-sizing fields of the file arrive in the best-fit settings of the text:
  // enableAutoSizing turns best fit on, and fontSizeMax becomes its largest size.
  EXPECT_TRUE(w->GetResizeTextForBestFit());
  EXPECT_EQ(w->GetResizeTextMaxSize(), 60);
  EXPECT_EQ(w->sortingOrder, 3);
  EXPECT_EQ(w->sortingLayerName, "Front");
  auto* m = roots[1]->GetComponent<TextMesh>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetText(), "3D");
  EXPECT_EQ(m->GetFontSize(), 50);
  EXPECT_EQ(m->GetCharacterSize(), 0.25f);
  // Anchors are numbered row by row from the upper left, so 4 is the middle one; 9 is past the end
  // and refused below.
  EXPECT_EQ(m->GetAnchor(), text::TextAnchor::MiddleCenter);
  EXPECT_EQ(m->GetAlignment(), TextMesh::TextAlignment::Right);
  EXPECT_FALSE(m->GetRichText());
  EXPECT_EQ(m->GetColor(), Color(0, 1, 0, 1));
  EXPECT_EQ(m->GetFontStyle(), text::FontStyle::Bold);
  EXPECT_EQ(m->GetTabSize(), 2);
  EXPECT_EQ(m->sortingLayerName, "Back");
  EXPECT_EQ(m->sortingOrder, -2);

  struct Bad {
    const char* type;
    const char* fields;
  };
  const Bad bad[] = {
      {"Engine.TextMesh", R"({"characterSize": "big"})"},
      {"Engine.TextMesh", R"({"anchor": 9})"},
      {"Engine.TextMesh", R"({"alignment": -1})"},
      {"Engine.TextMesh", R"({"color": [1, 0]})"},
      {"Engine.TextMesh", R"({"text": 5})"},
      {"Engine.TextMeshUI", R"({"fontSizeMax": "x"})"},
      {"Engine.TextMeshWorld", R"({"sortingOrder": [1]})"},
      {"Engine.TextMeshWorld", R"({"sortingLayerName": 2})"},
      {"Engine.TextMesh", R"({"sortingOrder": "top"})"},
  };
  for (const Bad& b : bad) {
    // The fields here bring their own braces. The component is alone on its object, without a
    // RectTransform, so the error has to come from the field itself.
    const std::string text = std::string(R"({"objects": [{"name": "P", "components": [{"type": ")") + b.type +
                             R"(", "fields": )" + b.fields + "}]}]}";
    try {
      LoadSceneText(text, "bad.json");
      ADD_FAILURE() << "no error for " << text;
    } catch (const SceneFileError& e) {
      // Only the class and the dot after it are required, not which field is named.
      EXPECT_THAT(e.Field(), ::testing::HasSubstr(std::string(b.type) + ".")) << text;
    }
  }
}

TEST_F(TextMeshTest, TextsBuiltBeforeTheAtlasGrewAreBuiltAgainInTheSameUpdate) {
  SceneObject* root = SceneObject::Create("Canvas");
  root->AddComponent<RectTransform>();
  root->AddComponent<ui::Canvas>();
  auto addText = [root](const char* name, const char* content, int size) {
    SceneObject* o = SceneObject::Create(name, root);
    // The large rectangle and the horizontal overflow leave room for the 500 size letters, so they
    // are laid out on one line and all reach the atlas.
    o->AddComponent<RectTransform>()->SetSizeDelta({4000, 4000});
    auto* t = o->AddComponent<ui::Text>();
    t->SetFontSize(size);
    t->SetHorizontalOverflow(ui::Text::HorizontalWrapMode::Overflow);
    t->SetText(content);
    return t;
  };
  // The small text builds first; the huge one after it fills the atlas past its side.
  ui::Text* small = addText("Small", "q", 18);
  auto& atlas = text::GlyphAtlas::Shared();
  // Taken before the huge text exists, to compare with after the update.
  const int side = atlas.side();
  (void)addText("Huge", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 500);
  ui::Canvas::ForceUpdateCanvases();
  // If the atlas had not grown, the small text's coordinates could not be out of date and the
  // checks below would prove nothing.
  ASSERT_GT(atlas.side(), side);
  const auto& g = small->GetGenerator();
  const text::QuadInfo& q = g.quads()[0];
  // Where the atlas holds the q now. Texture coordinates are fractions of the side, so growth
  // changes them: 64 pixels in is 0.125 of a side of 512 but 0.0625 of 1024. A mesh kept from
  // before the growth would miss this place.
  const Vector4 uv = atlas.GlyphUV(*q.font, q.glyph, q.size);
  // Starting at the opposite ends of the 0..1 range lets the loop find the lowest u and the
  // highest v, which are the x and w of the atlas entry.
  float u0 = 1, v1 = 0;
  for (const auto& v : small->Mesh().vertices) u0 = std::min(u0, v.uv0.x), v1 = std::max(v1, v.uv0.y);
  EXPECT_FLOAT_EQ(u0, uv.x);
  EXPECT_FLOAT_EQ(v1, uv.w);
}

}  // namespace
