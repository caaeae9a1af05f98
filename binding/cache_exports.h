// The twelve cache exports of a library built with the binding (each the
// forwarder of its command, 273-284; argument 0 is the cache object, type
// 12). Module code may call them as plain functions.
#ifndef ORYX_BINDING_CACHE_EXPORTS_H_
#define ORYX_BINDING_CACHE_EXPORTS_H_

#include <cstdint>

#include "oryxlib/core/export.h"
#include "oryxlib/core/host_record.h"

#define ORYX_CACHE_EXPORT_DECL(name) \
  ORYX_EXPORT void name(oryx::HostArg* result, int32_t argc, oryx::HostArg* args)

ORYX_CACHE_EXPORT_DECL(oryx_CacheClear);        // 281 清空 () -> bool
ORYX_CACHE_EXPORT_DECL(oryx_CacheDecr);         // 283 计次减 (key, step, expiry) -> int64
ORYX_CACHE_EXPORT_DECL(oryx_CacheDelete);       // 280 删除 (key) -> bool
ORYX_CACHE_EXPORT_DECL(oryx_CacheExists);       // 279 是否存在 (key) -> bool
ORYX_CACHE_EXPORT_DECL(oryx_CacheGet);          // 273 取字节集 (key) -> bytes
ORYX_CACHE_EXPORT_DECL(oryx_CacheGetMulti);     // 277 批量取字节集 (map, key...) -> bool
ORYX_CACHE_EXPORT_DECL(oryx_CacheGetMultiText); // 278 批量取文本 (map, key...) -> bool
ORYX_CACHE_EXPORT_DECL(oryx_CacheGetText);      // 274 取文本 (key) -> text
ORYX_CACHE_EXPORT_DECL(oryx_CacheIncr);         // 282 计次加 (key, step, expiry) -> int64
ORYX_CACHE_EXPORT_DECL(oryx_CacheSet);          // 275 置字节集 (key, bytes, expiry) -> bool
ORYX_CACHE_EXPORT_DECL(oryx_CacheSetExpire);    // 284 置过期时间 (key, expiry) -> bool
ORYX_CACHE_EXPORT_DECL(oryx_CacheSetText);      // 276 置文本 (key, text, expiry) -> bool

#endif  // ORYX_BINDING_CACHE_EXPORTS_H_
