#pragma once
// The registration API a class's *_lua.cpp uses:
//
//   static script::Registrar reg([] {
//     script::Bind<Async>("Vesperin.Async")
//         .Constructor<>()
//         .Static("Run", &Async::Run)
//         .Method("Begin", &Async::Begin)
//         .Field("UpdateFunc", &Async::UpdateFunc)
//         .Property("Count", &Async::GetCount, &Async::SetCount)
//         .Event("Changed", &Async::Changed);
//   });
//
// Each call records one member in the class description (class_info.h): a type-erased invoker
// generated here, the stored callable, argument-count bounds, a scoring function for overload
// choice and the Lua type names for annotations. A method is a member function pointer or any
// callable whose first parameter is the object (T&, const T&, T*). Registering a name twice adds
// an overload. Parameters: a non-const lvalue reference of a plain type is an out parameter
// (returned as an extra result); Variadic<T> last takes the remaining arguments or one table of
// them; std::optional parameters at the end may be left out.

#include <lua.hpp>

#include <array>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "script/boundary.h"
#include "script/class_info.h"
#include "script/convert.h"
#include "script/event.h"
#include "script/function.h"
#include "script/value.h"

namespace script {

// The remaining arguments of a call as one list.
template <class T>
struct Variadic : std::vector<T> {
  using std::vector<T>::vector;
};

namespace detail {

template <class T>
struct IsVariadicT : std::false_type {};
template <class T>
struct IsVariadicT<Variadic<T>> : std::true_type {
  using Element = T;
};
template <class T>
struct IsOptionalT : std::false_type {};
template <class T>
struct IsOptionalT<std::optional<T>> : std::true_type {};
template <class T>
struct IsTupleT : std::false_type {};
template <class... T>
struct IsTupleT<std::tuple<T...>> : std::true_type {};
template <class T>
struct IsEventT : std::false_type {};
template <class... A>
struct IsEventT<Event<A...>> : std::true_type {};

// Signature of function pointers, member function pointers and callable objects.
template <class F>
struct CallableTraits : CallableTraits<decltype(&F::operator())> {
  static constexpr bool kMember = false;
};
template <class R, class... A>
struct CallableTraits<R (*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
  static constexpr bool kMember = false;
};
template <class R, class... A>
struct CallableTraits<R (*)(A...) noexcept> : CallableTraits<R (*)(A...)> {};
template <class R, class... A>
struct CallableTraits<R(A...)> : CallableTraits<R (*)(A...)> {};
#define VESPERIN_MEMBER_TRAITS(QUAL)           \
  template <class R, class C, class... A>      \
  struct CallableTraits<R (C::*)(A...) QUAL> { \
    using Ret = R;                             \
    using Args = std::tuple<A...>;             \
    using Class = C;                           \
    static constexpr bool kMember = true;      \
  };
VESPERIN_MEMBER_TRAITS()
VESPERIN_MEMBER_TRAITS(const)
VESPERIN_MEMBER_TRAITS(noexcept)
VESPERIN_MEMBER_TRAITS(const noexcept)
VESPERIN_MEMBER_TRAITS(&)
VESPERIN_MEMBER_TRAITS(const&)
#undef VESPERIN_MEMBER_TRAITS

template <class P>
struct ParamOf {
  using D = std::remove_cvref_t<P>;
  static constexpr bool kVariadic = IsVariadicT<D>::value;
  static constexpr bool kObject = BoundObject<D> && !kVariadic;
  static constexpr bool kOut =
      std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>> && !kObject && !kVariadic;
  static constexpr bool kOptional = IsOptionalT<D>::value;
  static constexpr bool kConsumes = !kOut;
  using Storage = std::conditional_t<kObject, D*, D>;

