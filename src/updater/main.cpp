/*
 * Sets up process-wide handlers, runs the updater app on the arguments after the program name,
 * then ends with status 0.
 */
#include <string>
#include <vector>

#include "controls/FrontEnd.h"
#include "kvo/PureCall.h"
#include "platform/Process.h"
#include "updater/Updater.h"

int main(int argc, char** argv) {
    kvo::InstallPureCallHandler();
    platform::IgnoreBrokenPipes();
    CUpdaterApp app(controls::ChooseFrontEnd());
    app.InitInstance(CommandLineOf(std::vector<std::string>(argv + 1, argv + argc)));
    platform::EndProcess(0);
}
