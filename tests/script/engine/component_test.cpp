// Components by class name: bound classes come back as themselves, described-only classes expose
// their editor fields, undescribed ones come back as Engine.Behaviour or Engine.Component.

#include <gmock/gmock.h>

#include "engine/scene/class_registry.h"
#include "engine/scene/scene_object.h"
#include "engine_fixture.h"
#include "script/bind.h"

namespace enginelua_test {
namespace {

using ::testing::HasSubstr;

// Bound and described.
class Spinner : public engine::Behaviour {
 public:
  // The default matters: the test that adds a Spinner from Lua expects Spin(4) to give 4.
  float speed = 1;
  // The product is cut toward zero, so a speed of 1.5 and 3 turns give 4.
  int Spin(int turns) { return static_cast<int>(speed * static_cast<float>(turns)); }
};

// Described only, deriving from a bound class.
class FastSpinner : public Spinner {
 public:
  // Lua reaches this only through the description below, as FastSpinner has no binding of its own.
  float boost = 2;
};

// Described only.
class Settings : public engine::Behaviour {
 public:
  // The described-only test first reads these defaults from Lua, so changing one means changing
  // its expected value there.
  int count = 3;
  double ratio = 0.5;
  std::string label = "hi";
  engine::Vector3 offset{1, 2, 3};
  engine::Color tint{1, 0, 0, 1};
  // Empty until a script assigns an object; Lua reads the empty handle as nil.
  engine::Handle<engine::SceneObject> target;
  std::vector<std::string> tags{"a", "b"};
};

// Neither.
class Plain : public engine::Behaviour {};
// Derives from Component directly, so it has no enabled member; the test of undescribed classes
// relies on that.
class Data : public engine::Component {};

// At namespace scope, so the descriptions exist before a test looks a class up by name.
const engine::ClassRegistration kSpinner = engine::Describe<Spinner>("Test.Spinner").Field("speed", &Spinner::speed);
// Base links to the parent by its registered name. Objects in one source file are initialised in
// order, so Test.Spinner is described before this line runs.
const engine::ClassRegistration kFast =
    engine::Describe<FastSpinner>("Test.FastSpinner").Base("Test.Spinner").Field("boost", &FastSpinner::boost);
// Settings has no binding, so these names are the members Lua sees, next to those of the bound
// base classes.
const engine::ClassRegistration kSettings = engine::Describe<Settings>("Test.Settings")
                                                .Field("count", &Settings::count)
                                                .Field("ratio", &Settings::ratio)
                                                .Field("label", &Settings::label)
                                                .Field("offset", &Settings::offset)
                                                .Field("tint", &Settings::tint)
                                                .Field("target", &Settings::target)
                                                .Field("tags", &Settings::tags);

// Only Spinner is bound. Spin appears here and in no description, so scripts can call it only on a
// Spinner or a class derived from it. Extends brings in the members of Engine.Behaviour, such as
// enabled.
script::Registrar reg([] {
  script::Bind<Spinner>("Test.Spinner")
      .Extends<engine::Behaviour>()
      .Field("speed", &Spinner::speed)
      .Method("Spin", &Spinner::Spin);
});

class ComponentTest : public EngineLuaTest {
 protected:
  void SetUp() override {
    EngineLuaTest::SetUp();
    so = engine::SceneObject::Create("Host");
    // The Lua global and the C++ pointer name the same object, so a change made on one side can be
    // checked on the other.
    env->SetGlobal("so", so);
  }
  engine::SceneObject* so = nullptr;
};

// The speed is set from C++ and used from Lua, then set from Lua and read from C++, which shows
// that Lua works on the component itself.
TEST_F(ComponentTest, BoundClassComesBackAsItself) {
  so->AddComponent<Spinner>()->speed = 3;
  EXPECT_EQ(Eval<std::string>("tostring(so:GetComponent('Test.Spinner'))"), "Test.Spinner (Host)");
  EXPECT_EQ(Eval<int>("so:GetComponent('Test.Spinner'):Spin(2)"), 6);
  // Asked for by a base class name, it is still the most derived bound class.
  EXPECT_EQ(Eval<int>("so:GetComponent('Engine.Behaviour'):Spin(1)"), 3);
  EXPECT_TRUE(Eval<bool>("so:GetComponent('Engine.Component').sceneObject == so"));
  // Lookups under different class names must compare equal when they find the same component.
  EXPECT_TRUE(Eval<bool>("so:GetComponent('Test.Spinner') == so:GetComponent('Engine.Behaviour')"));
  EXPECT_TRUE(Eval<bool>("so:GetComponent('Test.Spinner').enabled"));
  Run("so:GetComponent('Test.Spinner').speed = 5");
  EXPECT_EQ(so->GetComponent<Spinner>()->speed, 5);
  // A known class that the object lacks and a name nobody registered both give nil, with no error.
  EXPECT_TRUE(Eval<bool>("so:GetComponent('Test.Settings') == nil and so:GetComponent('No.Such') == nil"));
}

TEST_F(ComponentTest, DescribedOnlyClassExposesItsEditorFields) {
  // Kept so that the writes made through st in Lua can be checked on the C++ object.
  auto* s = so->AddComponent<Settings>();
  auto* other = engine::SceneObject::Create("Other");
  env->SetGlobal("other", other);
  Run("st = so:GetComponent('Test.Settings')");
  EXPECT_EQ(Eval<std::string>("tostring(st)"), "Test.Settings (Host)");
  EXPECT_EQ(Eval<int>("st.count"), 3);
  EXPECT_EQ(Eval<double>("st.ratio"), 0.5);
  EXPECT_EQ(Eval<std::string>("st.label"), "hi");
  EXPECT_TRUE(Eval<bool>("st.offset == Engine.Vector3(1, 2, 3)"));
  EXPECT_TRUE(Eval<bool>("st.tint == Engine.Color.red"));
  EXPECT_TRUE(Eval<bool>("st.target == nil"));
  // The vector arrives as a plain Lua sequence, which table.concat accepts.
  EXPECT_EQ(Eval<std::string>("table.concat(st.tags, ',')"), "a,b");
  // Members of the bound base classes are there too.
  EXPECT_TRUE(Eval<bool>("st.sceneObject == so and st.enabled"));

  // Writes one field of each kind, and also enabled, which comes from the bound base class and not
  // from the description.
  Run(R"(
    st.count = 7; st.ratio = 0.25; st.label = 'yo'; st.offset = Engine.Vector3(4, 5, 6)
    st.tint = Engine.Color(0, 1, 0, 1); st.target = other; st.tags = {'x'}; st.enabled = false
  )");
  EXPECT_EQ(s->count, 7);
  EXPECT_EQ(s->ratio, 0.25);
  EXPECT_EQ(s->label, "yo");
  EXPECT_EQ(s->offset, engine::Vector3(4, 5, 6));
  EXPECT_EQ(s->tint, engine::Color(0, 1, 0, 1));
  EXPECT_EQ(s->target.Get(), other);
  // Assigning a table replaces the whole list; the old "a" and "b" are gone.
  EXPECT_EQ(s->tags, std::vector<std::string>{"x"});
  EXPECT_FALSE(s->IsEnabled());
  EXPECT_TRUE(Eval<bool>("st.target == other"));

  EXPECT_THAT(ErrorOf("st.count = 'many'"), HasSubstr("bad value for 'Test.Settings.count'"));
  // NaN is a Lua number but has no integer value, so an int field refuses it.
  EXPECT_THAT(ErrorOf("st.count = 0/0"), HasSubstr("Test.Settings.count"));
  EXPECT_THAT(ErrorOf("st.offset = 3"), HasSubstr("Vector3 expected, got number"));
  EXPECT_THAT(ErrorOf("st.target = 3"), HasSubstr("Test.Settings.target"));
  EXPECT_THAT(ErrorOf("return st.nothing"), HasSubstr("no member nothing in class Test.Settings"));
  // The refused writes left the earlier 7 in place.
  EXPECT_EQ(s->count, 7);
}

TEST_F(ComponentTest, DescribedSubclassOfABoundClassHasBoth) {
  auto* f = so->AddComponent<FastSpinner>();
  Run("fs = so:GetComponent('Test.FastSpinner')");
  EXPECT_EQ(Eval<std::string>("tostring(fs)"), "Test.FastSpinner (Host)");
  // speed comes from the bound parent and boost from the description; one Lua object must reach
  // both.
  Run("fs.speed = 2; fs.boost = 4");
  EXPECT_EQ(f->speed, 2);
  EXPECT_EQ(f->boost, 4);
  // The inherited method uses the speed just written: 2 * 3 = 6.
  EXPECT_EQ(Eval<int>("fs:Spin(3)"), 6);
  // It is a Test.Spinner where one is asked for.
  EXPECT_TRUE(Eval<bool>("so:GetComponent('Test.Spinner') == fs"));
}

TEST_F(ComponentTest, UndescribedClassesComeBackAsTheirEngineBase) {
  // The order matters: GetComponents lists components as they were added, and the checks on all[1]
  // and all[2] depend on it.
  so->AddComponent<Plain>();
  so->AddComponent<Data>();
  Run("all = so:GetComponents()");
  EXPECT_EQ(Eval<int>("#all"), 2);
  EXPECT_EQ(Eval<std::string>("tostring(all[1])"), "Engine.Behaviour (Host)");
  EXPECT_EQ(Eval<std::string>("tostring(all[2])"), "Engine.Component (Host)");
  EXPECT_THAT(ErrorOf("return all[2].enabled"), HasSubstr("no member enabled in class Engine.Component"));
  // Data is a Component but no Behaviour, so only Plain is counted.
  EXPECT_EQ(Eval<int>("#so:GetComponents('Engine.Behaviour')"), 1);
}

TEST_F(ComponentTest, AddAndFindByClassName) {
  Run("sp = so:AddComponent('Test.Spinner'); st = so:AddComponent('Test.Settings')");
  EXPECT_NE(so->GetComponent<Spinner>(), nullptr);
  // Both components start with their C++ defaults: a speed of 1 gives 1 * 4 = 4, and count is 3.
  EXPECT_TRUE(Eval<bool>("sp:Spin(4) == 4 and st.count == 3"));
  EXPECT_TRUE(Eval<bool>("sp:GetComponent('Test.Settings') == st"));
  // Adding an unknown class returns nil and logs a line, but raises no error.
  EXPECT_TRUE(Eval<bool>("so:AddComponent('No.Such') == nil"));
  EXPECT_EQ(CountLog("unknown component class \"No.Such\""), 1u);

  Run("child = Engine.SceneObject('Child', so); inner = child:AddComponent('Test.Spinner')");
  // The search starts at the object itself, so it finds sp before the child's Spinner.
  EXPECT_TRUE(Eval<bool>("so:GetComponentInChildren('Test.Spinner') == sp"));
  // The child has no Settings, so the search climbs to its parent.
  EXPECT_TRUE(Eval<bool>("child:GetComponentInParent('Test.Settings') == st"));
  Run("child:SetActive(false)");
  // An inactive object is skipped, even the one the search starts from, unless the second argument
  // is true.
  EXPECT_TRUE(Eval<bool>("child:GetComponentInChildren('Test.Spinner') == nil"));
  EXPECT_TRUE(Eval<bool>("child:GetComponentInChildren('Test.Spinner', true) == inner"));
}

TEST_F(ComponentTest, DestroyedComponentsAreMissing) {
  so->AddComponent<Settings>();
  // DestroyImmediate works at once, so no frame is needed before the checks.
  Run("st = so:GetComponent('Test.Settings'); Engine.Object.DestroyImmediate(st)");
  EXPECT_TRUE(Eval<bool>("Engine.Object.IsNull(st) and so:GetComponent('Test.Settings') == nil"));
  // A described field and a member of a bound base class must both raise once the component is
  // gone.
  EXPECT_THAT(ErrorOf("return st.count"), HasSubstr("Test.Settings.count: the Test.Settings object is destroyed"));
  EXPECT_THAT(ErrorOf("return st.sceneObject"), HasSubstr("the Test.Settings object is destroyed"));
}

}  // namespace
}  // namespace enginelua_test
