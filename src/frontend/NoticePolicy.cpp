/*
 * Allows showing only http or https pages and the two about: pages, and handing only http or https
 * addresses to the browser; a null address is refused everywhere.
 */
#include "frontend/NoticePolicy.h"

#include <glib.h>

#include <cstring>
#include <string>

namespace frontend {
namespace {

bool IsWebAddress(const char* uri) {
    const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
    return scheme && (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0);
}

} // namespace

bool MayShowInNotice(const char* uri) {
    return IsWebAddress(uri) ||
           (uri && (std::strcmp(uri, "about:blank") == 0 || std::strcmp(uri, "about:srcdoc") == 0));
}

bool MayOpenInBrowser(const char* uri) {
    return IsWebAddress(uri);
}

bool IsAttachment(const char* contentDisposition) {
    if (!contentDisposition)
        return false;
    // Only the type before any ';' counts: " Attachment; filename=a" trims to "Attachment", giving
    // true; "INLINE" gives false since case is ignored, and an empty type gives false.
    std::string type(contentDisposition, std::strcspn(contentDisposition, ";"));
    gchar* trimmed = g_strstrip(g_strdup(type.c_str()));
    const bool attachment = *trimmed && g_ascii_strcasecmp(trimmed, "inline") != 0;
    g_free(trimmed);
    return attachment;
}

} // namespace frontend
