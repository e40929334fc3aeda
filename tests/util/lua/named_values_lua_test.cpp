// TaggedValue, VarVars and SetGetTag: filled from a scene file, read and written from Lua with the
// members the scene file names, copied by Instantiate, and refused with the field named when a
// value does not fit.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/audio_clip.h"
#include "engine/assets/sprite.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/scene/scene_file.h"
#include "engine/scene/scene_object.h"
#include "support/engine_test.h"
#include "support/lua_test.h"
#include "util/named_values.h"

namespace {

using engine::FieldKind;

// Fixture that replaces the engine's asset lookup with one that makes tiny assets from the path's
// prefix, and builds a two-object scene from JSON wrapped around the fields of a test. A test
// calls Load, takes the component from the global holder and compares what Lua sees with the JSON;
// LoadError is the same route for fields that must be refused.
class NamedValues : public test_support::LuaTest<test_support::EngineTest> {
 protected:
  NamedValues() { quietLog_ = true; }
  void SetUp() override {
    LuaTest::SetUp();
    // Like the built-in resources: an image path is naturally a texture, and a sprite only when
    // asked for one; "missing/..." does not exist.
    engine::SetAssetResolver([this](const std::string& path, FieldKind kind) -> std::shared_ptr<engine::Object> {
      requests.push_back(path + ":" + engine::FieldKindName(kind));
      // The null result is what the loader reports as an asset that is not found.
      if (path.starts_with("missing")) return nullptr;
      if (path.starts_with("img/")) {
        auto tex = std::make_shared<engine::Texture2D>(4, 4);
        tex->SetName(path);
        // Any kind but Sprite gets the texture, a request for a 3D texture as well; the Texture3Ds
        // case of the bad values relies on that mismatch. The assets are named after their path so
        // that tests can tell them apart.
        if (kind != FieldKind::Sprite) return tex;
        auto s = engine::Sprite::Create(tex, engine::Rect(0, 0, 4, 4), {0.5f, 0.5f});
        s->SetName(path);
        return s;
      }
      if (path.starts_with("snd/")) return std::make_shared<engine::AudioClip>(path, engine::Bytes{}, "wav");
      return std::make_shared<engine::TextAsset>(path, engine::Bytes{});
    });
  }
  // The resolver captures this, so it must be gone before the fixture is destroyed; a later load
  // would otherwise call into a dead object.
  void TearDown() override {
    engine::SetAssetResolver(nullptr);
    LuaTest::TearDown();
  }

  // Loads one object "Holder" (with a child "Panel" carrying a layout rectangle) whose component
  // `type` gets `fields`.
  void Load(const std::string& type, const std::string& fields) {
    // type and fields go into the JSON as they are, so fields has to be a complete JSON object.
    // Panel is a child of Holder, hence the path Holder/Panel in references.
    engine::LoadSceneText(R"({"objects": [{"name": "Holder", "components": [{"type": ")" + type +
                              R"(", "fields": )" + fields +
                              R"(}], "children": [{"name": "Panel", "components": [{"type": "Engine.RectTransform"}]}]}]})",
                          "scene.json");
    Run("holder = Engine.SceneObject.Find('Holder')");
  }
  // Catches the loader's own error type and lets others through to fail the test. A load that
  // succeeds gives "(loaded)", which contains none of the expected parts, so a bad value accepted
  // by mistake fails the search.
  std::string LoadError(const std::string& type, const std::string& fields) {
    try {
      Load(type, fields);
    } catch (const engine::SceneFileError& e) {
      return e.what();
    }
    return "(loaded)";
  }

  std::vector<std::string> requests;
};

