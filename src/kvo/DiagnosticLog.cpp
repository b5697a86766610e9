/*
 * Passes each log text to one process-wide sink held in an atomic pointer; while no sink is set,
 * the text goes nowhere.
 */
#include "kvo/DiagnosticLog.h"

#include <atomic>

namespace kvo {
namespace {
std::atomic<DiagnosticSink> g_sink{nullptr};
} // namespace

void DiagnosticLog(const char* text) {
    // The sink is loaded once, so a sink cleared between the test and the call cannot be called as
    // null.
    if (DiagnosticSink sink = g_sink.load())
        sink(text);
}

void SetDiagnosticSink(DiagnosticSink sink) {
    g_sink.store(sink);
}

} // namespace kvo
