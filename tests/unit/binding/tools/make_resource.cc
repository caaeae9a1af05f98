// make_resource MODE IN OUT: resources a binding test embeds.
//   longer  IN (a framed resource) with its stated size 4096 bytes larger
//   junk    bytes that are neither a framed resource nor a library (IN unused)
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_resource longer|junk IN OUT\n";
    return 2;
  }
  const std::string mode = argv[1];
  std::string data;
  if (mode == "longer") {
    std::ifstream in(argv[2], std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (data.size() < 13) return 1;
    const size_t at = 4 + static_cast<unsigned char>(data[0]);  // u32 P (5) is below 256
    uint32_t stated = 0;
    for (int i = 0; i < 4; ++i) stated |= static_cast<uint32_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
    stated += 4096;
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>((stated >> (8 * i)) & 0xFF);
  } else if (mode == "junk") {
    for (int i = 0; i < 1000; ++i) data += "not a library ";
  } else {
    return 2;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return out ? 0 : 1;
}
