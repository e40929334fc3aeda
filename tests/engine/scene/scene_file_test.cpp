/*
 * Loads scenes and templates from JSON text and checks the objects, components, fields and
 * references that come out, or the error when the input is bad. A behaviour with a field of many
 * kinds is registered under a class name, and the JSON names that class and its fields. Asset
 * references go through a resolver installed by the fixture, which logs each request and builds an
 * asset named after its path. The behaviour records in Calls() what its fields held when OnCreate
 * ran, which is how the tests see that filling the fields comes first. Failed loads must leave
 * neither root objects nor recorded calls.
 */
#include "engine/scene/scene_file.h"

#include <gmock/gmock.h>

#include <fstream>

#include "scene_fixture.h"

using engine::Behaviour;
using engine::FieldKind;
using engine::Handle;
using engine::SceneObject;
using scene_test::Calls;

namespace {

// Carries nothing but its name, which the resolver sets to the requested path, so a test can tell
// which path a field was filled from.
class TextAsset : public engine::Object {
 public:
  explicit TextAsset(std::string n) : Object(std::move(n)) {}
};

class Boot : public Behaviour {
 public:
  std::string MainGameApp;
  bool flag = false;
  int count = 0;
  double ratio = 0;
  std::vector<std::string> urls;
  engine::Vector3 offset;
  engine::Color tint;
  std::shared_ptr<TextAsset> textAsset;
  std::vector<std::shared_ptr<TextAsset>> pages;
  Handle<SceneObject> target;
  Handle<Boot> peer;
  std::vector<Handle<SceneObject>> slots;
  engine::Value extra;

  void OnCreate() override {
    // Records a string field and whether the object reference is set at this moment.
    // "App:create:main:target" means that both were filled before creation, and "Other:create::-"
    // that neither was given.
    Calls().push_back(GetName() + ":create:" + MainGameApp + ":" + (target ? "target" : "-"));
  }
};

// The strings are the keys that the JSON uses and that error messages quote after the class name,
// as in Test.Boot.count. Renaming one breaks scene text without a compile error. Elements applies
// to the list described just before it, pages, and gives the kind of asset its entries ask for.
const engine::ClassRegistration kBootClass = engine::Describe<Boot>("Test.Boot")
                                                 .Field("MainGameApp", &Boot::MainGameApp)
                                                 .Field("flag", &Boot::flag)
                                                 .Field("count", &Boot::count)
                                                 .Field("ratio", &Boot::ratio)
                                                 .Field("urls", &Boot::urls)
                                                 .Field("offset", &Boot::offset)
                                                 .Field("tint", &Boot::tint)
                                                 .Field("textAsset", &Boot::textAsset, FieldKind::TextAsset)
                                                 .Field("pages", &Boot::pages)
                                                 .Elements(FieldKind::TextAsset)
                                                 .Field("target", &Boot::target)
                                                 .Field("peer", &Boot::peer)
                                                 .Field("slots", &Boot::slots)
                                                 .Field("extra", &Boot::extra);

// The pure virtual method makes this class impossible to create. It is still registered, so that a
// scene naming it gets an error saying it is abstract and not that the type is unknown.
class Abstract : public Behaviour {
 public:
  virtual void Run() = 0;
};
const engine::ClassRegistration kAbstractClass = engine::Describe<Abstract>("Test.Abstract");

class SceneFile : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The lambda captures the fixture, so TearDown has to remove it before the fixture object goes
    // away.
    engine::SetAssetResolver([this](const std::string& path, FieldKind kind) -> std::shared_ptr<engine::Object> {
      // Logged before the path is looked at, so requests that end in a null result are listed as
      // well.
      requests.push_back(path + ":" + engine::FieldKindName(kind));
      // A path starting with "missing" resolves to null, which is how a test provokes the asset
      // error.
      if (path.starts_with("missing")) return nullptr;
      return std::make_shared<TextAsset>(path);
    });
  }
  void TearDown() override {
    engine::SetAssetResolver(nullptr);
    SceneTest::TearDown();
  }
  std::vector<std::string> requests;
};

// App refers to its own child and to Other, which both come later in the text, so references can
// be resolved only once the objects they name are known. One slot points back at App itself.
constexpr const char* kGood = R"({"objects": [
  {"name": "App", "position": [1, 2, 3], "components": [
     {"type": "Test.Boot", "fields": {
        "MainGameApp": "main", "flag": true, "count": 7, "ratio": 0.5, "urls": ["a", "b"],
        "offset": {"x": 1, "y": 2, "z": 3}, "tint": "#FF000080",
        "textAsset": {"asset": "boot/entry"}, "pages": [{"asset": "p1"}, {"asset": "p2"}],
        "target": {"object": "App/Child"}, "peer": {"object": "Other"},
        "slots": [{"object": "Other"}, {"object": "App"}],
        "extra": {"k": [1, "two", null]}}}],
   "children": [{"name": "Child", "active": false}]},
  {"name": "Other", "components": [{"type": "Test.Boot", "enabled": false}]}
]})";

