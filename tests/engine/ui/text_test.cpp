// The UI text element: its vertex stream is the generator's layout in the element's rectangle,
// rebuilt when a field changes; preferred sizes, best fit, and scene-file fields that are wrong.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/scene/class_registry.h"
#include "engine/scene/scene_file.h"
#include "engine/scene/scene_object.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "support/engine_test.h"

namespace {

using namespace engine;
using engine::ui::Text;

class TextTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    object_ = SceneObject::Create("Label");
    rt_ = object_->AddComponent<RectTransform>();
    rt_->SetRootSize({1000, 1000});
    rt_->SetSizeDelta({300, 200});
    text_ = object_->AddComponent<Text>();
    text_->SetFontSize(20);
  }
  // What the generator alone makes of the element's settings.
  text::TextGenerator Expected() {
    text::TextGenerator g;
    g.Populate(text_->GetText(), text_->GenerationSettings(rt_->GetRect()));
    return g;
  }
  SceneObject* object_ = nullptr;
  RectTransform* rt_ = nullptr;
  Text* text_ = nullptr;
};

TEST_F(TextTest, MeshIsTheGeneratorsQuadsInTheRectangleWithTheColour) {
  text_->SetText("Big <color=#ff0000>win</color>");
  text_->color = Color(0, 1, 0, 0.5f);
  text_->SetAlignment(Text::TextAnchor::MiddleCenter);
  text_->Rebuild();
  auto expected = Expected();
  const auto& mesh = text_->Mesh();
  ASSERT_EQ(mesh.vertices.size(), expected.vertices().size());
  ASSERT_EQ(mesh.vertices.size(), 6u * 4);  // "Big" and "win": no quads for the blank or the tags
  EXPECT_EQ(mesh.indices.size(), 6u * 6);
  Rect r = rt_->GetRect();
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    EXPECT_EQ(mesh.vertices[i].position, expected.vertices()[i].position) << i;
    // Texture coordinates point into the glyph atlas, in the direction of the glyph box's.
    const auto& q0 = mesh.vertices[i / 4 * 4];
    const auto& g0 = expected.vertices()[i / 4 * 4];
    EXPECT_GE(mesh.vertices[i].uv0.x, 0) << i;
    EXPECT_LE(mesh.vertices[i].uv0.y, 1) << i;
    EXPECT_EQ(mesh.vertices[i].uv0.x > q0.uv0.x, expected.vertices()[i].uv.x > g0.uv.x) << i;
    EXPECT_GE(mesh.vertices[i].position.x, r.x) << i;
    EXPECT_LE(mesh.vertices[i].position.x, r.x + r.width) << i;
  }
  EXPECT_TRUE(ApproxEqual(mesh.vertices[0].color, Color(0, 1, 0, 0.5f), 0.01f));
  EXPECT_TRUE(ApproxEqual(mesh.vertices[12].color, Color(1, 0, 0, 0.5f), 0.01f));  // markup colour, element alpha
  // The generator of the build reports the quad each source character made.
  const auto& g = text_->GetGenerator();
  EXPECT_EQ(g.QuadOf(0), 0);
  EXPECT_EQ(g.QuadOf(3), -1);  // the blank
  EXPECT_EQ(g.QuadOf(4), -1);  // inside the tag
  EXPECT_EQ(g.lineCount(), 1);
}

