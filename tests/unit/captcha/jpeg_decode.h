// Decoding JPEG bytes in the captcha tests (libjpeg, errors returned).
#ifndef ORYX_TESTS_UNIT_CAPTCHA_JPEG_DECODE_H_
#define ORYX_TESTS_UNIT_CAPTCHA_JPEG_DECODE_H_

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace oryx::test {

struct DecodedJpeg {
  bool ok = false;
  int width = 0;
  int height = 0;
  int components = 0;
  std::vector<unsigned char> pixels;  // interleaved rows
};

namespace jpeg_detail {
// base has to stay the first member: libjpeg hands back only a jpeg_error_mgr pointer, and OnError
// casts it to Errors to reach jump.
struct Errors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};
[[noreturn]] inline void OnError(j_common_ptr c) { std::longjmp(reinterpret_cast<Errors*>(c->err)->jump, 1); }
inline void Quiet(j_common_ptr) {}

inline bool Decode(const std::string& bytes, DecodedJpeg* out) {
  jpeg_decompress_struct cinfo;
  Errors errors;
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.output_message = Quiet;
  // setjmp gives 0 on the first pass; a fatal libjpeg error in a later call jumps back here with
  // 1. It comes before jpeg_create_decompress so that errors there have a place to land too.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  // The output sizes are valid only after jpeg_start_decompress, so the pixel buffer is sized
  // here.
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->components = cinfo.output_components;
  out->pixels.resize(static_cast<size_t>(out->width) * out->height * out->components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->pixels.data() + static_cast<size_t>(cinfo.output_scanline) * out->width * out->components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}
}  // namespace jpeg_detail

// An empty string never reaches libjpeg. After an error the size fields may already be filled, so
// callers check ok first.
inline DecodedJpeg DecodeJpeg(const std::string& bytes) {
  DecodedJpeg d;
  d.ok = !bytes.empty() && jpeg_detail::Decode(bytes, &d);
  return d;
}

}  // namespace oryx::test

#endif  // ORYX_TESTS_UNIT_CAPTCHA_JPEG_DECODE_H_
