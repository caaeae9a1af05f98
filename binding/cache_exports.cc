// The twelve cache commands a library built with the binding exports under
// their own names: each is the forwarder of its number, the first argument
// record being the cache object (library type 12).
#include "binding/forwarders.h"
#include "oryxlib/core/export.h"

#define ORYX_CACHE_EXPORT(name, number)                                          \
  ORYX_EXPORT void name(oryx::HostArg* result, int32_t argc, oryx::HostArg* args) { \
    oryx::binding::detail::Forward<number>(result, argc, args);                  \
  }

ORYX_CACHE_EXPORT(oryx_CacheClear, 281)        // 清空 () -> bool
ORYX_CACHE_EXPORT(oryx_CacheDecr, 283)         // 计次减 (key, step, expiry) -> int64
ORYX_CACHE_EXPORT(oryx_CacheDelete, 280)       // 删除 (key) -> bool
ORYX_CACHE_EXPORT(oryx_CacheExists, 279)       // 是否存在 (key) -> bool
ORYX_CACHE_EXPORT(oryx_CacheGet, 273)          // 取字节集 (key) -> bytes
ORYX_CACHE_EXPORT(oryx_CacheGetMulti, 277)     // 批量取字节集 (map, key...) -> bool
ORYX_CACHE_EXPORT(oryx_CacheGetMultiText, 278) // 批量取文本 (map, key...) -> bool
ORYX_CACHE_EXPORT(oryx_CacheGetText, 274)      // 取文本 (key) -> text
ORYX_CACHE_EXPORT(oryx_CacheIncr, 282)         // 计次加 (key, step, expiry) -> int64
ORYX_CACHE_EXPORT(oryx_CacheSet, 275)          // 置字节集 (key, bytes, expiry) -> bool
ORYX_CACHE_EXPORT(oryx_CacheSetExpire, 284)    // 置过期时间 (key, expiry) -> bool
ORYX_CACHE_EXPORT(oryx_CacheSetText, 276)      // 置文本 (key, text, expiry) -> bool