TEST_F(TextTest, ChangesMarkTheMeshDirtyAndTheNextBuildFollowsThem) {
  text_->SetText("one");
  text_->Rebuild();
  EXPECT_FALSE(text_->IsDirty());
  EXPECT_EQ(text_->Mesh().VertexCount(), 12u);

  text_->SetText("one");  // the same text changes nothing
  EXPECT_FALSE(text_->IsDirty());
  text_->SetText("three");
  EXPECT_TRUE(text_->IsDirty());
  EXPECT_EQ(text_->GetGenerator().characterCountVisible(), 5);  // built on demand
  EXPECT_EQ(text_->Mesh().VertexCount(), 20u);

  const std::string words = "several words that cannot fit on one line of this width";
  text_->SetText(words);
  text_->SetHorizontalOverflow(Text::HorizontalWrapMode::Overflow);
  EXPECT_EQ(text_->GetGenerator().lineCount(), 1);
  text_->SetHorizontalOverflow(Text::HorizontalWrapMode::Wrap);
  int wrapped = text_->GetGenerator().lineCount();
  EXPECT_GT(wrapped, 1);
  text_->SetLineSpacing(std::numeric_limits<float>::quiet_NaN());  // kept
  EXPECT_EQ(text_->GetLineSpacing(), 1);
  text_->SetFontSize(0);  // nothing drawn, nothing broken
  EXPECT_EQ(text_->GetGenerator().vertices().size(), 0u);
  text_->SetFontSize(1'000'000'000);
  EXPECT_EQ(text_->GetFontSize(), 1000);
}

TEST_F(TextTest, ScrollingMovesTheTextAndCutsItAtTheEdgesAlongItsAxis) {
  rt_->SetSizeDelta({100, 40});  // x -50..50, y -20..20
  text_->SetText("0 0000 0000 0000 0000 0000");  // wider than the rectangle: wraps unscrolled
  text_->Rebuild();
  EXPECT_GT(text_->GetGenerator().lines().size(), 1u);
  const auto laid = text_->Mesh().vertices;

  // Sideways: one line, moved so that the left edge halves the first glyph.
  const float g0 = laid[0].position.x, g1 = laid[2].position.x;
  const float offset = -50 - (g0 + g1) / 2;
  text_->SetScroll(Text::ScrollAxis::Horizontal, offset);
  text_->Rebuild();
  EXPECT_EQ(text_->GetGenerator().lines().size(), 1u);
  const auto& v = text_->Mesh().vertices;
  ASSERT_FALSE(v.empty());
  for (const auto& vertex : v) {
    EXPECT_GE(vertex.position.x, -50 - 1e-4f);
    EXPECT_LE(vertex.position.x, 50 + 1e-4f);
  }
  // The halved glyph: its cut edge on the rectangle's edge, sampling the middle of the glyph.
  ASSERT_EQ(text_->Mesh().indices.size() % 3, 0u);
  int onEdge = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (std::abs(v[i].position.x + 50) > 1e-3f) continue;
    ++onEdge;
    EXPECT_NEAR(v[i].uv0.x, (laid[0].uv0.x + laid[2].uv0.x) / 2, 1e-5f);
  }
  EXPECT_EQ(onEdge, 2);
  EXPECT_NEAR(v[2].position.x, g1 + offset, 1e-4f);  // the kept edge, moved

  // Up and down: wrapped lines, the ones moved out of the rectangle dropped or cut.
  text_->SetScroll(Text::ScrollAxis::Vertical, 25);
  text_->Rebuild();
  EXPECT_GT(text_->GetGenerator().lines().size(), 1u);
  for (const auto& vertex : text_->Mesh().vertices) {
    EXPECT_GE(vertex.position.y, -20 - 1e-4f);
    EXPECT_LE(vertex.position.y, 20 + 1e-4f);
  }
  // Off again: laid out and drawn as before.
  text_->SetScroll(Text::ScrollAxis::None, 0);
  text_->Rebuild();
  EXPECT_EQ(text_->Mesh().vertices.size(), laid.size());
}

TEST_F(TextTest, PreferredSizesFollowTheTextAndTheWidth) {
  const std::string words = "several words that wrap at a narrow width";
  text_->SetText(words);
  text::TextGenerator g;
  auto s = text_->GenerationSettings(rt_->GetRect());
  EXPECT_FLOAT_EQ(text_->GetPreferredWidth(), g.GetPreferredWidth(words, s));
  EXPECT_FLOAT_EQ(text_->GetPreferredHeight(), g.GetPreferredHeight(words, s));
  float wide = text_->GetPreferredHeight();
  rt_->SetSizeDelta({80, 200});  // narrower: more lines, same unwrapped width
  EXPECT_GT(text_->GetPreferredHeight(), wide);
  EXPECT_FLOAT_EQ(text_->GetPreferredWidth(), g.GetPreferredWidth(words, s));
  text_->SetText("");
  EXPECT_EQ(text_->GetPreferredWidth(), 0);
  EXPECT_EQ(text_->GetPreferredHeight(), 0);
  // Measuring leaves the drawn layout alone.
  text_->SetText("abc");
  text_->Rebuild();
  (void)text_->GetPreferredHeight();
  EXPECT_EQ(text_->GetGenerator().vertices().size(), 12u);
}