TEST_F(NamedValues, VarVarsFromASceneFileReadFromLua) {
  // Vectors may be written as arrays or as objects with named parts, and 2147483647 is the largest
  // signed 32-bit integer. Texture3Ds and AnimationClips are left out here and must still read as
  // empty lists, like the four given as [].
  Load("VarVars", R"({
    "Ints": [1, -2, 2147483647], "Strings": ["a", "b"], "Floats": [0.5, 2],
    "Vector2s": [[1, 2]], "Vector3s": [{"x": 1, "y": 2, "z": 3}],
    "SceneObjects": [{"object": "Holder/Panel"}], "Transforms": [{"object": "Holder"}],
    "RectTransforms": [{"object": "Holder/Panel"}],
    "TextAssets": [{"asset": "texts/intro"}], "Sprites": [{"asset": "img/coin"}],
    "Textures": [{"asset": "img/bg"}], "Texture2Ds": [{"asset": "img/bg2"}],
    "AnimationCurves": [{"keys": [{"time": 0, "value": 0}, {"time": 1, "value": 10, "inTangent": 0}]}],
    "AudioClips": [{"asset": "snd/win"}],
    "AudioSources": [], "Colliders": [], "Collider2Ds": [], "ParticleSystems": []})");
  Run("v = holder:GetComponent('VarVars')");
  EXPECT_EQ(Eval<std::string>("table.concat(v.Ints, ',')"), "1,-2,2147483647");
  EXPECT_EQ(Eval<std::string>("table.concat(v.Strings, ',')"), "a,b");
  EXPECT_EQ(Eval<double>("v.Floats[1] + v.Floats[2]"), 2.5);
  EXPECT_EQ(Eval<std::string>("tostring(v.Vector2s[1]) .. tostring(v.Vector3s[1])"), "(1, 2)(1, 2, 3)");
  EXPECT_EQ(Eval<std::string>("v.SceneObjects[1].name .. v.Transforms[1].name"), "PanelHolder");
  EXPECT_TRUE(Eval<bool>("v.RectTransforms[1] == holder:FindChild('Panel'):GetComponent('Engine.RectTransform')"));
  // An img/ path resolves to a texture unless a sprite is requested, so the type name
  // Engine.Sprite proves that the list asks for its own kind.
  EXPECT_EQ(Eval<std::string>("v.TextAssets[1].name .. '|' .. v.Sprites[1].typeName .. '|' .. v.Textures[1].name"),
            "texts/intro|Engine.Sprite|img/bg");
  EXPECT_EQ(Eval<std::string>("v.Texture2Ds[1].typeName .. '|' .. v.AudioClips[1].name"), "Engine.Texture2D|snd/win");
  EXPECT_EQ(Eval<double>("v.AnimationCurves[1]:Evaluate(1)"), 10.0);
  EXPECT_EQ(Eval<int>("#v.AnimationCurves[1].keys"), 2);
  for (const char* empty : {"Texture3Ds", "AnimationClips", "AudioSources", "Colliders", "Collider2Ds", "ParticleSystems"})
    EXPECT_EQ(Eval<int>(std::string("#v.") + empty), 0) << empty;

  // Lists are written whole; the lists of missing component kinds refuse entries.
  Run("v.Ints = {7, 8}; v.Vector3s = {Engine.Vector3(4, 5, 6)}");
  EXPECT_EQ(Eval<std::string>("table.concat(v.Ints, ',') .. tostring(v.Vector3s[1])"), "7,8(4, 5, 6)");
  EXPECT_NE(ErrorOf("v.Colliders = {holder:GetComponent('VarVars')}").find("3D collider components do not exist"),
            std::string::npos);
  // An empty list holds nothing to refuse, so it is accepted even for a kind that has no
  // components.
  Run("v.Colliders = {}");
}

