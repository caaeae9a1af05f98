#include "binding/core_resource.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "binding/revision.h"

// The resource linked into the image that holds the binding (a module
// library or program built with it); absent in images without one.
extern "C" {
extern const unsigned char ORYX_IDR_DLL[] __attribute__((weak, visibility("hidden")));
extern const uint64_t ORYX_IDR_DLL_size __attribute__((weak, visibility("hidden")));
}

namespace oryx::binding {

const char kCoreResourceName[] = "ORYX_IDR_DLL";

namespace {

uint32_t ReadU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The parts of a framed resource; false when the framing is not whole.
struct Framing {
  const unsigned char* properties;
  uint32_t property_size;
  uint32_t unpacked_size;
  const unsigned char* stream;
  size_t stream_size;
};

bool ParseFraming(const unsigned char* p, size_t size, Framing* f) {
  if (size < 4) return false;
  f->property_size = ReadU32(p);
  if (size - 4 < f->property_size) return false;
  f->properties = p + 4;
  const size_t rest = size - 4 - f->property_size;
  if (rest < 4) return false;
  f->unpacked_size = ReadU32(p + 4 + f->property_size);
  f->stream = p + 8 + f->property_size;
  f->stream_size = rest - 4;
  return true;
}

// Raw LZMA1 with the framing's properties, at most the stated size out
// (the LZMA SDK's LzmaUncompress). The output grows as it is decoded, never
// to the stated size up front.
bool DecodeRawLzma(const Framing& f, std::string* out) {
  lzma_filter filters[2];
  filters[0].id = LZMA_FILTER_LZMA1;
  filters[0].options = nullptr;
  filters[1].id = LZMA_VLI_UNKNOWN;
  filters[1].options = nullptr;
  if (lzma_properties_decode(&filters[0], nullptr, f.properties, f.property_size) != LZMA_OK) return false;
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&strm, filters) != LZMA_OK) {
    std::free(filters[0].options);
    return false;
  }

  strm.next_in = f.stream;
  strm.avail_in = f.stream_size;
  const size_t limit = f.unpacked_size;
  unsigned char chunk[1 << 16];
  bool ok = true;
  while (out->size() < limit) {
    const size_t want = std::min(sizeof chunk, limit - out->size());
    strm.next_out = chunk;
    strm.avail_out = want;
    const lzma_ret r = lzma_code(&strm, LZMA_FINISH);
    out->append(reinterpret_cast<const char*>(chunk), want - strm.avail_out);
    if (r == LZMA_STREAM_END) break;  // the stream ended before the stated size
    if (r != LZMA_OK) {
      ok = false;  // a decoder error, or input that ends inside the stream
      break;
    }
  }
  lzma_end(&strm);
  std::free(filters[0].options);
  return ok;
}

struct Blob {
  const unsigned char* data = nullptr;
  size_t size = 0;
};

// An export of the main program named kCoreResourceName.
Blob MainProgramResource() {
  Blob b;
  void* self = dlopen(nullptr, RTLD_NOW);
  if (self == nullptr) return b;
  link_map* main_map = nullptr;
  void* found = dlsym(self, kCoreResourceName);
  if (found != nullptr && dlinfo(self, RTLD_DI_LINKMAP, &main_map) == 0) {
    Dl_info info{};
    link_map* owner = nullptr;
    void* entry = nullptr;
    const auto* sym = dladdr1(found, &info, &entry, RTLD_DL_SYMENT) != 0 ? static_cast<const ElfW(Sym)*>(entry)
                                                                         : nullptr;
    // dlsym of the program's handle also searches global libraries: only
    // the program's own export counts.
    if (sym != nullptr && dladdr1(found, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) != 0 &&
        owner == main_map) {
      b.data = static_cast<const unsigned char*>(found);
      b.size = sym->st_size;
    }
  }
  dlclose(self);
  return b;
}

Blob OwnResource() {
  Blob b;
  if (&ORYX_IDR_DLL_size != nullptr && ORYX_IDR_DLL != nullptr) {
    b.data = ORYX_IDR_DLL;
    b.size = static_cast<size_t>(ORYX_IDR_DLL_size);
  }
  return b;
}

}  // namespace

bool UnpackLzmaResourceAs(const void* data, size_t size, std::string* out, bool accept_empty) {
  out->clear();
  if (size == 0) return accept_empty;
  Framing f{};
  if (!ParseFraming(static_cast<const unsigned char*>(data), size, &f)) return false;
  return DecodeRawLzma(f, out);
}

bool UnpackLzmaResource(const void* data, size_t size, std::string* out) {
  return UnpackLzmaResourceAs(data, size, out, kAcceptsEmptyResource);
}

uint64_t StatedSize(const void* data, size_t size) {
  Framing f{};
  return ParseFraming(static_cast<const unsigned char*>(data), size, &f) ? f.unpacked_size : 0;
}

bool ReadCoreResource(std::string* out, bool* whole) {
  Blob b = MainProgramResource();
  if (b.data == nullptr) b = OwnResource();
  if (b.data == nullptr || b.size == 0) return false;
  if (UnpackLzmaResource(b.data, b.size, out)) {
    *whole = out->size() == StatedSize(b.data, b.size);
  } else {
    out->assign(reinterpret_cast<const char*>(b.data), b.size);  // an image stored unpacked
    *whole = true;
  }
  return true;
}

bool IsLoadableImage(const std::string& image) {
  if (image.size() < sizeof(Elf64_Ehdr)) return false;
  Elf64_Ehdr h;
  std::memcpy(&h, image.data(), sizeof h);
  return std::memcmp(h.e_ident, ELFMAG, SELFMAG) == 0 && h.e_ident[EI_CLASS] == ELFCLASS64 &&
         h.e_ident[EI_DATA] == ELFDATA2LSB && h.e_type == ET_DYN && h.e_machine == EM_X86_64;
}

}  // namespace oryx::binding
