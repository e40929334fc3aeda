/*
 * Turns the registered script classes into Lua annotation files. WriteStubs runs the registrars,
 * resolves base classes, renders each class with Stub and saves it, and finishes with one file for
 * the globals. Stub relies on two layers: ParamsOf settles the name and type of each parameter,
 * and CleanType rewrites type strings, coming back to itself through CleanPrimary and CleanFun for
 * nested function and table types. The text of a file is complete in memory before it is written.
 * The keyword set and the table of declared names are function statics, filled on first use.
 */
#include "script/stubs.h"

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "script/class_info.h"
#include "script/param_names.h"

namespace script {

namespace {

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// "a12" and the like: the placeholder names the type layer gives callback parameters.
bool IsPlaceholder(const std::string& name) {
  // At least one digit must follow the letter, so a real parameter called "a" keeps its name.
  if (name.size() < 2 || name[0] != 'a') return false;
  for (size_t i = 1; i < name.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

bool IsLuaKeyword(const std::string& w) {
  static const std::set<std::string> kWords = {"and",      "break",  "do",   "else", "elseif", "end",  "false", "for",
                                               "function", "goto",   "if",   "in",   "local",  "nil",  "not",   "or",
                                               "repeat",   "return", "then", "true", "until",  "while"};
  return kWords.count(w) != 0;
}

// Index just past the bracket that closes the one at `open` ("(" or "<"), or npos.
size_t Closing(const std::string& t, size_t open) {
  // Round and angle brackets share one depth count, so "fun(x: table<K, V>)" opened at 3 ends at
  // its last ")", not at the ">" inside.
  int depth = 0;
  for (size_t i = open; i < t.size(); ++i) {
    if (t[i] == '(' || t[i] == '<')
      ++depth;
    else if (t[i] == ')' || t[i] == '>') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string::npos;
}

// Splits at `sep` outside brackets.
std::vector<std::string> SplitTop(const std::string& t, char sep) {
  // The result has at least one element: empty text gives one empty string, and two separators in
  // a row give an empty piece between them. Callers that mean "no items" have to handle that
  // themselves.
  std::vector<std::string> out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '(' || c == '<')
      ++depth;
    else if (c == ')' || c == '>')
      --depth;
    else if (c == sep && depth == 0) {
      out.push_back(t.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(t.substr(start));
  return out;
}

std::string Trim(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Declared ahead because CleanFun and CleanPrimary below call it for the types nested inside them.
std::string CleanType(const std::string& type);

// A parameter name made from its type, for parameters the binding did not name.
std::string NameFromType(const std::string& type) {
  std::string t = type;
  // The first member that is not nil decides the name, so "nil|Game.Item" is named after
  // Game.Item. A type that is only nil keeps its text and ends up as "nil_" through the keyword
  // check.
  for (const std::string& part : SplitTop(type, '|')) {
    if (Trim(part) != "nil") {
      t = Trim(part);
      break;
    }
  }
  if (t.rfind("fun(", 0) == 0) return "callback";
  // Tested before "table", so a list of tables such as "table<K, V>[]" is called list, not map.
  if (t.size() > 2 && t.compare(t.size() - 2, 2, "[]") == 0) return "list";
  if (t.rfind("table", 0) == 0) return "map";
  if (t == "string") return "text";
  if (t == "integer") return "n";
  if (t == "number") return "value";
  if (t == "boolean") return "flag";
  if (t == "any" || t.empty()) return "value";
  // Only the part after the last dot counts: "Game.Item" gives "item", and "Game.End" gives "end",
  // which is a Lua keyword and so becomes "end_".
  std::string last = t.substr(t.rfind('.') == std::string::npos ? 0 : t.rfind('.') + 1);
  std::string word;
  for (char c : last) {
    if (IsWordChar(c)) word += c;
  }
  if (word.empty()) return "value";
  word[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
  return IsLuaKeyword(word) ? word + "_" : word;
}

// Names for a parameter list: given names first, then names from the types, made unique.
std::vector<std::string> UniqueNames(std::vector<std::string> names) {
  std::set<std::string> seen;
  for (auto& n : names) {
    std::string base = n;
    // A number is appended to repeats, with an underscore when the name already ends in a digit:
    // "n", "n" become "n", "n2", while "v2", "v2" become "v2", "v2_2". The first use keeps its
    // name, and each candidate is checked against all names handed out so far.
    const bool digitEnd = !base.empty() && std::isdigit(static_cast<unsigned char>(base.back()));
    for (int k = 2; seen.count(n); ++k) n = base + (digitEnd ? "_" : "") + std::to_string(k);
    seen.insert(n);
  }
  return names;
}

// fun(a1: T, a2: U): R with the placeholder names replaced by names from the types.
std::string CleanFun(const std::string& inner) {
  std::vector<std::string> names, types;
  // Without this test an empty list would split into one empty piece and "fun()" would gain a
  // parameter.
  if (!Trim(inner).empty()) {
    for (const std::string& p : SplitTop(inner, ',')) {
      const std::string param = Trim(p);
      // The first colon ends the name; later ones belong to the type, as in "cb: fun(a1:
      // integer)". A parameter without a colon is all name and gets the type any.
      const size_t colon = param.find(':');
      std::string name = colon == std::string::npos ? param : Trim(param.substr(0, colon));
      std::string type = colon == std::string::npos ? "any" : CleanType(param.substr(colon + 1));
      if (name == "...") {
        names.push_back(name);
      } else {
        // The type is already cleaned here, so "a1: Item, a2: integer" becomes "fun(item: Item, n:
        // integer)".
        names.push_back(IsPlaceholder(name) || name.empty() ? NameFromType(type) : name);
      }
      types.push_back(type);
    }
  }
  names = UniqueNames(std::move(names));
  std::string out = "fun(";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i] + ": " + types[i];
  return out + ")";
}

// One member of a union, cleaned.
std::string CleanPrimary(const std::string& raw) {
  const std::string t = Trim(raw);
  if (t == "function") return "fun(...)";
  if (t.rfind("fun(", 0) == 0) {
    // The bracket sits at index 3 and close is one past its partner, so the inner text starts at 4
    // and is close - 5 long: for "fun(a1: T)" close is 10 and the five characters "a1: T" are
    // taken. Text with no closing bracket is returned as it came.
    const size_t close = Closing(t, 3);
    if (close == std::string::npos) return t;
    std::string out = CleanFun(t.substr(4, close - 5));
    std::string rest = Trim(t.substr(close));
    if (!rest.empty() && rest[0] == ':') out += ": " + CleanType(rest.substr(1));
    return out;
  }
  if (t.rfind("table<", 0) == 0) {
    const size_t close = Closing(t, 5);
    if (close == std::string::npos) return t;
    // Same arithmetic with the bracket at index 5. Key and value are cleaned separately, and
    // whatever follows the ">" is put back, so "table<K, V>[]" stays a list.
    const auto kv = SplitTop(t.substr(6, close - 7), ',');
    std::string out = "table<";
    for (size_t i = 0; i < kv.size(); ++i) out += (i ? ", " : "") + CleanType(kv[i]);
    return out + ">" + t.substr(close);
  }
  return t;
}

// A type with every union member once, bare "function" typed, callback parameters named.
std::string CleanType(const std::string& type) {
  std::vector<std::string> parts;
  for (const std::string& p : SplitTop(type, '|')) {
    std::string c = CleanPrimary(p);
    bool dup = false;
    // Members are compared after cleaning, so spellings that differ only in outer spaces count as
    // one. "nil|Item| Item" comes out as "Item|nil".
    for (const auto& q : parts) dup |= q == c;
    if (!dup && !c.empty()) parts.push_back(c);
  }
  // nil last, so "X|nil" reads as an optional X.
  std::string out;
  bool optional = false;
  for (const auto& p : parts) {
    if (p == "nil") {
      optional = true;
      continue;
    }
    out += (out.empty() ? "" : "|") + p;
  }
  // Nothing but nil or empty members was found, so the whole type is nil.
  if (out.empty()) return "nil";
  return optional ? out + "|nil" : out;
}

// A missing type function means the type is unknown to the binding layer and is written as any.
std::string Name(TypeNameFn fn) { return fn ? CleanType(fn()) : "any"; }

struct Param {
  std::string name;
  std::string type;
};

// The names the declarations of an overload's callable give (read from the sources at build
// time): the first list as long as its parameters.
std::vector<std::string> DeclaredNames(const Overload& o) {
  // Built once, on the first call. A multimap keeps entries with equal keys in insertion order, so
  // "the first list" below means first in the order of ScannedParamNames.
  static const auto kByMember = [] {
    std::multimap<std::string, std::pair<size_t, std::string>> map;
    for (const ScannedParams& p : ScannedParamNames()) map.emplace(p.qualified, std::make_pair(p.count, p.names));
    return map;
  }();
  const auto [from, to] = kByMember.equal_range(o.qualified);
  for (auto it = from; it != to; ++it) {
    // Only the number of parameters is compared, not their types, so two overloads of one member
    // with equal counts receive the same names.
    if (it->second.first != o.sig.params.size()) continue;
    std::vector<std::string> names = SplitTop(it->second.second, ',');
    // Matters for zero parameters, where splitting the empty string yields one empty name that
    // must go. Empty names inside a longer list stay and are filled in from the type by ParamsOf.
    names.resize(o.sig.params.size());
    for (auto& n : names)
      if (IsLuaKeyword(n)) n += "_";
    return names;
  }
  return {};
}

// The parameters of an overload: names from the binding where given, else from the declarations,
// else from the types.
std::vector<Param> ParamsOf(const Overload& o) {
  const Signature& sig = o.sig;
  // The sources are not mixed: when the binding names only the first of three parameters, the
  // other two are named from their types, not from the declarations.
  const std::vector<std::string> named = o.paramNames.empty() ? DeclaredNames(o) : o.paramNames;
  std::vector<Param> out;
  for (size_t i = 0; i < sig.params.size(); ++i) {
    Param p{"", Name(sig.params[i])};
    if (i < named.size()) {
      const std::string& given = named[i];
      const size_t colon = given.find(':');
      p.name = Trim(given.substr(0, colon));
      if (colon != std::string::npos) {
        // The binding's type says what the callback takes; whether it may be nil stays the C++ one.
        const bool optional = p.type.size() > 4 && p.type.compare(p.type.size() - 4, 4, "|nil") == 0;
        p.type = CleanType(given.substr(colon + 1));
        if (optional && (p.type.size() < 4 || p.type.compare(p.type.size() - 4, 4, "|nil") != 0)) p.type += "|nil";
      }
    }
    // Runs after the type is settled, so a type given by the binding also shapes the name.
    if (p.name.empty()) p.name = NameFromType(p.type);
    out.push_back(std::move(p));
  }
  // Lua accepts "..." only as the last parameter, so the last entry takes that name while keeping
  // its type.
  if (sig.variadic && !out.empty()) out.back().name = "...";
  std::vector<std::string> names;
  for (const auto& p : out) names.push_back(p.name);
  names = UniqueNames(std::move(names));
  for (size_t i = 0; i < out.size(); ++i) out[i].name = names[i];
  return out;
}

std::string Results(const Signature& sig) {
  std::string out;
  for (size_t i = 0; i < sig.results.size(); ++i) out += (i ? ", " : "") + Name(sig.results[i]);
  return out;
}

// `returns` overrides the results (constructors return their class).
std::string FunType(const Overload& o, const std::string& self, const std::string& returns = "") {
  // A method passes its class as self, since a fun type has no implicit receiver: "fun(self:
  // Game.Item, n: integer): boolean". Statics and constructors pass an empty string.
  std::string params;
  if (!self.empty()) params = "self: " + self;
  for (const Param& p : ParamsOf(o)) params += (params.empty() ? "" : ", ") + p.name + ": " + p.type;
  const std::string res = returns.empty() ? Results(o.sig) : returns;
  return "fun(" + params + ")" + (res.empty() ? "" : ": " + res);
}

void WriteFunction(std::ostream& os, const ClassInfo& cls, const Member& m, bool isStatic) {
  // The caller must make sure there is at least one overload. The first becomes the function
  // definition with its param and return lines; the others are written as overload annotations
  // above it.
  const Overload& first = *m.overloads.front();
  for (size_t i = 1; i < m.overloads.size(); ++i)
    os << "---@overload " << FunType(*m.overloads[i], isStatic ? "" : cls.name) << "\n";
  const std::vector<Param> params = ParamsOf(first);
  for (const Param& p : params) os << "---@param " << p.name << " " << p.type << "\n";
  for (TypeNameFn r : first.sig.results) os << "---@return " << Name(r) << "\n";
  // The colon form gives a method its self implicitly, which is why no self appears in the param
  // lines.
  os << "function C" << (isStatic ? "." : ":") << m.name << "(";
  for (size_t i = 0; i < params.size(); ++i) os << (i ? ", " : "") << params[i].name;
  os << ") end\n\n";
}

// Assignments that make every enclosing table of `name` exist, then the class itself.
void WritePlacement(std::ostream& os, const std::string& name) {
  // Outer tables come first, because assigning into a missing table fails in Lua. "Game.UI.Button"
  // gives "Game = Game or {}", "Game.UI = Game.UI or {}", then "Game.UI.Button = C".
  size_t dot = 0;
  while ((dot = name.find('.', dot)) != std::string::npos) {
    std::string outer = name.substr(0, dot);
    os << outer << " = " << outer << " or {}\n";
    ++dot;
  }
  os << name << " = C\n";
}

std::string FileName(const std::string& name) {
  std::string out;
  // Dots survive, so "Game.Item" becomes "Game.Item.lua", while "List<int>" becomes
  // "List_int_.lua".
  for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_') ? c : '_';
  return out + ".lua";
}

// A Lua type written in the binding wins over the one derived from the C++ type.
std::string FieldType(const Accessor& a) { return a.luaType.empty() ? Name(a.type) : CleanType(a.luaType); }

std::string Stub(const ClassInfo& cls) {
  std::ostringstream os;
  os << "---@meta\n\n";
  if (cls.isEnum) {
    os << "---@enum " << cls.name << "\nlocal C = {\n";
    // Only constants are listed; other statics of an enum are passed over. The cast makes each
    // value print as a plain whole number.
    for (const auto& m : cls.statics)
      if (m->kind == MemberKind::Constant)
        os << "  " << m->name << " = " << static_cast<long long>(m->constant) << ",\n";
    os << "}\n";
    WritePlacement(os, cls.name);
    return os.str();
  }
  os << "---@class " << cls.name;
  if (cls.base) os << " : " << cls.base->name;
  os << "\n";
  // Each constructor becomes an overload of the class itself that returns the class, so calling
  // the class by name is typed as creating an instance.
  for (const auto& o : cls.constructor.overloads) os << "---@overload " << FunType(*o, "", cls.name) << "\n";
  // Instance and static accessors both become fields. These lines must stay directly above "local
  // C", because annotations attach to the statement that follows them.
  for (const auto& m : cls.members)
    if (m->accessor) os << "---@field " << m->name << " " << FieldType(*m->accessor) << "\n";
  for (const auto& m : cls.statics)
    if (m->accessor) os << "---@field " << m->name << " " << FieldType(*m->accessor) << "\n";
  os << "local C = {}\n\n";
  for (const auto& m : cls.statics)
    if (!m->accessor && !m->overloads.empty()) WriteFunction(os, cls, *m, true);
  for (const auto& m : cls.members)
    if (!m->accessor && !m->overloads.empty()) WriteFunction(os, cls, *m, false);
  // An unpublished class keeps its annotations for use as a type but is not assigned to any global
  // name.
  if (cls.published) WritePlacement(os, cls.name);
  return os.str();
}

std::string GlobalsStub() {
  std::ostringstream os;
  os << "---@meta\n\n-- Globals the host sets before the game's scripts run.\n\n";
  for (const auto& [name, cls] : DeclaredGlobals()) os << "---@type " << cls << "\n" << name << " = nil\n\n";
  return os.str();
}

// Turns a FileError into a logged false; any other exception passes on to the caller.
bool WriteFile(const std::filesystem::path& file, const std::string& text) {
  try {
    engine::WriteFileAtomically(file.string(), engine::AsSpan(text));
  } catch (const engine::FileError& e) {
    engine::Log::Error("[script] cannot write the stub file " + file.string() + ": " + e.what());
    return false;
  }
  return true;
}

}  // namespace

bool WriteStubs(const std::filesystem::path& dir) {
  // The order matters: the registrars fill the registry that is walked below, and the bases must
  // be resolved before Stub reads a class's base.
  RunRegistrars();
  ClassRegistry::ResolveBases();
  // A folder that already exists is not an error, so repeated runs write into the same place.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    engine::Log::Error("[script] cannot create the stub folder " + dir.string() + ": " + ec.message());
    return false;
  }
  // Stops at the first file that fails; stubs written before it stay on disk.
  for (const ClassInfo* cls : ClassRegistry::All()) {
    if (!WriteFile(dir / FileName(cls->name), Stub(*cls))) return false;
  }
  return WriteFile(dir / kGlobalsStubFile, GlobalsStub());
}

}  // namespace script
