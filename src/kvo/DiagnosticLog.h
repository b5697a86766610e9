// The support library's diagnostic log. The updater installs no sink, so what is passed
// here is written nowhere; a sink exists for tools and tests that want to see it.
#pragma once

namespace kvo {

using DiagnosticSink = void (*)(const char* text);

void DiagnosticLog(const char* text);

// Installs the sink (nullptr: none). Not meant to change while other threads log.
void SetDiagnosticSink(DiagnosticSink sink);

} // namespace kvo
