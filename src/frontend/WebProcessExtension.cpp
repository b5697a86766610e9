// Loaded by WebKit into every web process of the window: once a page exists, and again after
// its first frames, the process lets go of the GL code it ran only to start.
#include <webkit2/webkit-web-extension.h>

#include "frontend/GlCode.h"

namespace {

gboolean ReleaseNow(gpointer) {
    frontend::ReleaseGlCode();
    return G_SOURCE_REMOVE;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage*, gpointer) {
    ReleaseNow(nullptr);
    g_timeout_add_seconds(frontend::kAfterFirstFramesSeconds, ReleaseNow, nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
}