  static Storage Get(lua_State* L, int idx) {
    if constexpr (kOut) {
      return D{};
    } else if constexpr (kObject) {
      return &Convert<D>::Get(L, idx);
    } else if constexpr (kVariadic) {
      using E = typename IsVariadicT<D>::Element;
      D out;
      int top = lua_gettop(L);
      if (top == idx && lua_type(L, idx) == LUA_TTABLE && Convert<E>::Check(L, idx) < 2) {
        size_t n = lua_objlen(L, idx);
        for (size_t i = 1; i <= n; ++i) {
          lua_rawgeti(L, idx, static_cast<int>(i));
          try {
            out.push_back(Convert<E>::Get(L, -1));
          } catch (...) {
            lua_pop(L, 1);
            throw;
          }
          lua_pop(L, 1);
        }
      } else {
        for (int i = idx; i <= top; ++i) out.push_back(Convert<E>::Get(L, i));
      }
      return out;
    } else {
      return Convert<D>::Get(L, idx);
    }
  }

  static decltype(auto) Pass(Storage& s) {
    if constexpr (kObject) {
      if constexpr (std::is_reference_v<P>)
        return static_cast<P>(*s);
      else
        return static_cast<D&>(*s);
    } else if constexpr (std::is_lvalue_reference_v<P>) {
      return static_cast<P>(s);
    } else {
      return static_cast<D&&>(s);
    }
  }

  static int Score(lua_State* L, int idx, int last) {
    if constexpr (kVariadic) {
      using E = typename IsVariadicT<D>::Element;
      if (idx == last && lua_type(L, idx) == LUA_TTABLE && Convert<E>::Check(L, idx) < 2) return 1;
      int total = 1;
      for (int i = idx; i <= last; ++i) {
        int s = Convert<E>::Check(L, i);
        if (!s) return -1;
        total += s;
      }
      return total;
    } else {
      int s = Convert<D>::Check(L, idx);
      return s ? s : -1;
    }
  }

  static void AddTypeName(Signature& sig) {
    if constexpr (kOut) {
      sig.results.push_back(&Convert<D>::TypeName);
    } else if constexpr (kVariadic) {
      sig.params.push_back(&Convert<typename IsVariadicT<D>::Element>::TypeName);
      sig.variadic = true;
    } else {
      sig.params.push_back(&Convert<D>::TypeName);
    }
  }
};

// Lua argument offset of each parameter (out parameters take none).
template <class... P>
constexpr std::array<int, sizeof...(P) + 1> Offsets() {
  std::array<bool, sizeof...(P)> consumes{ParamOf<P>::kConsumes...};
  std::array<int, sizeof...(P) + 1> out{};
  int at = 0;
  for (size_t i = 0; i < sizeof...(P); ++i) {
    out[i] = at;
    if (consumes[i]) ++at;
  }
  out[sizeof...(P)] = at;
  return out;
}

template <class... P>
constexpr std::pair<int, int> Arity() {
  std::array<bool, sizeof...(P)> consumes{ParamOf<P>::kConsumes...};
  std::array<bool, sizeof...(P)> optional{(ParamOf<P>::kOptional || ParamOf<P>::kVariadic)...};
  std::array<bool, sizeof...(P)> variadic{ParamOf<P>::kVariadic...};
  int count = 0, min = 0;
  bool rest = false;
  for (size_t i = 0; i < sizeof...(P); ++i) {
    if (!consumes[i]) continue;
    ++count;
    if (!optional[i]) min = count;
    rest = rest || variadic[i];
  }
  return {min, rest ? INT_MAX : count};
}

template <class... P>
struct Params {
  static constexpr auto kOffsets = Offsets<P...>();
  static constexpr auto kArity = Arity<P...>();

