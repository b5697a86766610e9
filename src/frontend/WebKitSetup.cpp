/*
 * Prepares WebKit: it sets the environment variables WebKit reads, points the default web context
 * at the extension folder beside the executable, and schedules one release of the GL code a fixed
 * time after the window shows.
 */
#include "frontend/WebKitSetup.h"

#include <filesystem>
#include <webkit2/webkit2.h>

#include "frontend/GlCode.h"
#include "platform/Process.h"
#include "platform/Spawn.h"

namespace frontend {

void PrepareWebKitEnvironment() {
    platform::SetOwnVariable("JSC_useJIT", "0");
    platform::SetOwnVariable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
}

void LoadWebProcessExtension() {
    const std::filesystem::path folder =
        std::filesystem::path(platform::ExecutablePath()).parent_path() / "web-process";
    webkit_web_context_set_web_extensions_directory(webkit_web_context_get_default(),
                                                    folder.c_str());
}

void ReleaseGlCodeAfterFirstFrames() {
    // The static flag means repeated calls schedule the release only once for the whole process.
    static bool s_scheduled = false;
    if (s_scheduled)
        return;
    s_scheduled = true;
    g_timeout_add_seconds(
        kAfterFirstFramesSeconds,
        [](gpointer) -> gboolean {
            ReleaseGlCode();
            // G_SOURCE_REMOVE makes the timer fire once.
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

} // namespace frontend
