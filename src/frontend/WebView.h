// What the skin view and the notice view have in common.
#pragma once

#include <webkit2/webkit2.h>

namespace frontend {

// A web view that never opens a context menu and draws without the GPU (a skin and a notice
// page need none, and a virtual display has none).
WebKitWebView* NewWebView(WebKitUserContentManager* content);

} // namespace frontend