TEST_F(SceneFile, LoadsObjectsComponentsAndEveryFieldKind) {
  auto roots = engine::LoadSceneText(kGood, "scene.json");
  ASSERT_EQ(roots.size(), 2u);
  // Fields, including object references, are in place before OnCreate.
  EXPECT_THAT(TakeCalls(), ::testing::ElementsAre("App:create:main:target", "Other:create::-"));
  SceneObject* app = SceneObject::Find("App");
  ASSERT_NE(app, nullptr);
  EXPECT_TRUE(engine::ApproxEqual(app->GetLocalPosition(), {1, 2, 3}));
  auto* b = app->GetComponent<Boot>();
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->flag);
  EXPECT_EQ(b->count, 7);
  EXPECT_DOUBLE_EQ(b->ratio, 0.5);
  EXPECT_THAT(b->urls, ::testing::ElementsAre("a", "b"));
  EXPECT_TRUE(engine::ApproxEqual(b->offset, {1, 2, 3}));
  // The last two digits of #FF000080 are the alpha: hexadecimal 80 is 128, giving 128 / 255, about
  // 0.5.
  EXPECT_TRUE(engine::ApproxEqual(b->tint, {1, 0, 0, 128 / 255.0f}));
  ASSERT_TRUE(b->textAsset);
  EXPECT_EQ(b->textAsset->GetName(), "boot/entry");
  ASSERT_EQ(b->pages.size(), 2u);
  // One request goes out per asset reference, in the order the references appear, and list entries
  // ask for the same kind as the single field.
  EXPECT_THAT(requests, ::testing::ElementsAre("boot/entry:text asset", "p1:text asset", "p2:text asset"));
  SceneObject* child = app->FindChild("Child");
  // The child is inactive in the file, yet the reference still reaches it.
  EXPECT_EQ(b->target.Get(), child);
  EXPECT_FALSE(child->IsActiveSelf());
  SceneObject* other = roots[1];
  EXPECT_EQ(b->peer.Get(), other->GetComponent<Boot>());
  // The component is disabled in the file, but its create call was recorded above: on an active
  // object the enabled flag does not hold back OnCreate.
  EXPECT_FALSE(other->GetComponent<Boot>()->IsEnabled());
  ASSERT_EQ(b->slots.size(), 2u);
  EXPECT_EQ(b->slots[1].Get(), app);
  const auto& list = b->extra.AsMap().at("k").AsList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].AsInteger(), 1);
  EXPECT_EQ(list[1].AsString(), "two");
  // A JSON null inside a list stays as a nil entry, so the list keeps its three elements and their
  // positions.
  EXPECT_TRUE(list[2].IsNil());
}

