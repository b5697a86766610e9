/*
 * Hands ReleaseCodeOf the path fragments that pick out the GL stack's libraries.
 */
#include "frontend/GlCode.h"

#include "platform/CodePages.h"

namespace frontend {

void ReleaseGlCode() {
    platform::ReleaseCodeOf({"/libLLVM", "_dri.so", "/libgallium", "/libz3.so"});
}

} // namespace frontend
