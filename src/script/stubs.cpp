#include "script/stubs.h"

#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "script/class_info.h"

namespace script {

namespace {

std::string Name(TypeNameFn fn) { return fn ? fn() : "any"; }

std::string Params(const Signature& sig, bool withTypes) {
  std::string out;
  size_t fixed = sig.params.size() - (sig.variadic ? 1 : 0);
  for (size_t i = 0; i < fixed; ++i) {
    if (i) out += ", ";
    out += "a" + std::to_string(i + 1);
    if (withTypes) out += ": " + Name(sig.params[i]);
  }
  if (sig.variadic) {
    if (fixed) out += ", ";
    out += "...";
    if (withTypes) out += ": " + Name(sig.params.back());
  }
  return out;
}

std::string Results(const Signature& sig) {
  std::string out;
  for (size_t i = 0; i < sig.results.size(); ++i) out += (i ? ", " : "") + Name(sig.results[i]);
  return out;
}

std::string FunType(const Signature& sig, const std::string& self) {
  std::string params = Params(sig, true);
  if (!self.empty()) params = "self: " + self + (params.empty() ? "" : ", " + params);
  std::string res = Results(sig);
  return "fun(" + params + ")" + (res.empty() ? "" : ": " + res);
}

void WriteFunction(std::ostream& os, const ClassInfo& cls, const Member& m, bool isStatic) {
  const auto& first = *m.overloads.front();
  for (size_t i = 1; i < m.overloads.size(); ++i)
    os << "---@overload " << FunType(m.overloads[i]->sig, isStatic ? "" : cls.name) << "\n";
  const Signature& sig = first.sig;
  size_t fixed = sig.params.size() - (sig.variadic ? 1 : 0);
  for (size_t i = 0; i < fixed; ++i) os << "---@param a" << i + 1 << " " << Name(sig.params[i]) << "\n";
  if (sig.variadic) os << "---@param ... " << Name(sig.params.back()) << "\n";
  for (TypeNameFn r : sig.results) os << "---@return " << Name(r) << "\n";
  os << "function C" << (isStatic ? "." : ":") << m.name << "(" << Params(sig, false) << ") end\n\n";
}

// Assignments that make every enclosing table of `name` exist, then the class itself.
void WritePlacement(std::ostream& os, const std::string& name) {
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
  for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_') ? c : '_';
  return out + ".lua";
}

std::string Stub(const ClassInfo& cls) {
  std::ostringstream os;
  os << "---@meta\n\n";
  if (cls.isEnum) {
    os << "---@enum " << cls.name << "\nlocal C = {\n";
    for (const auto& m : cls.statics)
      if (m->kind == MemberKind::Constant) os << "  " << m->name << " = " << static_cast<long long>(m->constant) << ",\n";
    os << "}\n";
    WritePlacement(os, cls.name);
    return os.str();
  }
  os << "---@class " << cls.name;
  if (cls.base) os << " : " << cls.base->name;
  os << "\n";
  for (const auto& o : cls.constructor.overloads) {
    Signature sig = o->sig;
    os << "---@overload " << FunType(sig, "") << "\n";
  }
  for (const auto& m : cls.members)
    if (m->accessor) os << "---@field " << m->name << " " << Name(m->accessor->type) << "\n";
  for (const auto& m : cls.statics)
    if (m->accessor) os << "---@field " << m->name << " " << Name(m->accessor->type) << "\n";
  os << "local C = {}\n\n";
  for (const auto& m : cls.statics)
    if (!m->accessor && !m->overloads.empty()) WriteFunction(os, cls, *m, true);
  for (const auto& m : cls.members)
    if (!m->accessor && !m->overloads.empty()) WriteFunction(os, cls, *m, false);
  if (cls.published) WritePlacement(os, cls.name);
  return os.str();
}

}  // namespace

bool WriteStubs(const std::filesystem::path& dir) {
  RunRegistrars();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    engine::Log::Error("[script] cannot create the stub folder " + dir.string() + ": " + ec.message());
    return false;
  }
  for (const ClassInfo* cls : ClassRegistry::All()) {
    std::filesystem::path file = dir / FileName(cls->name);
    try {
      engine::WriteFileAtomically(file.string(), engine::AsSpan(Stub(*cls)));
    } catch (const engine::FileError& e) {
      engine::Log::Error("[script] cannot write the stub file " + file.string() + ": " + e.what());
      return false;
    }
  }
  return true;
}

}  // namespace script
