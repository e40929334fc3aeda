// The "pb" module: protocol buffers driven by descriptors loaded at run time.
//
// Each Lua state that opens the module owns one descriptor pool and one dynamic message
// factory (a userdata kept as the functions' upvalue, freed by its __gc). pb.load() adds the
// files of a serialized FileDescriptorSet to the pool, dependencies first, whatever order the
// set lists them in. pb.encode()/pb.decode() go between Lua tables and messages through
// reflection.
//
// Lua shape of a message: a table keyed by field name. Repeated fields are sequences, map
// fields are tables, nested messages are tables, bytes and strings are Lua strings, enums are
// value names on decode and either a name or a number on encode. 64-bit integers are numbers
// while they fit in 2^53 and decimal strings beyond it (encode takes either). Decoding fills
// every field without presence with its value or default, gives repeated and map fields as
// (possibly empty) tables, and leaves unset fields with presence (messages, oneof members,
// optional and proto2 fields) nil.
//
// Errors are C++ exceptions inside and nil plus a message at the Lua edge; nothing here raises
// a Lua error while a message is alive.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/data/utf8.h"
#include "script/modules/builtin_modules.h"

namespace script {
namespace {

namespace gpb = google::protobuf;

// Used in both directions. The outermost message is at depth 0, so 101 nested messages pass and
// the next one throws.
constexpr int kMaxDepth = 100;
constexpr const char* kStateMetatable = "vesperin.pb.state";

// The factory holds a pointer to the pool and is declared after it, so it is destroyed first.
// Descriptors and prototypes belong to these two, and a message must be gone before its factory
// is.
struct PbState {
  gpb::DescriptorPool pool;
  gpb::DynamicMessageFactory factory{&pool};
};

// Thrown for input the module refuses. Load, Encode and Decode catch it as std::exception, so it
// never crosses into Lua.
class PbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The pool may report several problems for one file; they are joined with "; " into one message
// that BuildFile throws.
class CollectErrors : public gpb::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string& filename, const std::string& element, const gpb::Message*, ErrorLocation,
                const std::string& message) override {
    if (!text.empty()) text += "; ";
    text += filename + (element.empty() ? "" : " (" + element + ")") + ": " + message;
  }
  std::string text;
};

// Upvalue 1 is the userdata holding the pointer to the state. This works only inside the closures
// OpenPb makes, as a plain C function has no such upvalue.
PbState& StateOf(lua_State* L) { return **static_cast<PbState**>(lua_touserdata(L, lua_upvalueindex(1))); }

// Returns 2, the result count, so a caller can end with return Fail(...).
int Fail(lua_State* L, const std::string& message) {
  lua_pushnil(L);
  lua_pushlstring(L, message.data(), message.size());
  return 2;
}

// Copies by length, so zero bytes inside the string survive. The slot must already hold a string:
// lua_tolstring gives null for a table or nil and rewrites a number in place.
std::string LuaString(lua_State* L, int idx) {
  size_t len = 0;
  const char* s = lua_tolstring(L, idx, &len);
  return std::string(s, len);
}

// ---- Lua -> message

class Filler {
 public:
  // Fill walks a message table, Field sorts out singular, map and repeated fields, and Value
  // converts one item, going back to Fill for a nested message. A throw leaves keys and values on
  // the stack, which Encode then resets.
  Filler(lua_State* L, gpb::MessageFactory& factory) : L_(L), factory_(factory) {}

  // idx must be absolute, as everything below pushes onto the same stack. A table that contains
  // itself is not looked for; it simply recurses until the depth check stops it.
  void Fill(int idx, gpb::Message& m, int depth) {
    if (depth > kMaxDepth) throw PbError("nesting deeper than " + std::to_string(kMaxDepth) + " levels (or a cycle)");
    // At most four slots are in use before a nested Fill reserves its own: a key and a value here,
    // and a key and a value of a map field.
    if (!lua_checkstack(L_, 6)) throw PbError("Lua stack exhausted");
    const gpb::Descriptor* d = m.GetDescriptor();
    lua_pushnil(L_);
    while (lua_next(L_, idx) != 0) {
      int value = lua_gettop(L_);
      // Tested before LuaString reads the key, because turning a number key into a string in place
      // would break lua_next.
      if (lua_type(L_, value - 1) != LUA_TSTRING) {
        throw PbError(d->full_name() + ": field names must be strings, found a " + luaL_typename(L_, value - 1) +
                      " key");
      }
      std::string name = LuaString(L_, value - 1);
      const gpb::FieldDescriptor* fd = d->FindFieldByName(name);
      // A key without a matching field fails the whole encode instead of being dropped.
      if (fd == nullptr) throw PbError(d->full_name() + " has no field '" + name + "'");
      Field(value, m, fd, depth);
      lua_pop(L_, 1);
    }
  }