TEST_F(NamedValues, BadValuesNameTheFieldAndItem) {
  struct Case {
    const char* type;
    const char* fields;
    const char* expected;  // part of the error
  };
  // The messages count items from 0, unlike the Lua lists. 4294967296 is 2^32, past the 32-bit
  // limit; 1e300 is finite as a double but beyond the float maximum of about 3.4e38. Holder
  // carries just the component under test, so it cannot supply an Engine.RectTransform. The
  // misspelt "Nmae" and "key" check that unknown members are refused, not ignored.
  const Case cases[] = {
      {"VarVars", R"({"Ints": [1, "two"]})", "\"VarVars.Ints\": expected an integer"},
      {"VarVars", R"({"Ints": [4294967296]})", "\"VarVars.Ints\": item 0: 4294967296 does not fit a 32-bit integer"},
      {"VarVars", R"({"Floats": [1e300]})", "\"VarVars.Floats\": item 0: expected a finite float"},
      {"VarVars", R"({"Vector2s": [[1]]})", "\"VarVars.Vector2s\""},
      {"VarVars", R"({"Strings": "a"})", "\"VarVars.Strings\": expected an array"},
      {"VarVars", R"({"RectTransforms": [{"object": "Holder"}]})", "item 0: \"Holder\" has no Engine.RectTransform"},
      {"VarVars", R"({"Sprites": [{"asset": "missing/coin"}]})", "\"VarVars.Sprites\": sprite \"missing/coin\" not found"},
      {"VarVars", R"({"Texture3Ds": [{"asset": "img/flat"}]})", "\"VarVars.Texture3Ds\": item 0: texture \"img/flat\""},
      {"VarVars", R"({"AudioSources": [{"object": "Holder"}]})",
       "\"VarVars.AudioSources\": audio source components do not exist in this engine yet"},
      {"VarVars", R"({"ParticleSystems": [{"object": "Holder"}]})", "particle system components do not exist"},
      {"VarVars", R"({"AnimationCurves": [{"keys": [{"value": 1}]}]})", "item 0: a key needs \"time\" and \"value\""},
      {"VarVars", R"({"AnimationCurves": [{"key": []}]})", "item 0: unknown curve member \"key\""},
      {"TaggedValue", R"({"IntValue": [{"Nmae": "a", "Value": 1}]})",
       "\"TaggedValue.IntValue\": item 0: unknown record member \"Nmae\""},
      {"TaggedValue", R"({"IntValue": [{"Name": "a", "Value": 1.5}]})", "item 0: Value: "},
      {"TaggedValue", R"({"Vector3Value": [{"Name": "a", "Value": [1, 2]}]})", "item 0: Value: expected a vector of 3"},
      {"TaggedValue", R"({"SpriteValue": [{"Name": "a", "Value": {"asset": "missing/x"}}]})", "not found"},
      {"SetGetTag", R"({"Tag": 3})", "\"SetGetTag.Tag\": expected a string"},
  };
  for (const auto& c : cases) {
    const std::string error = LoadError(c.type, c.fields);
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.fields << "\n  gave: " << error;
    // The message has to name the object too, since the field alone does not say which object of a
    // scene holds the bad value.
    EXPECT_NE(error.find("object \"Holder\""), std::string::npos) << error;
  }
}

