// The controller's sentence protocol: the identity query and the download of the image, line by
// line, each answered within 0.1 s.
#pragma once

#include <cstdint>

#include "loader/loader_context.h"

namespace orv::loader {

// Asks the controller for its identity and shows the answer as its version. Returns 0 when it
// answered, -1 when it did not or the port is not open.
std::int32_t identify_controller(LoaderContext& context);

// Sends the programming request, then every line of the image without its first character and
// with CR LF, collecting an answer line after each: any answer line starting with "X" (a late
// one too) fails the download, and the exact end record ":00000001" must be followed by
// "$PVRTR,ACK", awaited through the answers still coming for earlier lines until a second of
// silence. Returns 0 or -1.
std::int32_t download_image(LoaderContext& context);

}  // namespace orv::loader