 private:
  [[noreturn]] void Expected(const gpb::FieldDescriptor* fd, const std::string& what, int idx) {
    throw PbError(fd->full_name() + ": expected " + what + ", found " + luaL_typename(L_, idx));
  }

  void Field(int idx, gpb::Message& m, const gpb::FieldDescriptor* fd, int depth) {
    if (!fd->is_repeated()) {
      Value(idx, m, fd, false, depth);
      return;
    }
    if (lua_type(L_, idx) != LUA_TTABLE) Expected(fd, "a table", idx);
    // A map field also counts as repeated, being a list of key/value entry messages, so it has to
    // be split off before the sequence loop.
    if (fd->is_map()) {
      const gpb::Descriptor* entry = fd->message_type();
      lua_pushnil(L_);
      while (lua_next(L_, idx) != 0) {
        int v = lua_gettop(L_);
        // Each Lua pair becomes one new entry message. Its key and value are singular fields of
        // that entry, hence add is false. The entry adds no depth; only a message used as the
        // value does.
        gpb::Message* e = m.GetReflection()->AddMessage(&m, fd, &factory_);
        Value(v - 1, *e, entry->map_key(), false, depth);
        Value(v, *e, entry->map_value(), false, depth);
        lua_pop(L_, 1);
      }
      return;
    }
    // This is the raw length, so a table with only named keys adds nothing. A hole within the
    // length reaches Value as nil and throws a type mismatch.
    size_t n = lua_objlen(L_, idx);
    for (size_t i = 1; i <= n; ++i) {
      lua_rawgeti(L_, idx, static_cast<int>(i));
      Value(lua_gettop(L_), m, fd, true, depth);
      lua_pop(L_, 1);
    }
  }

  double Number(int idx, const gpb::FieldDescriptor* fd) {
    // lua_tonumber would also accept a string such as "12"; this test keeps strings out of float
    // and double fields.
    if (lua_type(L_, idx) != LUA_TNUMBER) Expected(fd, "a number", idx);
    return lua_tonumber(L_, idx);
  }

  // Integral numbers, or decimal strings for values beyond a double's exact range.
  template <typename T>
  T Integer(int idx, const gpb::FieldDescriptor* fd) {
    if (lua_type(L_, idx) == LUA_TSTRING) {
      std::string s = LuaString(L_, idx);
      T v{};
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      // from_chars stops at the first character it cannot use, so the end test refuses "12x". A
      // leading space or plus sign is refused too, as is a minus sign for an unsigned type.
      if (ec != std::errc() || end != s.data() + s.size() || s.empty()) {
        throw PbError(fd->full_name() + ": '" + s + "' is not an integer in range");
      }
      return v;
    }
    if (lua_type(L_, idx) != LUA_TNUMBER) Expected(fd, "an integer", idx);
    double d = lua_tonumber(L_, idx);
    // Both limits as doubles: the lower is exact, the upper is 2^bits, exclusive.
    constexpr double kLow = static_cast<double>(std::numeric_limits<T>::min());
    // Half the range plus one is a power of two and converts exactly: for int32_t it is
    // 1073741824, doubled to 2147483648. Converting max itself would give 2147483647, which the
    // exclusive test would then wrongly refuse.
    constexpr double kHigh = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
    // Has to come before the cast, which is undefined for NaN, infinity and values outside the
    // type.
    if (!std::isfinite(d) || d != std::floor(d) || d < kLow || d >= kHigh) {
      throw PbError(fd->full_name() + ": " + std::to_string(d) + " is not an integer in range");
    }
    return static_cast<T>(d);
  }

