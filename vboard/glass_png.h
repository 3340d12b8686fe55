// The glass as a picture file: one or more glasses stacked top to bottom, each pixel drawn as a
// square with a thin gap around it, dark on a pale background like the real glass. Only in
// builds with libpng (ORV_HAVE_PNG); a build without it (the ARM leg) has no PNG export.
#pragma once

#if ORV_HAVE_PNG

#include <string>
#include <vector>

#include "vboard/display_glass.h"

namespace vboard {

struct GlassPngOptions {
  int pixel_size = 4;  // screen pixels per glass pixel, 1 to 16
  int border = 2;      // glass pixels of margin around each glass
};

// Writes `screens` to `path` as an 8-bit RGB PNG. False with `error` set when it cannot.
bool write_glass_png(const std::vector<Glass>& screens, const std::string& path, std::string& error,
                     GlassPngOptions options = {});

}  // namespace vboard

#endif
