/*
 * Collects a body in pieces of at most 1 MiB, so full pieces are not recopied as it grows, and
 * joins them in Take. Passing the limit drops everything and refuses further data until Clear.
 */
#include "oryxlib/helper/httpclient/body_buffer.h"

#include <algorithm>

namespace oryx {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;

}  // namespace

void BodyBuffer::Clear() {
  pieces_.clear();
  size_ = 0;
  over_limit_ = false;
}

bool BodyBuffer::Append(const char* data, std::size_t size) {
  if (over_limit_) return false;
  // Subtracting avoids overflow in size_ + size: with limit 10 and 8 held, 2 bytes fit and 3 do
  // not.
  if (limit_ != 0 && size > limit_ - size_) {
    Clear();
    over_limit_ = true;
    return false;
  }
  size_ += size;
  while (size > 0) {
    if (pieces_.empty() || pieces_.back().size() == kPiece) {
      pieces_.emplace_back();
      // The first piece grows as needed: most bodies are small.
      if (pieces_.size() > 1) pieces_.back().reserve(kPiece);
    }
    std::string& last = pieces_.back();
    const std::size_t take = std::min(size, kPiece - last.size());
    last.append(data, take);
    data += take;
    size -= take;
  }
  return true;
}

std::string BodyBuffer::Take() {
  std::string out;
  if (pieces_.size() == 1) {
    out.swap(pieces_.front());
  } else {
    out.reserve(size_);
    for (std::string& piece : pieces_) {
      out += piece;
      // Swapping frees the joined piece at once, which limits double storage.
      std::string().swap(piece);
    }
  }
  Clear();
  return out;
}

}  // namespace oryx
