// The registry of live native objects that module handles may name.
//
// A module hands back object cells; a stale cell (its object was released)
// or a forged one must act as the empty object instead of reaching freed
// memory. Every object of a library type registers itself while it lives,
// keyed by its address with its library type number (4 map, 5 list, ...),
// and the families look an object up before they use it.
//
// Thread safety: every function may be called from any thread.
#ifndef ORYX_CORE_LIVE_OBJECTS_H_
#define ORYX_CORE_LIVE_OBJECTS_H_

#include <cstdint>
#include <type_traits>

#include "oryxlib/core/host_record.h"

namespace oryx {

// Records obj as a live object of the given library type.
void RegisterLiveObject(const void* obj, uint32_t type);
// Forgets obj (no effect when it is not registered).
void UnregisterLiveObject(const void* obj);
// True when obj is live and of the given type.
bool IsLiveObject(const void* obj, uint32_t type);

// Runs fn(context) only while obj is live and of the given type, and holds
// it live meanwhile: UnregisterLiveObject(obj) waits until fn has returned,
// so an owner that unregisters before it frees itself is not freed under
// fn. True when fn ran. fn must be short and must not register, look up or
// unregister objects itself.
bool WithLiveObject(const void* obj, uint32_t type, void (*fn)(void* context), void* context);
template <class F>
bool WithLiveObject(const void* obj, uint32_t type, F&& f) {
  using Fn = std::remove_reference_t<F>;
  return WithLiveObject(obj, type, [](void* c) { (*static_cast<Fn*>(c))(); }, const_cast<void*>(static_cast<const void*>(&f)));
}

// The object in an object argument's cell when it is live and of the given
// type; null for a null cell, an empty cell, or a stale or forged object.
// The cell itself must be readable (it is runtime memory).
void* LiveObjectInCell(const HostArg& arg, uint32_t type);

}  // namespace oryx

#endif  // ORYX_CORE_LIVE_OBJECTS_H_
