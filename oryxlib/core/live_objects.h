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

#include "oryxlib/core/host_record.h"

namespace oryx {

// Records obj as a live object of the given library type.
void RegisterLiveObject(const void* obj, uint32_t type);
// Forgets obj (no effect when it is not registered).
void UnregisterLiveObject(const void* obj);
// True when obj is live and of the given type.
bool IsLiveObject(const void* obj, uint32_t type);

// The object in an object argument's cell when it is live and of the given
// type; null for a null cell, an empty cell, or a stale or forged object.
// The cell itself must be readable (it is runtime memory).
void* LiveObjectInCell(const HostArg& arg, uint32_t type);

}  // namespace oryx

#endif  // ORYX_CORE_LIVE_OBJECTS_H_
