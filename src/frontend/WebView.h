// What the skin view and the notice view have in common.
#pragma once

#include <webkit2/webkit2.h>

namespace frontend {

enum class WebStorage {
    Shared,   // the program's web storage
    Ephemeral // storage of the view's own, in memory only, gone with the view
};

// How often a page is loaded again after its web process ended, before the window goes on
// without it.
constexpr int kPageReloads = 1;

// A web view that never opens a context menu, draws without the GPU (a skin and a notice
// page need none, and a virtual display has none) and never downloads.
WebKitWebView* NewWebView(WebKitUserContentManager* content, WebStorage storage);

} // namespace frontend
