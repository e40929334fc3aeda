// Assets from Lua: textures, text assets, sprites, materials, audio and animation clips, and the
// ownership of assets a script creates.

#include <gmock/gmock.h>

#include "engine/assets/animation_clip.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/texture.h"
#include "engine_fixture.h"

namespace enginelua_test {
namespace {

using ::testing::HasSubstr;

// Runs short Lua scripts that create and change assets, then reads the results back through Lua
// expressions, expected errors and counted log lines. Scripts leave their objects in Lua globals,
// so the order of statements inside a test matters. Textures, text, sprites and materials are made
// by the script, while the audio and animation clips are built in C++ and handed over as globals.
class AssetTest : public EngineLuaTest {};

TEST_F(AssetTest, TexturePixelsRoundTripThroughPng) {
  Run(R"(
    tex = Engine.Texture2D(4, 2)
    tex:SetPixel(1, 1, Engine.Color32(10, 20, 30, 255))
    tex:Apply()
    png = tex:EncodeToPNG()
    copy = Engine.Texture2D(1, 1)
    ok = copy:LoadImage(png)
  )");
  EXPECT_TRUE(Eval<bool>("ok and copy.width == 4 and copy.height == 2"));
  EXPECT_TRUE(Eval<bool>("copy:GetPixel(1, 1) == Engine.Color32(10, 20, 30, 255)"));
  // The 1 by 1 texture took the picture's size, so it now holds 4 * 2 = 8 pixels.
  EXPECT_EQ(Eval<int>("#copy:GetPixels32()"), 8);
  // A PNG begins with one non-text byte, so the letters sit at Lua positions 2 to 4.
  EXPECT_EQ(Eval<std::string>("png:sub(2, 4)"), "PNG");
  // Only the explicit Apply counts; SetPixel and EncodeToPNG add nothing.
  EXPECT_EQ(Eval<int>("tex.updateCount"), 1);
  EXPECT_FALSE(Eval<bool>("copy:LoadImage('not a picture')"));
  EXPECT_EQ(CountLog("Texture2D.LoadImage: "), 1u) << "only the failed decode is logged";
  // The log gives the input's size: 'not a picture' is 13 characters.
  EXPECT_EQ(CountLog("(13 bytes)"), 1u);
  EXPECT_THAT(ErrorOf("Engine.Texture2D(0, 4)"), HasSubstr("Engine.Texture2D"));
  // Apply(true) ends pixel reading, even at (0, 0), so the pixel checks on copy must come before
  // it.
  Run("copy:Apply(true)");
  EXPECT_THAT(ErrorOf("copy:GetPixel(0, 0)"), HasSubstr("Engine.Texture2D.GetPixel"));
}

TEST_F(AssetTest, ScriptCreatedAssetsLiveUntilDestroyed) {
  Run("tex = Engine.Texture2D(2, 2); weak = setmetatable({Engine.Texture2D(2, 2)}, {__mode = 'v'})");
  // A full collection must not destroy an asset that a Lua global still refers to.
  env->FullGc();
  EXPECT_FALSE(Eval<bool>("Engine.Object.IsNull(tex)"));
  Run("keep = Engine.Texture2D(2, 2); Engine.Object.Destroy(keep)");
  // Destroy gets a frame to take effect. The Lua variable still holds its value afterwards, which
  // is why the check uses IsNull.
  Frame();
  EXPECT_TRUE(Eval<bool>("Engine.Object.IsNull(keep)"));
  EXPECT_THAT(ErrorOf("return keep.width"), HasSubstr("the Engine.Texture2D object is destroyed"));
}

TEST_F(AssetTest, TextSpriteMaterialAudioAndAnimation) {
  // Lua receives the escape \0 and turns it into a zero byte, so the text is three bytes long and
  // must not be cut at the zero.
  Run("t = Engine.TextAsset('a\\0b', 'notes')");
  EXPECT_EQ(Eval<int>("#t.bytes"), 3);
  EXPECT_EQ(Eval<std::string>("t.name"), "notes");
  EXPECT_EQ(Eval<std::string>("t.text:sub(3)"), "b");

  // The second rectangle is 16 wide on a texture 8 wide, so Create returns nil instead of a
  // sprite.
  Run(R"(
    tex = Engine.Texture2D(8, 8)
    sp = Engine.Sprite.Create(tex, Engine.Rect(0, 0, 4, 8), Engine.Vector2(0.5, 0.5), 4)
    bad = Engine.Sprite.Create(tex, Engine.Rect(0, 0, 16, 8), Engine.Vector2(0.5, 0.5))
  )");
  env->FullGc();
  EXPECT_TRUE(Eval<bool>("sp.texture == tex and sp.rect == Engine.Rect(0, 0, 4, 8)"));
  // Bounds are the rectangle's size over the pixels per unit: 4 / 4 = 1 and 8 / 4 = 2.
  EXPECT_TRUE(Eval<bool>("sp.bounds == Engine.Vector2(1, 2) and sp.pixelsPerUnit == 4"));
  EXPECT_TRUE(Eval<bool>("bad == nil"));

  Run(R"(
    m = Engine.Material('UI/Default')
    m:SetFloat('_Speed', 2.5)
    m:SetColor('_Color', Engine.Color.red)
  )");
  EXPECT_EQ(Eval<double>("m:GetFloat('_Speed')"), 2.5);
  // A property that was never set reads as nil, not as zero.
  EXPECT_TRUE(Eval<bool>("m:GetColor('_Color') == Engine.Color.red and m:GetFloat('_None') == nil"));
  EXPECT_TRUE(Eval<bool>("m:HasProperty('_Speed') and m.shader == 'UI/Default'"));

  auto clip = std::make_shared<engine::AudioClip>("ding", engine::ToBytes("ID3"), "mp3");
  env->SetGlobal("clip", clip);
  EXPECT_EQ(Eval<std::string>("clip.format .. ':' .. clip.bytes .. ':' .. clip.name"), "mp3:ID3:ding");

  auto anim = std::make_shared<engine::AnimationClip>("win", 2.0f);
  anim->AddEvent({0.5f, "EmitLuaEvent", "win", 0, 3, "", nullptr});
  env->SetGlobal("anim", anim);
  Run("local e = Engine.AnimationEvent(); e.time = 0.1; e.functionName = 'First'; anim:AddEvent(e)");
  // The script's event was added last, but its time of 0.1 puts it before the one at 0.5.
  EXPECT_EQ(Eval<std::string>("anim.events[1].functionName .. ',' .. anim.events[2].stringParameter"), "First,win");
  EXPECT_EQ(Eval<double>("anim.length"), 2.0);
}

}  // namespace
}  // namespace enginelua_test
