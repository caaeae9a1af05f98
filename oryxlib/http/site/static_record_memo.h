// Each thread's copies of static-file cache records, in front of the
// site's static-file cache: a record already read by this thread answers
// its path until the record's time is over (its store time plus
// `static-cache-time`), without the cache's lock, so that workers serving
// the same small files do not queue on one another. A change to a file is
// seen when its record expires, as with the cache itself.
//
// Records are kept per cache epoch: a site's static-file cache gets a new
// epoch each time it is set up (a start empties it), and copies of an
// earlier epoch are never answered. A thread keeps at most 4096 copies and
// 16 MiB; beyond that it forgets them all and starts again.
//
// Thread safety: every function works on the calling thread's copies only.
#ifndef ORYX_HTTP_SITE_STATIC_RECORD_MEMO_H_
#define ORYX_HTTP_SITE_STATIC_RECORD_MEMO_H_

#include <cstdint>
#include <memory>
#include <string>

namespace oryx {
namespace http_server {

// A new epoch, never given before in this process.
uint64_t NewStaticCacheEpoch();

// The record kept for `path` in `epoch` when `now` (seconds since 1970)
// is before its expiry; null otherwise (an expired copy is dropped).
std::shared_ptr<const std::string> FindStaticRecordCopy(uint64_t epoch, const std::string& path, int64_t now);

// Keeps `record` for `path` in `epoch` until `expiry`.
void KeepStaticRecordCopy(uint64_t epoch, const std::string& path, std::shared_ptr<const std::string> record,
                          int64_t expiry);

}  // namespace http_server
}  // namespace oryx

#endif  // ORYX_HTTP_SITE_STATIC_RECORD_MEMO_H_
