#include "kvo/PureCall.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "kvo/DiagnosticLog.h"

// Outside an anonymous namespace and not final, so the compiler cannot know every class
// that overrides Act and must call through the object's table.
class CBase {
public:
    // While the base part is built, the object is a CBase, whose Act is pure.
    CBase() { CallThrough(this); }
    virtual ~CBase() = default;
    virtual void Act() = 0;
    // A call the compiler cannot see through, as real faults are.
    [[gnu::noinline]] static void CallThrough(CBase* object) {
        CBase* volatile hidden = object;
        hidden->Act();
    }
};

class CDerived : public CBase {
public:
    void Act() override {}
};

namespace {

void WriteToStderr(const char* text) {
    (void)!write(STDERR_FILENO, text, std::strlen(text));
}

TEST(PureCallHandler, LogsWaitsAndEndsAsACrash) {
    kvo::InstallPureCallHandler();
    EXPECT_EXIT(
        {
            kvo::SetDiagnosticSink(WriteToStderr);
            CDerived derived;
        },
        ::testing::KilledBySignal(SIGABRT),
        "=== PURE VIRTUAL FUNCTION CALLED!! === DUMP LASTEST RUNNING SCRIPT NAMES TO LOGFILE "
        "===");
}

} // namespace
