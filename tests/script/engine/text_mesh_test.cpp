// Scripts build the advanced text element and a 3D text mesh and ask which link is under a point.

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace enginelua_test {
namespace {

using TextMeshScriptTest = EngineLuaTest;

// The script takes its test point from the laid-out glyph itself, so the link check does not
// depend on the font's measurements. Index 14 counts from 0 in the raw text, tags included: the
// opening tag fills 3 to 13, so 14 is the h of "here". Its quad q owns vertices q * 4 to q * 4 +
// 3, and the midpoint of two opposite corners is its centre.
TEST_F(TextMeshScriptTest, ScriptBuildsTextElementsAndFindsLinks) {
  Run(R"(
    local label = Engine.SceneObject("Label")
    local rt = label:AddComponent("Engine.RectTransform")
    rt.sizeDelta = Engine.Vector2(400, 100)
    local t = label:AddComponent("Engine.TextMeshUI")
    t.fontSize = 20
    t.text = "go <a href=u1>here</a>"
    t.enableWordWrapping = false
    wrap = t.enableWordWrapping
    count = t.characterCount
    local pref = t:GetPreferredValues()
    prefWidth = pref.x
    -- the centre of the h: first vertex of its quad and the opposite corner
    local g = t.cachedTextGenerator
    local q = g:QuadOf(14)
    local a, c = g:GetVertexPosition(q * 4), g:GetVertexPosition(q * 4 + 2)
    local centre = Engine.Vector2((a.x + c.x) / 2, (a.y + c.y) / 2)
    href = t:GetLinkAt(centre)
    fromGenerator = g:GetLinkAt(centre)
    none = t:GetLinkAt(Engine.Vector2(-1000, -1000))

    local m = Engine.SceneObject("Sign"):AddComponent("Engine.TextMesh")
    m.text = "3D"
    m.anchor = Engine.TextAnchor.MiddleCenter
    m.alignment = Engine.TextAlignment.Center
    m.characterSize = 0.5
    meshVertices = m.vertexCount
    meshWidth = m.size.x
    badAnchor = pcall(function() m.anchor = 9 end)
  )");
  EXPECT_FALSE(Eval<bool>("wrap"));
  // The letters of "go" and "here" make 6; neither the space nor the tag counts.
  EXPECT_EQ(Eval<int>("count"), 6);
  EXPECT_GT(Eval<float>("prefWidth"), 0);
  EXPECT_EQ(Eval<std::string>("href"), "u1");
  EXPECT_EQ(Eval<std::string>("fromGenerator"), "u1");
  // A point far from the text gives nil, not an empty string.
  EXPECT_TRUE(Eval<bool>("none == nil"));
  // Two characters with four vertices each.
  EXPECT_EQ(Eval<int>("meshVertices"), 8);
  EXPECT_GT(Eval<float>("meshWidth"), 0);
  // pcall returns false when the assignment raises an error, so false here means that anchor value
  // 9 was refused.
  EXPECT_FALSE(Eval<bool>("badAnchor"));
}

// Layer and order are read before the script sets them, to check the defaults, and again
// afterwards, to check that both kinds of text store them.
TEST_F(TextMeshScriptTest, ScriptSortsWorldTextsAndSetsTabStops) {
  Run(R"(
    local w = Engine.SceneObject("Label"):AddComponent("Engine.TextMeshWorld")
    layer, order = w.sortingLayerName, w.sortingOrder
    w.sortingLayerName = "Front"
    w.sortingOrder = -3
    worldLayer, worldOrder = w.sortingLayerName, w.sortingOrder
    local m = Engine.SceneObject("Sign"):AddComponent("Engine.TextMesh")
    m.sortingLayerName = "Back"
    m.sortingOrder = 7
    meshLayer, meshOrder = m.sortingLayerName, m.sortingOrder
    m.text = "a\tb"
    local four = m.size.x
    m.tabSize = 12
    wider = m.size.x > four
    tab = m.tabSize
  )");
  EXPECT_EQ(Eval<std::string>("layer"), "Default");
  EXPECT_EQ(Eval<int>("order"), 0);
  EXPECT_EQ(Eval<std::string>("worldLayer"), "Front");
  // A negative order is kept as it is, not clamped to zero.
  EXPECT_EQ(Eval<int>("worldOrder"), -3);
  EXPECT_EQ(Eval<std::string>("meshLayer"), "Back");
  EXPECT_EQ(Eval<int>("meshOrder"), 7);
  // The tab pushes b to the next stop, so the same text gets wider once the stops lie further
  // apart.
  EXPECT_TRUE(Eval<bool>("wider"));
  EXPECT_EQ(Eval<float>("tab"), 12);
}

}  // namespace
}  // namespace enginelua_test