  static int Score(lua_State* L, int first, int n) {
    if (n < kArity.first || n > kArity.second) return -1;
    return ScoreAt(L, first, n, std::index_sequence_for<P...>{});
  }
  template <size_t... I>
  static int ScoreAt(lua_State* L, int first, int n, std::index_sequence<I...>) {
    int total = 0;
    bool ok = true;
    [[maybe_unused]] auto one = [&](auto tag, int offset) {
      using PO = ParamOf<typename decltype(tag)::type>;
      if (!ok || !PO::kConsumes || offset >= n) return;
      int s = PO::Score(L, first + offset, first + n - 1);
      if (s < 0)
        ok = false;
      else
        total += s;
    };
    (one(std::type_identity<P>{}, kOffsets[I]), ...);
    return ok ? total : -1;
  }
  static Signature Describe() {
    Signature sig;
    (ParamOf<P>::AddTypeName(sig), ...);
    return sig;
  }
};

template <class R>
int PushResult(lua_State* L, R&& r) {
  using D = std::remove_cvref_t<R>;
  if constexpr (IsTupleT<D>::value) {
    return std::apply(
        [L](auto&&... v) {
          (Convert<std::remove_cvref_t<decltype(v)>>::Push(L, v), ...);
          return static_cast<int>(sizeof...(v));
        },
        r);
  } else {
    Convert<D>::Push(L, r);
    return 1;
  }
}

template <class R>
void AddResultNames(Signature& sig) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_void_v<D>) {
  } else if constexpr (IsTupleT<D>::value) {
    []<class... T>(Signature& s, std::type_identity<std::tuple<T...>>) {
      (s.results.push_back(&Convert<std::remove_cvref_t<T>>::TypeName), ...);
    }(sig, std::type_identity<D>{});
  } else {
    sig.results.push_back(&Convert<D>::TypeName);
  }
}

// A pointer kept in a closure's upvalue or a member table as a small full userdata: LuaJIT reads
// those back in a few instructions, where a light userdata is decoded through a table on every
// read (several times the cost of the rest of a bound call).
inline void PushPointerCell(lua_State* L, const void* p) {
  *static_cast<const void**>(lua_newuserdata(L, sizeof(void*))) = p;
}
template <class T>
[[nodiscard]] inline const T* PointerCellAt(lua_State* L, int idx) noexcept {
  return *static_cast<const T* const*>(lua_touserdata(L, idx));
}

// The bound object at index 1, kept alive for the call. `o` names the member for the message; when
// null, the member is the overload in the running closure's upvalue cell.
[[noreturn]] void ThrowBadSelf(lua_State* L, const Overload& o);
template <class T>
struct SelfHold {
  T* ptr = nullptr;
  std::shared_ptr<engine::Object> keep;
  SelfHold(lua_State* L, const ClassInfo* cls, const Overload* o) {
    if constexpr (requires { Convert<T>::Self(L, 1); }) {
      ptr = Convert<T>::Self(L, 1);  // a value class: the object is the Lua value itself
      if (!ptr) Bad(L, o);
      return;
    }
    Box* b = ToBox(L, 1);
    void* p = b ? (b->cls == cls ? b->ptr : Upcast(b->cls, b->ptr, cls)) : nullptr;
    if (!p) Bad(L, o);
    if (b->engine) {
      keep = b->weak.lock();
      if (!keep || keep->IsDestroyed()) ThrowDestroyed(b->cls);
    }
    ptr = static_cast<T*>(p);
  }
  [[noreturn]] static void Bad(lua_State* L, const Overload* o) {
    ThrowBadSelf(L, o ? *o : *PointerCellAt<Overload>(L, lua_upvalueindex(1)));
  }
};

enum class SelfMode { None, Member, GlueRef, GluePtr };

template <SelfMode M, class T, class F, class R, class... P>
struct Invoker {
  static int Invoke(lua_State* L, const Overload& o) {
    return Run(L, o.first, o.cls, &o, *static_cast<F*>(o.impl), std::index_sequence_for<P...>{});
  }

