// Internal: what the archive's reader and writer share.
#ifndef ORYX_ORYXDESK_ARCHIVE_UI_ARCHIVE_DETAIL_H_
#define ORYX_ORYXDESK_ARCHIVE_UI_ARCHIVE_DETAIL_H_

#include <cstdint>
#include <string_view>

namespace oryx {
namespace desk {

// zlib's CRC-32 of the bytes.
uint32_t UiArchiveCrc(std::string_view bytes);

}  // namespace desk
}  // namespace oryx

#endif  // ORYX_ORYXDESK_ARCHIVE_UI_ARCHIVE_DETAIL_H_
