#pragma once
// The methods an animation event may call, per component class. An event names a function; when
// playback reaches it, every live component of the animated scene object whose class registered a
// method of that name is called with the event's parameter. A class may register one name several
// times with different parameter kinds; the event then picks one by what it carries:
//   a non-empty string -> String, a non-zero float -> Float, a non-zero int -> Int,
//   an object reference -> Object, then Event (the whole event), then None;
// when none of the kinds it carries is registered, the first registered overload of the name
// is taken. Registration runs at static initialisation or on the main thread before playback.
//
//   static const bool kEvents = (engine::EventMethodsFor<Chest>()
//                                    .EventMethod("Open", &Chest::Open)          // void(int)
//                                    .EventMethod("Open", &Chest::OpenNamed),    // void(const std::string&)
//                                true);

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/assets/animation_clip.h"
#include "engine/scene/component.h"

namespace engine {

class SceneObject;

enum class EventParameter { None, String, Float, Int, Object, Event };

struct EventMethod {
  std::string name;
  EventParameter parameter = EventParameter::None;
  std::type_index type = typeid(void);
  std::function<bool(const Component&)> isInstance;
  std::function<void(Component&, const AnimationEvent&)> invoke;
};

class EventMethods {
 public:
  static void Add(EventMethod method);
  // The overload of `name` that `component` answers for `event`, or null.
  [[nodiscard]] static const EventMethod* Find(const Component& component, std::string_view name,
                                               const AnimationEvent& event);
  // The parameter kinds an event carries, in preference order (see the note above).
  [[nodiscard]] static std::vector<EventParameter> PreferredKinds(const AnimationEvent& event);
};

// Calls the event's function on every component of `object` that has it. Returns the number of
// receivers; an exception from a receiver is logged and the others still run. No receiver at all
// is logged as a warning naming the function and the object.
size_t SendAnimationEvent(SceneObject& object, const AnimationEvent& event);

template <class T>
class EventMethodsFor {
  static_assert(std::is_base_of_v<Component, T>);

 public:
  EventMethodsFor& EventMethod(std::string name, void (T::*m)()) {
    return Add(std::move(name), EventParameter::None, [m](T& t, const AnimationEvent&) { (t.*m)(); });
  }
  EventMethodsFor& EventMethod(std::string name, void (T::*m)(const std::string&)) {
    return Add(std::move(name), EventParameter::String,
               [m](T& t, const AnimationEvent& e) { (t.*m)(e.stringParameter); });
  }
  EventMethodsFor& EventMethod(std::string name, void (T::*m)(float)) {
    return Add(std::move(name), EventParameter::Float,
               [m](T& t, const AnimationEvent& e) { (t.*m)(e.floatParameter); });
  }
  EventMethodsFor& EventMethod(std::string name, void (T::*m)(int)) {
    return Add(std::move(name), EventParameter::Int, [m](T& t, const AnimationEvent& e) { (t.*m)(e.intParameter); });
  }
  EventMethodsFor& EventMethod(std::string name, void (T::*m)(const std::shared_ptr<Object>&)) {
    return Add(std::move(name), EventParameter::Object,
               [m](T& t, const AnimationEvent& e) { (t.*m)(e.objectReference); });
  }
  EventMethodsFor& EventMethod(std::string name, void (T::*m)(const AnimationEvent&)) {
    return Add(std::move(name), EventParameter::Event, [m](T& t, const AnimationEvent& e) { (t.*m)(e); });
  }
  // Any callable taking the component and the event, registered for a given parameter kind.
  EventMethodsFor& Add(std::string name, EventParameter kind, std::function<void(T&, const AnimationEvent&)> fn) {
    engine::EventMethod m;
    m.name = std::move(name);
    m.parameter = kind;
    m.type = typeid(T);
    m.isInstance = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
    m.invoke = [fn = std::move(fn)](Component& c, const AnimationEvent& e) { fn(static_cast<T&>(c), e); };
    EventMethods::Add(std::move(m));
    return *this;
  }
};

}  // namespace engine
