/*
 * Defines the exported cache functions, each passing its three arguments unchanged to one
 * command's forwarder.
 */
#include "binding/cache_exports.h"

#include "binding/forwarders.h"

// The number is a template argument, fixed at compile time; a wrong one still compiles but runs
// another command.
#define ORYX_CACHE_EXPORT(name, number) \
  ORYX_CACHE_EXPORT_DECL(name) { oryx::binding::detail::Forward<number>(result, argc, args); }

ORYX_CACHE_EXPORT(oryx_CacheClear, 281)
ORYX_CACHE_EXPORT(oryx_CacheDecr, 283)
ORYX_CACHE_EXPORT(oryx_CacheDelete, 280)
ORYX_CACHE_EXPORT(oryx_CacheExists, 279)
ORYX_CACHE_EXPORT(oryx_CacheGet, 273)
ORYX_CACHE_EXPORT(oryx_CacheGetMulti, 277)
ORYX_CACHE_EXPORT(oryx_CacheGetMultiText, 278)
ORYX_CACHE_EXPORT(oryx_CacheGetText, 274)
ORYX_CACHE_EXPORT(oryx_CacheIncr, 282)
ORYX_CACHE_EXPORT(oryx_CacheSet, 275)
ORYX_CACHE_EXPORT(oryx_CacheSetExpire, 284)
ORYX_CACHE_EXPORT(oryx_CacheSetText, 276)
