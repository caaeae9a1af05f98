// The packed core library that a module library or program carries: the
// read-only data "ORYX_IDR_DLL", framed as
//
//   u32 P | P bytes of LZMA properties | u32 U (unpacked size) | raw LZMA1
//
// (little-endian; the shipped properties are 0x5D and a 16 MiB dictionary).
// Thread safety: the functions keep no state and may run on any thread.
#ifndef ORYX_BINDING_CORE_RESOURCE_H_
#define ORYX_BINDING_CORE_RESOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace oryx::binding {

// The resource's name: the symbol of its data.
extern const char kCoreResourceName[];

// Decodes one framed resource into *out. True when the framing is whole and
// the stream decodes; the stream may end before U bytes (then *out holds
// exactly the bytes decoded) and decoding stops after U bytes. Empty input
// gives an empty *out and true in the current revision and false in the
// earlier one. False for input shorter than 4 bytes, P larger than what
// follows, no room for U, or a decoder error (*out then holds whatever was
// decoded).
bool UnpackLzmaResource(const void* data, size_t size, std::string* out);

// The current revision's behaviour with `accept_empty` as given.
bool UnpackLzmaResourceAs(const void* data, size_t size, std::string* out, bool accept_empty);

// The unpacked size that a framed resource states; 0 when its framing is
// not whole.
uint64_t StatedSize(const void* data, size_t size);

// The core image the binding carries. Looks for the resource first in the
// main program (an export of that name), then in the image that holds the
// binding. False when neither has one, or its size is 0. Otherwise *out is
// the unpacked image, or the raw bytes when they do not unpack (an image
// stored unpacked), and *whole tells whether *out is as long as the
// resource states (always true for raw bytes).
bool ReadCoreResource(std::string* out, bool* whole);

// Whether `image` is an ELF shared object this process can load (64-bit,
// little-endian, x86-64).
bool IsLoadableImage(const std::string& image);

}  // namespace oryx::binding

#endif  // ORYX_BINDING_CORE_RESOURCE_H_