  // `o` may be null (Stateless below): it is then read from the upvalue for messages only.
  template <size_t... I>
  static int Run(lua_State* L, int first, const ClassInfo* cls, const Overload* o, F& f, std::index_sequence<I...>) {
    constexpr auto off = Params<P...>::kOffsets;
    if constexpr (M == SelfMode::None) {
      std::tuple<typename ParamOf<P>::Storage...> args{ParamOf<P>::Get(L, first + off[I])...};
      return Finish<I...>(L, args, [&]() -> decltype(auto) { return f(ParamOf<P>::Pass(std::get<I>(args))...); });
    } else {
      SelfHold<T> self(L, cls, o);
      std::tuple<typename ParamOf<P>::Storage...> args{ParamOf<P>::Get(L, first + off[I])...};
      return Finish<I...>(L, args, [&]() -> decltype(auto) {
        if constexpr (M == SelfMode::Member)
          return std::invoke(f, self.ptr, ParamOf<P>::Pass(std::get<I>(args))...);
        else if constexpr (M == SelfMode::GluePtr)
          return f(self.ptr, ParamOf<P>::Pass(std::get<I>(args))...);
        else
          return f(*self.ptr, ParamOf<P>::Pass(std::get<I>(args))...);
      });
    }
  }

  template <size_t... I, class Args, class Call>
  static int Finish(lua_State* L, Args& args, Call&& call) {
    int n = 0;
    if constexpr (std::is_void_v<R>) {
      call();
    } else {
      n = PushResult<R>(L, call());
    }
    [[maybe_unused]] auto out = [&](auto tag, auto& v) {
      if constexpr (ParamOf<typename decltype(tag)::type>::kOut) {
        Convert<std::remove_cvref_t<decltype(v)>>::Push(L, v);
        ++n;
      }
    };
    (out(std::type_identity<P>{}, std::get<I>(args)), ...);
    return n;
  }

  static int Direct(lua_State* L) {
    const Overload* o = PointerCellAt<Overload>(L, lua_upvalueindex(1));
    return Boundary(L, o->qualified.c_str(), o->first, [&] { return Invoke(L, *o); });
  }

  // A callable without state (a lambda that captures nothing) is made where it is called: the
  // call reads nothing but its arguments, and the overload only when it fails.
  static constexpr bool kStateless = std::is_empty_v<F> && std::is_default_constructible_v<F>;
  template <int First>
  static int Stateless(lua_State* L) {
    auto context = [L] { return PointerCellAt<Overload>(L, lua_upvalueindex(1))->qualified.c_str(); };
    return Boundary(L, context, First, [&] {
      F f{};
      return Run(L, First, ClassSlot<T>(), nullptr, f, std::index_sequence_for<P...>{});
    });
  }

  // A function pointer without an object (a static, a factory) is called from a slot of a static
  // table: each slot has its own small entry point, so the call reads its target from a fixed
  // address. Through the closure's upvalue it would cost an API lookup of the running function
  // (lua_touserdata of an upvalue index), more than the rest of a small call. Tables are per class
  // and signature; a class with more such members of one signature than slots uses Direct.
  static constexpr bool kSlotted = M == SelfMode::None && std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>;
  static constexpr int kSlots = 16;
  struct SlotTable {
    F target[kSlots] = {};
    const Overload* overload[kSlots] = {};
    int used = 0;
  };
  static SlotTable& Slots() {
    static SlotTable table;
    return table;
  }
  template <int First>
  [[gnu::noinline]] static int FromSlot(lua_State* L, int slot) {
    const SlotTable& t = Slots();
    auto context = [&t, slot] { return t.overload[slot]->qualified.c_str(); };
    return Boundary(L, context, First, [&] {
      F f = t.target[slot];
      return Run(L, First, nullptr, nullptr, f, std::index_sequence_for<P...>{});
    });
  }
  template <int First, int Slot>
  static int Slotted(lua_State* L) {
    return FromSlot<First>(L, Slot);
  }
  template <int First, size_t... S>
  static lua_CFunction SlotEntry(int slot, std::index_sequence<S...>) {
    static constexpr lua_CFunction kEntries[] = {&Slotted<First, static_cast<int>(S)>...};
    return kEntries[slot];
  }
  static lua_CFunction TakeSlot(const Overload* o, F f, int first) {
    SlotTable& t = Slots();
    if (t.used == kSlots || (first != 1 && first != 2)) return nullptr;
    const int slot = t.used++;
    t.target[slot] = f;
    t.overload[slot] = o;
    return first == 1 ? SlotEntry<1>(slot, std::make_index_sequence<kSlots>{})
                      : SlotEntry<2>(slot, std::make_index_sequence<kSlots>{});
  }

