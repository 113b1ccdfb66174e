#pragma once
#include <cstddef>

namespace iw {

// One built page file, Brotli-compressed. path starts with "/".
struct EmbeddedAsset {
  const char* path;
  const unsigned char* data;
  std::size_t size;
};

// Every file of the built page, terminated by an entry whose path is nullptr.
extern const EmbeddedAsset kEmbeddedAssets[];

}  // namespace iw