TEST_F(NamedValues, TaggedRecordsAreSharedWithTheComponentAndCopiedByInstantiate) {
  // The object form of a vector may leave out parts: {"x": 1, "z": 2} becomes (1, 0, 2). The array
  // form may not, as the [1, 2] case of the bad values shows.
  Load("TaggedValue", R"({
    "IntValue": [{"Name": "bet", "Value": 5}, {"Name": "lines", "Value": 20}],
    "FloatValue": [{"Name": "speed", "Value": 1.5}], "StringValue": [{"Name": "title", "Value": "Win"}],
    "Vector2Value": [{"Name": "at", "Value": [3, 4]}], "Vector3Value": [{"Name": "to", "Value": {"x": 1, "z": 2}}],
    "SceneObjectValue": [{"Name": "panel", "Value": {"object": "Holder/Panel"}}],
    "SpriteValue": [{"Name": "coin", "Value": {"asset": "img/coin"}}],
    "TextureValue": [{"Name": "bg", "Value": {"asset": "img/bg"}}],
    "AudioClipValue": [{"Name": "win", "Value": {"asset": "snd/win"}}]})");
  Run("t = holder:GetComponent('TaggedValue')");
  EXPECT_EQ(Eval<std::string>("t.IntValue[2].Name .. '=' .. t.IntValue[2].Value"), "lines=20");
  EXPECT_EQ(Eval<double>("t.FloatValue[1].Value"), 1.5);
  EXPECT_EQ(Eval<std::string>("t.StringValue[1].Value .. tostring(t.Vector2Value[1].Value) .. "
                              "tostring(t.Vector3Value[1].Value)"),
            "Win(3, 4)(1, 0, 2)");
  EXPECT_EQ(Eval<std::string>("t.SceneObjectValue[1].Value.name"), "Panel");
  // A record's asset is resolved as the kind the record holds, not as the entry's natural kind.
  EXPECT_EQ(Eval<std::string>("t.SpriteValue[1].Value.typeName"), "Engine.Sprite");
  EXPECT_EQ(Eval<std::string>("t.TextureValue[1].Value.typeName .. '|' .. t.AudioClipValue[1].Value.name"),
            "Engine.Texture2D|snd/win");

  // Editing a record edits the component; the copy gets records of its own.
  Run("t.IntValue[1].Value = 6");
  // The component is fetched again rather than read through t, so the 6 must have reached the
  // component's own record.
  EXPECT_EQ(Eval<int>("holder:GetComponent('TaggedValue').IntValue[1].Value"), 6);
  Run("copy = Engine.Object.Instantiate(holder):GetComponent('TaggedValue'); copy.IntValue[1].Value = 9");
  // The original was set to 6 before the copy was made, and the copy to 9 afterwards; had
  // Instantiate shared the records, both would read 9.
  EXPECT_EQ(Eval<std::string>("t.IntValue[1].Value .. ',' .. copy.IntValue[1].Value"), "6,9");
  EXPECT_EQ(Eval<std::string>("copy.SpriteValue[1].Value.typeName .. '|' .. copy.Vector3Value[1].Value.z"),
            "Engine.Sprite|2");

  // Records made by a script.
  Run("t.StringValue = {TaggedString('a', 'x'), TaggedString()}");
  // TaggedString takes the name and then the value; without arguments the name is an empty string.
  EXPECT_EQ(Eval<std::string>("t.StringValue[1].Name .. t.StringValue[1].Value .. '[' .. t.StringValue[2].Name .. ']'"),
            "ax[]");
}

TEST_F(NamedValues, VarVarsCopiedByInstantiate) {
  Load("VarVars", R"({"Ints": [1, 2], "AnimationCurves": [{"keys": [{"time": 0, "value": 3}]}],
                      "Sprites": [{"asset": "img/coin"}]})");
  Run("copy = Engine.Object.Instantiate(holder):GetComponent('VarVars')");
  // Evaluate(5) lies past the curve's one key at time 0 and returns that key's value, 3.
  EXPECT_EQ(Eval<std::string>("table.concat(copy.Ints, ',') .. '|' .. copy.AnimationCurves[1]:Evaluate(5) .. '|' .. "
                              "copy.Sprites[1].typeName"),
            "1,2|3|Engine.Sprite");
}

TEST_F(NamedValues, SetTagAddsOneComponentAndSetsTheTag) {
  Run("so = Engine.SceneObject('Tagged')");
  // The second call finds the component that the first one added and overwrites its tag, so the
  // object still holds one tag.
  Run("a = SetGetTag.SetTag(so, 'first'); b = SetGetTag.SetTag(so, 'second')");
  EXPECT_TRUE(Eval<bool>("a == b and #so:GetComponents('SetGetTag') == 1"));
  EXPECT_EQ(Eval<std::string>("so:GetComponent('SetGetTag').Tag"), "second");
  EXPECT_TRUE(Eval<bool>("SetGetTag.SetTag(nil, 'x') == nil"));
  // The Lua variable so is not nil after this, it refers to a destroyed object; SetTag has to
  // notice the difference itself.
  Run("Engine.Object.DestroyImmediate(so)");
  EXPECT_TRUE(Eval<bool>("SetGetTag.SetTag(so, 'x') == nil"));
}

}  // namespace