  static std::unique_ptr<Overload> Make(F f, const ClassInfo* cls, std::string qualified, int first) {
    auto o = std::make_unique<Overload>();
    o->direct = &Direct;
    if constexpr (kStateless) {
      // The class of the description is ClassSlot<T>() (set by Bind<T>), which Stateless reads.
      if (cls == ClassSlot<T>() && (first == 1 || first == 2)) o->direct = first == 1 ? &Stateless<1> : &Stateless<2>;
    } else if constexpr (kSlotted) {
      if (lua_CFunction entry = TakeSlot(o.get(), f, first)) o->direct = entry;
    }
    auto stored = std::make_shared<F>(std::move(f));
    o->impl = stored.get();
    o->keep = std::move(stored);
    o->invoke = &Invoke;
    o->score = &Params<P...>::Score;
    o->first = first;
    o->minArgs = Params<P...>::kArity.first;
    o->maxArgs = Params<P...>::kArity.second;
    o->cls = cls;
    o->qualified = std::move(qualified);
    Signature out = Params<P...>::Describe();
    Signature sig;
    sig.params = std::move(out.params);
    sig.variadic = out.variadic;
    AddResultNames<R>(sig);
    for (auto& r : out.results) sig.results.push_back(r);
    o->sig = std::move(sig);
    return o;
  }
};

template <SelfMode M, class T, class F, class R, class Tuple>
struct InvokerFor;
template <SelfMode M, class T, class F, class R, class... P>
struct InvokerFor<M, T, F, R, std::tuple<P...>> {
  using Type = Invoker<M, T, F, R, P...>;
};

template <class Tuple>
struct DropFirst;
template <class A, class... P>
struct DropFirst<std::tuple<A, P...>> {
  using First = A;
  using Rest = std::tuple<P...>;
};

template <class Tuple, size_t I>
using ArgAt = std::tuple_element_t<I, Tuple>;

// Pushes an event member as a proxy object that keeps the owner as the owner's box does.
void PushEvent(lua_State* L, EventBase* ev, Box* owner);

}  // namespace detail

template <class T>
class Bind {
 public:
  explicit Bind(std::string name) : info_(&ClassRegistry::Declare(typeid(T), std::move(name))) {
    ClassSlot<T>() = info_;
    info_->engineObject = std::is_base_of_v<engine::Object, T>;
  }

  // Names the bound base class; its members are found through the chain.
  template <class B>
  Bind& Extends() {
    static_assert(std::is_base_of_v<B, T>);
    info_->baseType = typeid(B);
    info_->toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
    return *this;
  }

  // Class(...) makes a host object held by std::shared_ptr.
  template <class... A>
  Bind& Constructor() {
    static_assert(!std::is_base_of_v<engine::Object, T>, "engine objects are made by their owners: use Factory");
    auto make = [](A... a) -> std::shared_ptr<T> {
      // Aggregates are built with braces: not every compiler takes parentheses for them.
      if constexpr (std::is_constructible_v<T, A...>)
        return std::make_shared<T>(std::forward<A>(a)...);
      else
        return std::make_shared<T>(T{std::forward<A>(a)...});
    };
    using I = detail::Invoker<detail::SelfMode::None, T, decltype(make), std::shared_ptr<T>, A...>;
    info_->constructor.overloads.push_back(I::Make(make, info_, info_->name, 2));
    return *this;
  }
  // Class(...) through a callable returning the new object.
  template <class F>
  Bind& Factory(F f) {
    using Tr = detail::CallableTraits<F>;
    using I = typename detail::InvokerFor<detail::SelfMode::None, T, F, typename Tr::Ret, typename Tr::Args>::Type;
    info_->constructor.overloads.push_back(I::Make(std::move(f), info_, info_->name, 2));
    return *this;
  }