  // Converts one Lua value into field fd: add appends to a repeated field, otherwise the singular
  // field is set. Scalars are checked in full before the message is touched.
  void Value(int idx, gpb::Message& m, const gpb::FieldDescriptor* fd, bool add, int depth) {
    const gpb::Reflection* r = m.GetReflection();
    using F = gpb::FieldDescriptor;
    switch (fd->cpp_type()) {
      case F::CPPTYPE_INT32: {
        auto v = Integer<int32_t>(idx, fd);
        add ? r->AddInt32(&m, fd, v) : r->SetInt32(&m, fd, v);
        break;
      }
      case F::CPPTYPE_INT64: {
        auto v = Integer<int64_t>(idx, fd);
        add ? r->AddInt64(&m, fd, v) : r->SetInt64(&m, fd, v);
        break;
      }
      case F::CPPTYPE_UINT32: {
        auto v = Integer<uint32_t>(idx, fd);
        add ? r->AddUInt32(&m, fd, v) : r->SetUInt32(&m, fd, v);
        break;
      }
      case F::CPPTYPE_UINT64: {
        auto v = Integer<uint64_t>(idx, fd);
        add ? r->AddUInt64(&m, fd, v) : r->SetUInt64(&m, fd, v);
        break;
      }
      case F::CPPTYPE_DOUBLE: {
        double v = Number(idx, fd);
        add ? r->AddDouble(&m, fd, v) : r->SetDouble(&m, fd, v);
        break;
      }
      case F::CPPTYPE_FLOAT: {
        double d = Number(idx, fd);
        // Refuses a finite number too large for a float, such as 1e39. Infinity and NaN pass,
        // since a float can hold them.
        if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
          throw PbError(fd->full_name() + ": " + std::to_string(d) + " is out of range for a float");
        }
        auto v = static_cast<float>(d);
        add ? r->AddFloat(&m, fd, v) : r->SetFloat(&m, fd, v);
        break;
      }
      case F::CPPTYPE_BOOL: {
        if (lua_type(L_, idx) != LUA_TBOOLEAN) Expected(fd, "a boolean", idx);
        bool v = lua_toboolean(L_, idx) != 0;
        add ? r->AddBool(&m, fd, v) : r->SetBool(&m, fd, v);
        break;
      }
      case F::CPPTYPE_STRING: {
        if (lua_type(L_, idx) != LUA_TSTRING) Expected(fd, "a string", idx);
        std::string v = LuaString(L_, idx);
        // The check covers string fields of proto3 files only; bytes fields and proto2 strings
        // take whatever bytes they are given.
        if (fd->type() == F::TYPE_STRING && fd->file()->syntax() == gpb::FileDescriptor::SYNTAX_PROTO3 &&
            !engine::IsValidUtf8(v)) {
          throw PbError(fd->full_name() + ": string is not valid UTF-8 (use a bytes field for binary data)");
        }
        add ? r->AddString(&m, fd, std::move(v)) : r->SetString(&m, fd, std::move(v));
        break;
      }
      case F::CPPTYPE_ENUM: {
        int v = Enum(idx, fd);
        add ? r->AddEnumValue(&m, fd, v) : r->SetEnumValue(&m, fd, v);
        break;
      }
      case F::CPPTYPE_MESSAGE: {
        if (lua_type(L_, idx) != LUA_TTABLE) Expected(fd, "a table", idx);
        // The child belongs to m. It exists from here on, so an empty Lua table still marks a
        // singular message field as set.
        gpb::Message* child = add ? r->AddMessage(&m, fd, &factory_) : r->MutableMessage(&m, fd, &factory_);
        Fill(idx, *child, depth + 1);
        break;
      }
    }
  }

  int Enum(int idx, const gpb::FieldDescriptor* fd) {
    const gpb::EnumDescriptor* e = fd->enum_type();
    // A string is looked up as a value name and never parsed as a number, so "1" fails unless a
    // value has that name.
    if (lua_type(L_, idx) == LUA_TSTRING) {
      std::string name = LuaString(L_, idx);
      const gpb::EnumValueDescriptor* v = e->FindValueByName(name);
      if (v == nullptr) throw PbError(fd->full_name() + ": " + e->full_name() + " has no value '" + name + "'");
      return v->number();
    }
    if (lua_type(L_, idx) != LUA_TNUMBER) Expected(fd, "an enum name or number", idx);
    // Going through Integer refuses fractions such as 1.5 and numbers outside 32 bits.
    auto n = Integer<int32_t>(idx, fd);
    // Open (proto3) enums keep numbers they do not know; closed ones do not.
    if (e->FindValueByNumber(n) == nullptr && e->file()->syntax() != gpb::FileDescriptor::SYNTAX_PROTO3) {
      throw PbError(fd->full_name() + ": " + e->full_name() + " has no value " + std::to_string(n));
    }
    return n;
  }

  lua_State* L_;
  gpb::MessageFactory& factory_;
};

