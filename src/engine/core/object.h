#pragma once
// Engine objects: an id, a name and a destroyed state. Objects are owned by shared pointers held
// by their owners (a scene holds its scene objects, a scene object its components, a bundle the
// assets loaded from it). Everything else keeps a Handle: a weak reference that reads as missing
// once the object is destroyed or freed, so a stale reference is harmless.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace engine {

// How tools treat an object: hidden objects are left out of hierarchy views, unsaved ones are
// never written to a scene file. Headless, they are kept for the code that asks about them.
enum class ObjectFlags : uint32_t {
  None = 0,
  Hidden = 1,
  NotSaved = 2,
  HiddenNotSaved = Hidden | NotSaved,
};
constexpr ObjectFlags operator|(ObjectFlags a, ObjectFlags b) {
  return static_cast<ObjectFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr ObjectFlags operator&(ObjectFlags a, ObjectFlags b) {
  return static_cast<ObjectFlags>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
constexpr bool HasFlag(ObjectFlags set, ObjectFlags flag) { return (set & flag) == flag && flag != ObjectFlags::None; }

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object();
  explicit Object(std::string name);
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  [[nodiscard]] int64_t GetInstanceID() const noexcept { return id_; }
  [[nodiscard]] const std::string& GetName() const noexcept { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  [[nodiscard]] bool IsDestroyed() const noexcept { return destroyed_.load(std::memory_order_acquire); }
  [[nodiscard]] ObjectFlags GetObjectFlags() const noexcept { return flags_; }
  void SetObjectFlags(ObjectFlags flags) noexcept { flags_ = flags; }

  // The class name as scripts and scene files spell it, for example "Engine.Texture2D".
  [[nodiscard]] virtual std::string_view GetTypeName() const { return "Engine.Object"; }

  // Marks the object destroyed and runs OnDestroyed once. Owners drop it afterwards.
  void MarkDestroyed();

 protected:
  // Runs once, on the main thread, when the object is marked destroyed.
  virtual void OnDestroyed() {}

 private:
  int64_t id_;
  std::string name_;
  std::atomic<bool> destroyed_{false};
  ObjectFlags flags_ = ObjectFlags::None;
};

// True when `o` is present and not destroyed.
[[nodiscard]] inline bool IsAlive(const Object* o) noexcept { return o && !o->IsDestroyed(); }

// A weak reference that reports a destroyed or freed object as missing.
template <class T>
class Handle {
 public:
  Handle() = default;
  Handle(std::nullptr_t) {}
  Handle(const std::shared_ptr<T>& p) : ptr_(p) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> Handle(const Handle<U>& other) : ptr_(other.Weak()) {}
  explicit Handle(T* raw) {
    if (raw) ptr_ = std::static_pointer_cast<T>(raw->shared_from_this());
  }

  // The object when alive, else null. Keep the result only for the current operation.
  [[nodiscard]] std::shared_ptr<T> Lock() const {
    auto p = ptr_.lock();
    if (p && p->IsDestroyed()) return nullptr;
    return p;
  }
  [[nodiscard]] T* Get() const {
    auto p = ptr_.lock();  // the owner keeps it alive for the current main-thread step
    return (p && !p->IsDestroyed()) ? p.get() : nullptr;
  }
  [[nodiscard]] bool IsNull() const { return Get() == nullptr; }
  explicit operator bool() const { return !IsNull(); }
  T* operator->() const { return Get(); }
  [[nodiscard]] const std::weak_ptr<T>& Weak() const { return ptr_; }
  // True when the handle was never set (as opposed to set and now destroyed).
  [[nodiscard]] bool IsEmpty() const {
    return !ptr_.owner_before(std::weak_ptr<T>{}) && !std::weak_ptr<T>{}.owner_before(ptr_);
  }

  friend bool operator==(const Handle& a, const Handle& b) {
    return !a.ptr_.owner_before(b.ptr_) && !b.ptr_.owner_before(a.ptr_);
  }

 private:
  std::weak_ptr<T> ptr_;
};

}  // namespace engine