  template <class F>
  Bind& Static(std::string name, F f) {
    using Tr = detail::CallableTraits<F>;
    static_assert(!Tr::kMember, "a static takes no object: use Method");
    using I = typename detail::InvokerFor<detail::SelfMode::None, T, F, typename Tr::Ret, typename Tr::Args>::Type;
    Member& m = info_->AddMember(name, MemberKind::Static, true);
    m.overloads.push_back(I::Make(std::move(f), info_, Qualified(name), 1));
    return *this;
  }

  template <class F>
  Bind& Method(std::string name, F f) {
    using Tr = detail::CallableTraits<F>;
    Member& m = info_->AddMember(name, MemberKind::Method, false);
    if constexpr (Tr::kMember) {
      static_assert(std::is_base_of_v<typename Tr::Class, T>);
      using I = typename detail::InvokerFor<detail::SelfMode::Member, T, F, typename Tr::Ret, typename Tr::Args>::Type;
      m.overloads.push_back(I::Make(std::move(f), info_, Qualified(name), 2));
    } else {
      using Split = detail::DropFirst<typename Tr::Args>;
      constexpr auto mode =
          std::is_pointer_v<typename Split::First> ? detail::SelfMode::GluePtr : detail::SelfMode::GlueRef;
      using I = typename detail::InvokerFor<mode, T, F, typename Tr::Ret, typename Split::Rest>::Type;
      m.overloads.push_back(I::Make(std::move(f), info_, Qualified(name), 2));
    }
    return *this;
  }

  // obj.Name reads and writes a data member (an Event member becomes an event).
  template <class C, class M>
  Bind& Field(std::string name, M C::*field) {
    static_assert(std::is_base_of_v<C, T>);
    if constexpr (detail::IsEventT<M>::value) {
      return Event(std::move(name), field);
    } else {
      auto a = MakeAccessor(name, &Convert<std::remove_cv_t<M>>::TypeName);
      auto stored = std::make_shared<M C::*>(field);
      a->impl = stored.get();
      a->keep = stored;
      a->get = [](lua_State* L, const Accessor& s, void* obj, Box*) -> int {
        auto f = *static_cast<M C::**>(s.impl);
        Convert<std::remove_cv_t<M>>::Push(L, static_cast<T*>(obj)->*f);
        return 1;
      };
      if constexpr (!std::is_const_v<M>) {
        a->set = [](lua_State* L, const Accessor& s, void* obj, int idx) {
          auto f = *static_cast<M C::**>(s.impl);
          static_cast<T*>(obj)->*f = Convert<M>::Get(L, idx);
        };
      }
      AddAccessor(std::move(name), MemberKind::Field, false, std::move(a));
      return *this;
    }
  }

  // obj.Name through a getter and an optional setter: member functions, or callables taking the
  // object first (this is also how generic field lists with typed get/set plug in).
  template <class G>
  Bind& Property(std::string name, G get) {
    return PropertyImpl(std::move(name), std::move(get), nullptr);
  }
  template <class G, class S>
  Bind& Property(std::string name, G get, S set) {
    return PropertyImpl(std::move(name), std::move(get), std::move(set));
  }

