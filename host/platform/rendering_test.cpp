/*
 * Checks the renderer string matching on sample strings, with no display or OpenGL context needed.
 */
#include "platform/rendering.h"

#include <gtest/gtest.h>

namespace iw {
namespace {

TEST(Rendering, TellsSoftwareRasterisersFromGpuDrivers) {
  struct Case {
    const char* renderer;
    bool software;
  };
  // The AMD string contains "LLVM" just as llvmpipe's does, so a match has to rest on the
  // rasteriser's own name. The SwiftShader and D3D12 strings need the lower-casing to match.
  for (const auto& c : {
           Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
           Case{"softpipe", true},
           Case{"Software Rasterizer", false},  // no known rasteriser's name: taken as a GPU
           Case{"Mesa DRI Intel(R) UHD Graphics 620 (KBL GT2)", false},
           Case{"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
           Case{"NVIDIA GeForce GTX 1650/PCIe/SSE2", false},
           Case{"Google SwiftShader", true},
           Case{"D3D12 (Microsoft Basic Render Driver)", true},
           Case{"", true},  // no OpenGL at all
       }) {
    EXPECT_EQ(isSoftwareRenderer(c.renderer), c.software) << c.renderer;
  }
}

}  // namespace
}  // namespace iw
