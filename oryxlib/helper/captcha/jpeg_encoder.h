// JPEG encoding of an 8-bit image into memory through libjpeg.
//
// Thread safety: any thread; every call has its own compressor.
#ifndef ORYX_HELPER_CAPTCHA_JPEG_ENCODER_H_
#define ORYX_HELPER_CAPTCHA_JPEG_ENCODER_H_

#include <cstdint>
#include <string>

namespace oryx {

// An image of 8-bit samples stored plane by plane: channel 0's rows from
// the top, then channel 1's, and so on (the layout of a CImg image).
struct PlanarImage {
  int width = 0;
  int height = 0;
  int channels = 0;
  const uint8_t* data = nullptr;  // width x height x channels samples
};

// The JPEG bytes of the image: 1 channel as grey scale, 2 or 3 as RGB (a
// missing third component is 0), 4 or more as CMYK from the first four.
// Quality min(quality, 100), raised to 1 by libjpeg, with baseline tables.
// Empty for an empty image or when libjpeg reports an error (a side above
// 65,500 pixels, for example); an error never ends the process.
std::string EncodeJPEGToMemory(const PlanarImage& image, int quality);

}  // namespace oryx

#endif  // ORYX_HELPER_CAPTCHA_JPEG_ENCODER_H_