  template <class V>
  Bind& StaticField(std::string name, V* var) {
    auto a = MakeAccessor(name, &Convert<std::remove_cv_t<V>>::TypeName);
    a->impl = const_cast<std::remove_cv_t<V>*>(var);
    a->get = [](lua_State* L, const Accessor& s, void*, Box*) -> int {
      Convert<std::remove_cv_t<V>>::Push(L, *static_cast<V*>(s.impl));
      return 1;
    };
    if constexpr (!std::is_const_v<V>) {
      a->set = [](lua_State* L, const Accessor& s, void*, int idx) {
        *static_cast<V*>(s.impl) = Convert<V>::Get(L, idx);
      };
    }
    AddAccessor(std::move(name), MemberKind::StaticField, true, std::move(a));
    return *this;
  }

  template <class G>
  Bind& StaticProperty(std::string name, G get) {
    return StaticPropertyImpl(std::move(name), std::move(get), nullptr);
  }
  template <class G, class S>
  Bind& StaticProperty(std::string name, G get, S set) {
    return StaticPropertyImpl(std::move(name), std::move(get), std::move(set));
  }

  template <class C, class... A>
  Bind& Event(std::string name, script::Event<A...> C::*ev) {
    static_assert(std::is_base_of_v<C, T>);
    auto a = MakeAccessor(name, [] { return std::string("Event"); });
    auto stored = std::make_shared<script::Event<A...> C::*>(ev);
    a->impl = stored.get();
    a->keep = stored;
    a->get = [](lua_State* L, const Accessor& s, void* obj, Box* box) -> int {
      auto f = *static_cast<script::Event<A...> C::**>(s.impl);
      detail::PushEvent(L, &(static_cast<T*>(obj)->*f), box);
      return 1;
    };
    AddAccessor(std::move(name), MemberKind::Event, false, std::move(a));
    return *this;
  }

  // Annotation-only. The editor stubs take parameter names from the declarations of the bound
  // callables (read from the sources at build time, script/param_names.h); this overrides them
  // for `member` (static or instance), in order, where a declaration names none or says too
  // little: an entry "name: type" also gives the Lua type (for script function references). They
  // go to the overloads with that many parameters, or to every overload when none has that many.
  Bind& Params(const std::string& member, std::vector<std::string> names) {
    std::vector<Overload*> all, sameCount;
    for (bool isStatic : {false, true}) {
      if (Member* m = info_->FindMember(member, isStatic)) {
        for (auto& o : m->overloads) {
          all.push_back(o.get());
          if (o->sig.params.size() == names.size()) sameCount.push_back(o.get());
        }
      }
    }
    for (Overload* o : sameCount.empty() ? all : sameCount) o->paramNames = names;
    return *this;
  }
  Bind& ConstructorParams(std::vector<std::string> names) {
    for (auto& o : info_->constructor.overloads) o->paramNames = names;
    return *this;
  }
  // Annotation-only: the Lua type of a field or property, e.g. "fun(hasFocus: boolean)".
  Bind& Signature(const std::string& member, std::string luaType) {
    for (bool isStatic : {false, true}) {
      if (Member* m = info_->FindMember(member, isStatic); m && m->accessor) m->accessor->luaType = luaType;
    }
    return *this;
  }

  [[nodiscard]] ClassInfo& Info() const noexcept { return *info_; }

 private:
  std::string Qualified(const std::string& member) const { return info_->name + "." + member; }

  std::unique_ptr<Accessor> MakeAccessor(const std::string& name, TypeNameFn type) {
    auto a = std::make_unique<Accessor>();
    a->cls = info_;
    a->qualified = Qualified(name);
    a->type = type;
    return a;
  }
  void AddAccessor(std::string name, MemberKind kind, bool isStatic, std::unique_ptr<Accessor> a) {
    Member& m = info_->AddMember(std::move(name), kind, isStatic);
    m.kind = kind;
    m.overloads.clear();
    m.accessor = std::move(a);
  }