TEST_F(TextTest, BestFitStaysBetweenMinAndMax) {
  struct Case {
    const char* text;
    int min, max;
    int expectLo, expectHi;
  };
  const Case cases[] = {
      {"x", 10, 40, 40, 40},  // room to spare: the largest
      {"a long text that does not fit this box at any large size at all, not even close", 10, 40, 10, 39},
      {"a long text that does not fit this box at any large size at all, not even close "
       "and more and more and more and more and more and more and more and more",
       30, 40, 30, 30},  // never below the minimum
  };
  text_->SetResizeTextForBestFit(true);
  text_->SetVerticalOverflow(Text::VerticalWrapMode::Truncate);
  rt_->SetSizeDelta({200, 60});
  for (const Case& c : cases) {
    text_->SetText(c.text);
    text_->SetResizeTextMinSize(c.min);
    text_->SetResizeTextMaxSize(c.max);
    float used = text_->GetGenerator().fontSizeUsedForBestFit();
    EXPECT_GE(used, c.expectLo) << c.text;
    EXPECT_LE(used, c.expectHi) << c.text;
  }
}

TEST_F(TextTest, SceneFileFieldsAndWrongValuesNamingTheField) {
  auto roots = LoadSceneText(R"({"objects": [{"name": "L", "components": [
      {"type": "Engine.RectTransform", "fields": {"sizeDelta": [400, 100]}},
      {"type": "Engine.Text", "fields": {"text": "Hello", "fontSize": 32, "alignment": 4, "lineSpacing": 1.5,
        "supportRichText": false, "resizeTextForBestFit": true, "resizeTextMinSize": 12, "resizeTextMaxSize": 48,
        "color": [1, 0, 0, 1]}}]}]})",
                             "ui.json");
  ASSERT_EQ(roots.size(), 1u);
  auto* t = roots[0]->GetComponent<Text>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetText(), "Hello");
  EXPECT_EQ(t->GetFontSize(), 32);
  EXPECT_EQ(t->GetAlignment(), Text::TextAnchor::MiddleCenter);
  EXPECT_EQ(t->GetLineSpacing(), 1.5f);
  EXPECT_FALSE(t->GetSupportRichText());
  EXPECT_EQ(t->GetResizeTextMaxSize(), 48);
  EXPECT_EQ(t->color, Color(1, 0, 0, 1));

  const char* bad[] = {
      R"({"objects": [{"name": "P", "components": [{"type": "Engine.Text", "fields": {"fontSize": "big"}}]}]})",
      R"({"objects": [{"name": "P", "components": [{"type": "Engine.Text", "fields": {"alignment": 12}}]}]})",
      R"({"objects": [{"name": "P", "components": [{"type": "Engine.Text", "fields": {"text": 5}}]}]})",
      R"({"objects": [{"name": "P", "components": [{"type": "Engine.Text", "fields": {"lineSpacing": [1]}}]}]})",
  };
  for (const char* text : bad) {
    try {
      LoadSceneText(text, "bad.json");
      ADD_FAILURE() << "no error for " << text;
    } catch (const SceneFileError& e) {
      EXPECT_THAT(e.Field(), ::testing::HasSubstr("Engine.Text.")) << text;
    }
  }
  const auto* field = ClassRegistry::Find("Engine.Text")->FindField("lineSpacing");
  ASSERT_NE(field, nullptr);
  EXPECT_THROW(field->set(*t, Value(std::numeric_limits<double>::quiet_NaN())), ValueError);
  EXPECT_EQ(t->GetLineSpacing(), 1.5f);
}

}  // namespace
