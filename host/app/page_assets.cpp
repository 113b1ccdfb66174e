/*
 * Serves the page's files out of a table in the executable and composes the policy they are served
 * with. loadPageFile finds the entry whose path matches exactly, unpacks its Brotli data afresh on
 * each call and takes the MIME type from the path's ending. A file that does not unpack is
 * reported just like one that does not exist.
 */
#include "app/page_assets.h"

#include <brotli/decode.h>

#include <string>

#include "embedded_assets.h"

namespace iw {
namespace {

std::string mimeTypeFor(std::string_view path) {
  struct Kind {
    std::string_view ext, mime;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".json", "application/json"},
      {".svg", "image/svg+xml"},             {".png", "image/png"},
      {".ico", "image/x-icon"},              {".woff2", "font/woff2"},
      {".woff", "font/woff"},                {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // Compares the end of the path, case included, so "/a.json" does not match ".js".
  for (const auto& k : kinds)
    if (path.size() >= k.ext.size() && path.substr(path.size() - k.ext.size()) == k.ext) return std::string(k.mime);
  return "application/octet-stream";
}

std::optional<std::string> decompress(const unsigned char* data, std::size_t size) {
  auto* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  std::size_t availIn = size;
  const uint8_t* nextIn = data;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Goes round again only when the buffer was full. All input is supplied at the start, so a
  // request for more means truncated data and ends as a failure.
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buffer[65536];
    std::size_t availOut = sizeof buffer;
    uint8_t* nextOut = buffer;
    r = BrotliDecoderDecompressStream(state, &availIn, &nextIn, &availOut, &nextOut, nullptr);
    // availOut is what the decoder left unused; the rest of the buffer is output.
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - availOut);
  }
  // Comes before the result check so that a failure frees the decoder too.
  BrotliDecoderDestroyInstance(state);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

std::optional<PageFile> loadPageFile(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  // An entry with a null path ends the table.
  for (const EmbeddedAsset* a = kEmbeddedAssets; a->path; ++a) {
    if (path != a->path) continue;
    auto content = decompress(a->data, a->size);
    if (!content) return std::nullopt;
    return PageFile{std::move(*content), mimeTypeFor(path)};
  }
  return std::nullopt;
}

std::string contentSecurityPolicy(std::string_view connectSrc) {
  // connectSrc goes in verbatim, so it must be a space-separated source list without a ";", which
  // would begin another directive.
  return "default-src 'none'; base-uri 'none'; connect-src " + std::string(connectSrc) +
         "; font-src 'self'; form-action 'none'; frame-ancestors 'none'; frame-src 'none'; "
         "img-src 'self' blob: data:; object-src 'none'; script-src 'self' 'wasm-unsafe-eval'; "
         "style-src 'self' 'unsafe-inline'; worker-src 'self'";
}

}  // namespace iw
