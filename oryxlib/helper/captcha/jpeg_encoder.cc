#include "oryxlib/helper/captcha/jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace oryx {
namespace {

// libjpeg's default error handler ends the process; this one jumps back to
// the encoder, which gives an empty result.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void OnMessage(j_common_ptr) {}  // warnings are not printed

// Runs the compressor over the prepared scan lines. Kept free of objects
// with destructors, as a libjpeg error leaves it through longjmp.
bool Compress(const PlanarImage& image, int components, J_COLOR_SPACE space, int quality, uint8_t* line,
              unsigned char** out, unsigned long* out_size) {
  jpeg_compress_struct cinfo;
  ErrorManager errors;
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.output_message = OnMessage;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, out_size);
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t plane = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  const int taken = image.channels < components ? image.channels : components;
  while (cinfo.next_scanline < cinfo.image_height) {
    const size_t row = static_cast<size_t>(cinfo.next_scanline) * static_cast<size_t>(image.width);
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < components; ++c) {
        line[static_cast<size_t>(x) * components + c] = c < taken ? image.data[c * plane + row + x] : 0;
      }
    }
    JSAMPROW rows[1] = {line};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

std::string EncodeJPEGToMemory(const PlanarImage& image, int quality) {
  if (image.width < 1 || image.height < 1 || image.channels < 1 || !image.data) return std::string();
  int components = 3;
  J_COLOR_SPACE space = JCS_RGB;
  if (image.channels == 1) {
    components = 1;
    space = JCS_GRAYSCALE;
  } else if (image.channels >= 4) {
    components = 4;
    space = JCS_CMYK;
  }
  if (quality > 100) quality = 100;
  std::vector<uint8_t> line(static_cast<size_t>(image.width) * components);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  const bool ok = Compress(image, components, space, quality, line.data(), &out, &out_size);
  std::string bytes;
  if (ok && out && out_size > 0) bytes.assign(reinterpret_cast<const char*>(out), out_size);
  std::free(out);  // the memory destination's block, also after an error
  return bytes;
}

}  // namespace oryx
