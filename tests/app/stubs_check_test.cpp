// The editor stubs as a language server reads them. No Lua language server installs from the
// package registries here, so this is our own check: every type a stub refers to is declared,
// parameters have real names, callbacks a typed fun(...), unions no repeated member, constructors
// return their class, the host's globals are declared, and every member the sample game uses on
// a global or a class exists in the stubs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "child.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct StubClass {
  std::string base;
  std::set<std::string> members;
};

struct Stubs {
  std::map<std::string, StubClass> classes;                // classes and enums
  std::map<std::string, std::string> globals;              // global -> class
  std::vector<std::pair<std::string, std::string>> lines;  // file, annotation line
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Stubs ReadStubs(const fs::path& dir) {
  Stubs out;
  static const std::regex kClass(R"(^---@class ([A-Za-z_][\w.]*)(?: : ([A-Za-z_][\w.]*))?)");
  static const std::regex kEnum(R"(^---@enum ([A-Za-z_][\w.]*))");
  static const std::regex kField(R"(^---@field (\w+) )");
  static const std::regex kFunction(R"(^function C[.:](\w+)\()");
  static const std::regex kEnumValue(R"(^  (\w+) = )");
  static const std::regex kType(R"(^---@type ([A-Za-z_][\w.]*))");
  static const std::regex kGlobal(R"(^(\w+) = nil$)");
  for (const auto& e : fs::directory_iterator(dir)) {
    std::istringstream text(ReadFile(e.path()));
    std::string line, current, pendingType;
    while (std::getline(text, line)) {
      std::smatch m;
      if (line.rfind("---@", 0) == 0) out.lines.emplace_back(e.path().filename().string(), line);
      if (std::regex_search(line, m, kClass)) {
        current = m[1];
        out.classes[current].base = m[2];
      } else if (std::regex_search(line, m, kEnum)) {
        current = m[1];
        out.classes[current];
      } else if (std::regex_search(line, m, kType)) {
        pendingType = m[1];
      } else if (std::regex_search(line, m, kGlobal) && !pendingType.empty()) {
        out.globals[m[1]] = pendingType;
        pendingType.clear();
      } else if (!current.empty() && (std::regex_search(line, m, kField) || std::regex_search(line, m, kFunction) ||
                                      std::regex_search(line, m, kEnumValue))) {
        out.classes[current].members.insert(m[1]);
      }
    }
  }
  return out;
}

// The type part of an annotation line, or empty for lines without one.
std::string TypeOf(const std::string& line) {
  static const std::regex kNamed(R"(^---@(?:field|param) (?:\w+|\.\.\.) (.*)$)");
  static const std::regex kBare(R"(^---@(?:return|overload|type) (.*)$)");
  std::smatch m;
  if (std::regex_match(line, m, kNamed) || std::regex_match(line, m, kBare)) return m[1];
  return "";
}

// Type names a type expression refers to: words (with dots) that are neither parameter names
// (a word before ':') nor the keywords of the annotation language.
std::vector<std::string> ReferencedTypes(const std::string& type) {
  static const std::regex kWord(R"([A-Za-z_][\w.]*(\s*:)?)");
  static const std::regex kLiteral(R"("[^"]*")");
  const std::string bare = std::regex_replace(type, kLiteral, "");  // string literal types
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(bare.begin(), bare.end(), kWord); it != std::sregex_iterator(); ++it) {
    if ((*it)[1].matched) continue;  // a parameter name
    std::string w = (*it)[0];
    if (w == "fun" || w == "table") continue;
    out.push_back(w);
  }
  return out;
}

bool HasRepeatedUnionMember(const std::string& type) {
  // Top-level and nested unions alike: split at '|' within each bracket level.
  std::vector<std::set<std::string>> levels(1);
  std::vector<std::string> current(1);
  auto close = [&](size_t level) {
    std::string member = current[level];
    // A parameter's name is not part of its first union member.
    if (auto colon = member.find(": "); colon != std::string::npos && member.find('(') == std::string::npos)
      member = member.substr(colon + 2);
    while (!member.empty() && member.front() == ' ') member.erase(0, 1);
    if (!member.empty() && !levels[level].insert(member).second) return true;
    current[level].clear();
    return false;
  };
  for (char c : type) {
    if (c == '(' || c == '<') {
      current.back() += c;
      levels.emplace_back();
      current.emplace_back();
    } else if (c == ')' || c == '>') {
      if (close(levels.size() - 1)) return true;
      levels.pop_back();
      current.pop_back();
      current.back() += c;
    } else if (c == '|') {
      if (close(levels.size() - 1)) return true;
    } else if (c == ',') {
      if (close(levels.size() - 1)) return true;
      levels.back().clear();
    } else {
      current.back() += c;
    }
  }
  return close(0);
}

// The checker itself must see the faults it is there for.
TEST(StubsChecker, SeesTheFaultsItLooksFor) {
  EXPECT_TRUE(HasRepeatedUnionMember("Engine.HttpRequest|nil|nil"));
  EXPECT_TRUE(HasRepeatedUnionMember("fun(x: string|string)"));
  EXPECT_FALSE(HasRepeatedUnionMember("fun(a: string|nil, b: integer|nil): string|nil"));
  EXPECT_EQ(ReferencedTypes("fun(code: integer, sprite: Engine.Sprite|nil): Vesperin.X"),
            (std::vector<std::string>{"integer", "Engine.Sprite", "nil", "Vesperin.X"}));
  EXPECT_EQ(ReferencedTypes("table<string, Foo[]>"), (std::vector<std::string>{"string", "Foo"}));
  EXPECT_EQ(ReferencedTypes("\"quit\"|\"pause\"|Bar"), (std::vector<std::string>{"Bar"}));
  EXPECT_EQ(TypeOf("---@param ... any"), "any");
  EXPECT_EQ(TypeOf("---@field onQuit fun()|nil"), "fun()|nil");
}

class StubsCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = app_test::RunVesperin({"lua-stubs", (tmp.Path() / "stubs").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    stubs = ReadStubs(tmp.Path() / "stubs");
  }
  bool Declared(const std::string& name) const {
    static const std::set<std::string> kBuiltin = {"nil",      "any",     "boolean",       "string",
                                                   "number",   "integer", "function",      "table",
                                                   "userdata", "thread",  "lightuserdata", "self"};
    return kBuiltin.count(name) || stubs.classes.count(name);
  }
  bool HasMember(std::string cls, const std::string& member) const {
    for (int depth = 0; depth < 32 && !cls.empty(); ++depth) {
      auto it = stubs.classes.find(cls);
      if (it == stubs.classes.end()) return false;
      if (it->second.members.count(member)) return true;
      cls = it->second.base;
    }
    return false;
  }
  test_support::TempDir tmp;
  Stubs stubs;
};

TEST_F(StubsCheck, EveryReferencedTypeIsDeclared) {
  ASSERT_GT(stubs.classes.size(), 10u);
  std::set<std::string> missing;
  for (const auto& [file, line] : stubs.lines) {
    std::string type = TypeOf(line);
    if (line.rfind("---@class ", 0) == 0 && line.find(" : ") != std::string::npos)
      type = line.substr(line.find(" : ") + 3);
    for (const std::string& t : ReferencedTypes(type)) {
      if (!Declared(t)) missing.insert(t + " (" + file + ": " + line + ")");
    }
  }
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

// Every binding's parameters carry the names their declarations give, not only the classes whose
// binding names them: a sample from several subsystems.
TEST_F(StubsCheck, ParametersCarryTheirDeclaredNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Vesperin.HTTPJob.lua", "function C:DownloadSaveTo(url, savePath, threadNum) end"},
      {"TCPClient.lua", "function C:Connect(host, port) end"},
      {"Engine.SceneObject.lua", "function C:GetComponentInChildren(name, includeInactive) end"},
      {"Vesperin.WebRequestCachingExtensions.lua", "function C.CacheLoadSprite(url, cb, cacheOption) end"},
      {"AESHelper.lua", "function C.EncryptBytes(input, key, iv) end"},
      {"Engine.Vector3.lua", "function C.Distance(a, b) end"},
  };
  for (const auto& [file, line] : cases)
    EXPECT_NE(ReadFile(tmp.Path() / "stubs" / file).find(line), std::string::npos) << file << ": " << line;
}

TEST_F(StubsCheck, NamesAndTypesALanguageServerCanUse) {
  static const std::regex kPlaceholder(R"((^---@param a\d+ )|([(,] ?a\d+: ))");
  static const std::regex kBareFunction(R"((^|[^\w.])function([^\w(]|$))");
  for (const auto& [file, line] : stubs.lines) {
    EXPECT_FALSE(std::regex_search(line, kPlaceholder)) << file << ": placeholder name in " << line;
    EXPECT_FALSE(std::regex_search(TypeOf(line), kBareFunction)) << file << ": untyped callback in " << line;
    EXPECT_FALSE(HasRepeatedUnionMember(TypeOf(line))) << file << ": repeated union member in " << line;
  }
  // Constructors (the overloads before the class body) return their class.
  for (const auto& e : fs::directory_iterator(tmp.Path() / "stubs")) {
    std::istringstream text(ReadFile(e.path()));
    std::string line, cls;
    while (std::getline(text, line) && line.rfind("local C", 0) != 0) {
      if (line.rfind("---@class ", 0) == 0) cls = line.substr(10, line.find(' ', 10) - 10);
      if (line.rfind("---@overload ", 0) == 0) {
        EXPECT_TRUE(line.size() > cls.size() &&
                    line.compare(line.size() - cls.size() - 3, cls.size() + 3, "): " + cls) == 0)
            << e.path().filename() << ": constructor without its class: " << line;
      }
    }
  }
}

TEST_F(StubsCheck, TheHostsGlobalsAndTheSampleGamesMembersAreDeclared) {
  for (const char* g : {"GameApp", "ResourceManager", "LooperManager"}) {
    ASSERT_TRUE(stubs.globals.count(g)) << g;
    EXPECT_TRUE(Declared(stubs.globals[g])) << g;
  }
  // Every Global.member / Global:member and Namespace.Class.member the sample uses.
  static const std::regex kOnGlobal(R"(\b(GameApp|ResourceManager|LooperManager)\s*[.:]\s*(\w+))");
  static const std::regex kOnClass(R"(\b((?:Vesperin|Engine|iWebCache)\.\w+)\s*[.:]\s*(\w+))");
  size_t uses = 0;
  for (const auto& e : fs::recursive_directory_iterator(VESPERIN_SAMPLE_DIR)) {
    if (e.path().extension() != ".lua") continue;
    const std::string code = ReadFile(e.path());
    for (auto it = std::sregex_iterator(code.begin(), code.end(), kOnGlobal); it != std::sregex_iterator(); ++it) {
      ++uses;
      EXPECT_TRUE(HasMember(stubs.globals[(*it)[1]], (*it)[2])) << e.path().filename() << ": " << (*it)[0];
    }
    for (auto it = std::sregex_iterator(code.begin(), code.end(), kOnClass); it != std::sregex_iterator(); ++it) {
      ++uses;
      EXPECT_TRUE(HasMember((*it)[1], (*it)[2])) << e.path().filename() << ": " << (*it)[0];
    }
  }
  EXPECT_GT(uses, 5u) << "the sample uses the host";
}

}  // namespace