TEST_F(SceneFile, BadFilesAreClearErrorsAndLeaveNothingBehind) {
  struct Case {
    const char* text;
    const char* mustSay;
  };
  // The cases run from broken JSON through the top level, objects and components down to single
  // field values and references. The second string is a part the message must contain; several
  // include the object path and the class and field, such as A/B with Test.Boot.flag, so that
  // wording is pinned too.
  const Case cases[] = {
      {"{\"objects\": [", "invalid JSON"},
      {"[]", "expected a JSON object"},
      {"{\"objects\": {}}", "\"objects\" must be an array"},
      {"{\"objects\": [], \"extra\": 1}", "unknown top-level member \"extra\""},
      {"{\"objects\": [{\"active\": true}]}", "needs a \"name\""},
      {"{\"objects\": [{\"name\": \"A\", \"active\": 1}]}", "\"active\" must be a boolean"},
      {"{\"objects\": [{\"name\": \"A\", \"childs\": []}]}", "object \"A\": unknown object member \"childs\""},
      {"{\"objects\": [{\"name\": \"A\", \"components\": [{\"type\": \"Test.Nope\"}]}]}",
       "object \"A\": \"Test.Nope\": unknown component type"},
      {"{\"objects\": [{\"name\": \"A\", \"components\": [{\"type\": \"Test.Abstract\"}]}]}", "abstract"},
      {"{\"objects\": [{\"name\": \"A\", \"components\": [{\"fields\": {}}]}]}", "needs a \"type\""},
      {R"({"objects": [{"name": "A", "components": [{"type": "Test.Boot", "fields": {"nope": 1}}]}]})",
       "\"Test.Boot.nope\": unknown field"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Test.Boot", "fields": {"count": "7"}}]}]})",
       "\"Test.Boot.count\": expected an integer, got string"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Test.Boot", "fields": {"count": 2.5}}]}]})",
       "expected an integer, got 2.5"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Test.Boot", "fields": {"urls": ["a", 1]}}]}]})",
       "expected an array of strings"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Test.Boot", "fields": {"offset": [1, 2]}}]}]})",
       "expected an array of 3 numbers"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Test.Boot", "fields": {"tint": "#GG0000"}}]}]})",
       "bad hexadecimal digit"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Test.Boot", "fields": {"textAsset": "x"}}]}]})",
       "expected {\"asset\": \"path\"}"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Test.Boot", "fields": {"textAsset": {"asset": "missing/x"}}}]}]})",
       "text asset \"missing/x\" not found"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Test.Boot", "fields": {"target": {"object": "A/Nope"}}}]}]})",
       "object \"A/Nope\" not found"},
      {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Test.Boot", "fields": {"flag": 1}}]}]}]})",
       "object \"A/B\": \"Test.Boot.flag\": expected a boolean"},
  };
  for (const auto& k : cases) {
    try {
      engine::LoadSceneText(k.text, "bad.json");
      // Reached only when the load did not throw. The failure is recorded without leaving the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << k.text;
    } catch (const engine::SceneFileError& e) {
      EXPECT_THAT(e.what(), ::testing::StartsWith("bad.json")) << k.text;
      EXPECT_THAT(e.what(), ::testing::HasSubstr(k.mustSay)) << k.text;
    }
    // Checked after each case, since an object left over from one bad text would also show up in
    // the cases that follow.
    EXPECT_TRUE(engine_->RootObjects().empty()) << k.text;
    EXPECT_THAT(Calls(), ::testing::IsEmpty()) << k.text;  // nothing was ever created
  }
}

TEST_F(SceneFile, ReferenceToAComponentNeedsThatComponent) {
  // Object B exists but has no Test.Boot, and peer is a handle to that component, so finding the
  // object alone is not enough.
  const char* text =
      R"({"objects": [{"name": "A", "components": [{"type": "Test.Boot", "fields": {"peer": {"object": "B"}}}]},
                                     {"name": "B"}]})";
  try {
    engine::LoadSceneText(text, "scene.json");
    ADD_FAILURE() << "no error";
  } catch (const engine::SceneFileError& e) {
    EXPECT_EQ(e.File(), "scene.json");
    // The path names the object that holds the reference, A, and not the object it points to.
    EXPECT_EQ(e.ObjectPath(), "A");
    EXPECT_EQ(e.Field(), "Test.Boot.peer");
  }
}

TEST_F(SceneFile, RegisteredSceneFileAndTemplates) {
  std::string path = std::string(VESPERIN_BINARY_DIR) + "/scene_file_test_scene.json";
  {
    // The inner block closes the stream, so the text has reached the file before the scene is
    // loaded from it.
    std::ofstream out(path);
    out << kGood;
  }
  engine::RegisterSceneFile(*engine_, "boot", path);
  // Outside a frame the load takes place at once, which is why App can be looked up on the next
  // line.
  ASSERT_TRUE(engine_->LoadScene("boot"));
  SceneObject* app = SceneObject::Find("App");
  ASSERT_NE(app, nullptr);

  // A template under a parent, referring to an object of the scene.
  const char* tmpl =
      R"({"name": "Cell", "components": [{"type": "Test.Boot", "fields": {"target": {"object": "Other"}}}],
                         "children": [{"name": "Icon"}]})";
  // The new object goes under App. Other is not part of the template, so its reference has to be
  // found among the objects already in the scene.
  SceneObject* cell = engine::InstantiateTemplateText(tmpl, app, "cell.template");
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->GetParent(), app);
  EXPECT_EQ(SceneObject::Find("App/Cell/Icon"), cell->FindChild("Icon"));
  EXPECT_EQ(cell->GetComponent<Boot>()->target.Get(), SceneObject::Find("Other"));

  // A file that cannot be opened is reported with the same exception type as bad content, so
  // callers need one handler for both.
  EXPECT_THROW(engine::LoadSceneFile(path + ".missing"), engine::SceneFileError);
  std::remove(path.c_str());
}

}  // namespace