// ---- message -> Lua

class Pusher {
 public:
  // Push turns a message into a table and Value pushes one field of it, going back to Push for
  // nested messages. A throw leaves partly built tables on the stack for Decode to drop.
  explicit Pusher(lua_State* L) : L_(L) {}

  // On success exactly one new value, the message's table, is left on top of the stack.
  void Push(const gpb::Message& m, int depth) {
    if (depth > kMaxDepth) throw PbError("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    // One level uses up to four slots: its own table, a map field's table, a key and a value. A
    // nested message reserves its own.
    if (!lua_checkstack(L_, 6)) throw PbError("Lua stack exhausted");
    const gpb::Descriptor* d = m.GetDescriptor();
    const gpb::Reflection* r = m.GetReflection();
    lua_createtable(L_, 0, d->field_count());
    for (int i = 0; i < d->field_count(); ++i) {
      const gpb::FieldDescriptor* fd = d->field(i);
      if (fd->is_map()) {
        lua_newtable(L_);
        const gpb::Descriptor* entry = fd->message_type();
        for (int j = 0, n = r->FieldSize(m, fd); j < n; ++j) {
          const gpb::Message& e = r->GetRepeatedMessage(m, fd, j);
          // The key is pushed before the value, the order lua_rawset expects with the map table at
          // -3. A 64-bit key beyond 2^53 becomes a string key.
          Value(e, entry->map_key(), -1, depth);
          Value(e, entry->map_value(), -1, depth);
          lua_rawset(L_, -3);
        }
      } else if (fd->is_repeated()) {
        int n = r->FieldSize(m, fd);
        lua_createtable(L_, n, 0);
        for (int j = 0; j < n; ++j) {
          Value(m, fd, j, depth);
          lua_rawseti(L_, -2, j + 1);
        }
      } else if (fd->has_presence() && !r->HasField(m, fd)) {
        // Nothing has been pushed for this field yet, so skipping the lua_setfield below keeps the
        // stack balanced.
        continue;
      } else {
        Value(m, fd, -1, depth);
      }
      lua_setfield(L_, -2, fd->name().c_str());
    }
  }

 private:
  // Beyond 2^53 a double can no longer hold each integer: 9007199254740993 would become
  // 9007199254740992. It goes out as a decimal string instead, which Filler::Integer reads back
  // exactly.
  void Integer(int64_t v) {
    if (v >= -(int64_t{1} << 53) && v <= (int64_t{1} << 53))
      lua_pushnumber(L_, static_cast<double>(v));
    else
      lua_pushstring(L_, std::to_string(v).c_str());
  }
  // Kept apart from Integer because a value from 2^63 up would turn negative as int64_t.
  void Unsigned(uint64_t v) {
    if (v <= (uint64_t{1} << 53))
      lua_pushnumber(L_, static_cast<double>(v));
    else
      lua_pushstring(L_, std::to_string(v).c_str());
  }

  // `index` < 0 reads the singular field.
  void Value(const gpb::Message& m, const gpb::FieldDescriptor* fd, int index, int depth) {
    const gpb::Reflection* r = m.GetReflection();
    bool one = index < 0;
    using F = gpb::FieldDescriptor;
    switch (fd->cpp_type()) {
      case F::CPPTYPE_INT32: lua_pushnumber(L_, one ? r->GetInt32(m, fd) : r->GetRepeatedInt32(m, fd, index)); break;
      case F::CPPTYPE_INT64: Integer(one ? r->GetInt64(m, fd) : r->GetRepeatedInt64(m, fd, index)); break;
      case F::CPPTYPE_UINT32: lua_pushnumber(L_, one ? r->GetUInt32(m, fd) : r->GetRepeatedUInt32(m, fd, index)); break;
      case F::CPPTYPE_UINT64: Unsigned(one ? r->GetUInt64(m, fd) : r->GetRepeatedUInt64(m, fd, index)); break;
      case F::CPPTYPE_DOUBLE: lua_pushnumber(L_, one ? r->GetDouble(m, fd) : r->GetRepeatedDouble(m, fd, index)); break;
      case F::CPPTYPE_FLOAT: lua_pushnumber(L_, one ? r->GetFloat(m, fd) : r->GetRepeatedFloat(m, fd, index)); break;
      case F::CPPTYPE_BOOL: lua_pushboolean(L_, one ? r->GetBool(m, fd) : r->GetRepeatedBool(m, fd, index)); break;
      case F::CPPTYPE_STRING: {
        // Must live as long as s: reflection may build the string here and return a reference to
        // it when the field is not stored as a std::string.
        std::string scratch;
        const std::string& s =
            one ? r->GetStringReference(m, fd, &scratch) : r->GetRepeatedStringReference(m, fd, index, &scratch);
        lua_pushlstring(L_, s.data(), s.size());
        break;
      }
      case F::CPPTYPE_ENUM: {
        // Read as a plain number, because a proto3 field may hold one its enum does not define.
        // Such a value reaches Lua as a number, and encoding accepts it again.
        int n = one ? r->GetEnumValue(m, fd) : r->GetRepeatedEnumValue(m, fd, index);
        const gpb::EnumValueDescriptor* v = fd->enum_type()->FindValueByNumber(n);
        if (v != nullptr)
          lua_pushstring(L_, v->name().c_str());
        else
          lua_pushnumber(L_, n);
        break;
      }
      case F::CPPTYPE_MESSAGE: Push(one ? r->GetMessage(m, fd) : r->GetRepeatedMessage(m, fd, index), depth + 1); break;
    }
  }

  lua_State* L_;
};

// ---- module functions

const gpb::Descriptor* FindType(PbState& state, lua_State* L, std::string& error) {
  if (lua_type(L, 1) != LUA_TSTRING) {
    error = std::string("expected a message type name, got ") + luaL_typename(L, 1);
    return nullptr;
  }
  std::string name = LuaString(L, 1);
  // Descriptors write full names with a leading dot while the pool looks them up without it, so
  // ".pkg.Msg" becomes "pkg.Msg".
  if (!name.empty() && name[0] == '.') name.erase(0, 1);
  const gpb::Descriptor* d = state.pool.FindMessageTypeByName(name);
  if (d == nullptr) error = "unknown message type '" + name + "'";
  return d;
}

// Builds `name` after its dependencies from the same set.
void BuildFile(PbState& state, const std::map<std::string, const gpb::FileDescriptorProto*>& files,
               const std::string& name, std::set<std::string>& visiting) {
  // visiting holds the files on the current import path. Meeting a name again there means a cycle,
  // which would otherwise recurse without end.
  if (!visiting.insert(name).second) throw PbError("import cycle through " + name);
  const gpb::FileDescriptorProto& proto = *files.at(name);
  for (const std::string& dep : proto.dependency()) {
    if (files.contains(dep)) {
      BuildFile(state, files, dep, visiting);
    } else if (state.pool.FindFileByName(dep) == nullptr) {
      throw PbError(name + " imports " + dep + ", which is neither loaded nor in the set");
    }
  }
  // Removed once its dependencies are done, so that a shared import is not taken for a cycle: when
  // a imports b and c, and both import d, d is visited twice.
  visiting.erase(name);
  CollectErrors errors;
  // May run again for a file already built as a dependency; the pool returns the existing file
  // when the definition is the same, and reports an error when it differs.
  if (state.pool.BuildFileCollectingErrors(proto, &errors) == nullptr) {
    throw PbError(errors.text.empty() ? "cannot build " + name : errors.text);
  }
}

int Load(lua_State* L) {
  PbState& state = StateOf(L);
  if (lua_type(L, 1) != LUA_TSTRING) return Fail(L, std::string("pb.load: expected bytes, got ") + luaL_typename(L, 1));
  size_t len = 0;
  const char* data = lua_tolstring(L, 1, &len);
  // Declared outside the try block so the message outlives the C++ objects inside; the Lua pushes
  // come after those objects are gone.
  std::string error;
  try {
    gpb::FileDescriptorSet set;
    // The parser takes an int length, so a longer input is refused before the cast could cut it.
    if (len > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        !set.ParseFromArray(data, static_cast<int>(len))) {
      throw PbError("bytes are not a serialized FileDescriptorSet");
    }
    // The pointers lead into set, which must stay unchanged while the map is used. If two files
    // share a name, the last one wins.
    std::map<std::string, const gpb::FileDescriptorProto*> files;
    for (const auto& f : set.file()) files[f.name()] = &f;
    std::set<std::string> visiting;
    // Files are added one at a time, so those built before a failure stay in the pool.
    for (const auto& [name, proto] : files) BuildFile(state, files, name, visiting);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) return Fail(L, "pb.load: " + error);
  lua_pushboolean(L, 1);
  return 1;
}

int Encode(lua_State* L) {
  PbState& state = StateOf(L);
  std::string error;
  const gpb::Descriptor* d = FindType(state, L, error);
  if (d == nullptr) return Fail(L, "pb.encode: " + error);
  if (lua_type(L, 2) != LUA_TTABLE)
    return Fail(L, std::string("pb.encode: expected a table, got ") + luaL_typename(L, 2));
  // Drops extra arguments, so the table is at the fixed index 2 and whatever lies above it is
  // scratch.
  lua_settop(L, 2);
  std::string out;
  try {
    // The prototype belongs to the factory; New() makes a separate message that is owned here and
    // freed before the try block ends.
    std::unique_ptr<gpb::Message> m(state.factory.GetPrototype(d)->New());
    Filler(L, state.factory).Fill(2, *m, 0);
    // Checked separately so the error can name the missing fields. The partial serializer below
    // therefore need not check again.
    if (!m->IsInitialized()) throw PbError("missing required fields: " + m->InitializationErrorString());
    if (!m->SerializePartialToString(&out)) throw PbError("cannot serialize " + d->full_name());
  } catch (const std::exception& e) {
    error = e.what();
  }
  // A throw inside Filler leaves its keys and values behind, so the stack is cut back before
  // anything is pushed.
  lua_settop(L, 2);
  if (!error.empty()) return Fail(L, "pb.encode: " + error);
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

int Decode(lua_State* L) {
  PbState& state = StateOf(L);
  std::string error;
  const gpb::Descriptor* d = FindType(state, L, error);
  if (d == nullptr) return Fail(L, "pb.decode: " + error);
  if (lua_type(L, 2) != LUA_TSTRING)
    return Fail(L, std::string("pb.decode: expected bytes, got ") + luaL_typename(L, 2));
  lua_settop(L, 2);
  size_t len = 0;
  // The pointer leads into the Lua string, which stays reachable in slot 2 while it is parsed.
  const char* data = lua_tolstring(L, 2, &len);
  try {
    std::unique_ptr<gpb::Message> m(state.factory.GetPrototype(d)->New());
    // The partial parser accepts bytes that lack required fields, so the next check can name those
    // fields instead of calling the bytes malformed.
    if (len > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        !m->ParsePartialFromArray(data, static_cast<int>(len))) {
      throw PbError("malformed bytes for " + d->full_name());
    }
    if (!m->IsInitialized()) throw PbError("missing required fields: " + m->InitializationErrorString());
    Pusher(L).Push(*m, 0);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    // Drops the tables Pusher had begun when it threw; otherwise its finished table is on top and
    // becomes the result.
    lua_settop(L, 2);
    return Fail(L, "pb.decode: " + error);
  }
  return 1;
}

int CollectState(lua_State* L) {
  auto** slot = static_cast<PbState**>(luaL_checkudata(L, 1, kStateMetatable));
  // The pointer may still be null if collection comes before OpenPb has created the state;
  // deleting null does nothing.
  delete *slot;
  *slot = nullptr;
  return 0;
}

}  // namespace

int OpenPb(lua_State* L) {
  // The order matters: the slot is cleared before the metatable is attached, so __gc never sees a
  // stray pointer, and the metatable is attached before the state is created, so the state is
  // freed even if a later Lua allocation raises an error.
  auto** slot = static_cast<PbState**>(lua_newuserdata(L, sizeof(PbState*)));
  *slot = nullptr;
  // Pushes the metatable either way, but returns 0 when an earlier open in this Lua state
  // registered it, so __gc is set once.
  if (luaL_newmetatable(L, kStateMetatable)) {
    lua_pushcfunction(L, CollectState);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  *slot = new PbState();
  // An absolute index, which stays right while the module table and closures are pushed above.
  int state = lua_gettop(L);

  lua_newtable(L);
  const std::pair<const char*, lua_CFunction> functions[] = {{"load", Load}, {"encode", Encode}, {"decode", Decode}};
  for (const auto& [name, fn] : functions) {
    // The three closures share this one userdata, so types added by load are visible to encode and
    // decode, and the state lives as long as one of the closures does.
    lua_pushvalue(L, state);
    lua_pushcclosure(L, fn, 1);
    lua_setfield(L, -2, name);
  }
  // Takes the userdata out from under the module table, leaving the table as the result; the
  // closures still hold the userdata.
  lua_remove(L, state);
  return 1;
}

}  // namespace script
