/*
 * Installs process-wide handlers and hands everything after the program path to CUpdaterApp. If
 * start-up returns, the process ends with status 0.
 */
#include <string>
#include <vector>

#include "frontend/FrontEnd.h"
#include "kvo/PureCall.h"
#include "platform/Process.h"
#include "updater/startup/CommandLine.h"
#include "updater/startup/Updater.h"

int main(int argc, char** argv) {
    kvo::InstallPureCallHandler();
    platform::IgnoreBrokenPipes();
    CUpdaterApp app(frontend::ChooseFrontEnd());
    app.InitInstance(CommandLineOf(std::vector<std::string>(argv + 1, argv + argc)));
    platform::EndProcess(0);
}