  template <class G, class S>
  Bind& PropertyImpl(std::string name, G get, S set) {
    using GR = typename detail::CallableTraits<G>::Ret;
    using VT = std::remove_cvref_t<GR>;
    auto a = MakeAccessor(name, &Convert<VT>::TypeName);
    struct Pair {
      G get;
      S set;
    };
    auto stored = std::make_shared<Pair>(Pair{std::move(get), std::move(set)});
    a->impl = stored.get();
    a->keep = stored;
    a->get = [](lua_State* L, const Accessor& s, void* obj, Box*) -> int {
      auto& p = *static_cast<Pair*>(s.impl);
      Convert<VT>::Push(L, std::invoke(p.get, *static_cast<T*>(obj)));
      return 1;
    };
    if constexpr (!std::is_same_v<S, std::nullptr_t>) {
      using STr = detail::CallableTraits<S>;
      using V = std::conditional_t<STr::kMember, detail::ArgAt<typename STr::Args, 0>,
                                   detail::ArgAt<typename STr::Args, std::tuple_size_v<typename STr::Args> - 1>>;
      a->set = [](lua_State* L, const Accessor& s, void* obj, int idx) {
        auto& p = *static_cast<Pair*>(s.impl);
        auto v = detail::ParamOf<V>::Get(L, idx);
        std::invoke(p.set, *static_cast<T*>(obj), detail::ParamOf<V>::Pass(v));
      };
    }
    AddAccessor(std::move(name), MemberKind::Property, false, std::move(a));
    return *this;
  }

  template <class G, class S>
  Bind& StaticPropertyImpl(std::string name, G get, S set) {
    using VT = std::remove_cvref_t<typename detail::CallableTraits<G>::Ret>;
    auto a = MakeAccessor(name, &Convert<VT>::TypeName);
    struct Pair {
      G get;
      S set;
    };
    auto stored = std::make_shared<Pair>(Pair{std::move(get), std::move(set)});
    a->impl = stored.get();
    a->keep = stored;
    a->get = [](lua_State* L, const Accessor& s, void*, Box*) -> int {
      Convert<VT>::Push(L, std::invoke(static_cast<Pair*>(s.impl)->get));
      return 1;
    };
    if constexpr (!std::is_same_v<S, std::nullptr_t>) {
      using V = detail::ArgAt<typename detail::CallableTraits<S>::Args, 0>;
      a->set = [](lua_State* L, const Accessor& s, void*, int idx) {
        auto v = detail::ParamOf<V>::Get(L, idx);
        std::invoke(static_cast<Pair*>(s.impl)->set, detail::ParamOf<V>::Pass(v));
      };
    }
    AddAccessor(std::move(name), MemberKind::StaticProperty, true, std::move(a));
    return *this;
  }

  ClassInfo* info_;
};

// A static written directly against the Lua stack, for the few members whose meaning depends on
// the raw Lua value: Class.Name(...) calls `fn` with the arguments from index 1, and `fn` returns
// its result count.
using RawFn = int (*)(lua_State* L);
void AddRawStatic(ClassInfo& info, const std::string& name, RawFn fn, int minArgs, int maxArgs, Signature sig);
// The same for a method: `fn` reads the object at index 1 and its arguments from index 2.
void AddRawMethod(ClassInfo& info, const std::string& name, RawFn fn, int minArgs, int maxArgs, Signature sig);

// Enumerations: integers in Lua with named constants on a table, e.g.
// script::Enum<CacheOption>("Vesperin.CacheOption").Value("kNotCache", CacheOption::kNotCache);
template <class E>
class Enum {
 public:
  static_assert(std::is_enum_v<E>);
  explicit Enum(std::string name) : info_(&ClassRegistry::Declare(typeid(E), std::move(name))) { info_->isEnum = true; }
  Enum& Value(std::string name, E v) {
    Member& m = info_->AddMember(std::move(name), MemberKind::Constant, true);
    m.constant = static_cast<double>(static_cast<std::underlying_type_t<E>>(v));
    return *this;
  }

 private:
  ClassInfo* info_;
};

}  // namespace script
