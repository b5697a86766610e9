#include "kvo/PureCall.h"
#include "platform/Process.h"
#include "updater/Updater.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    kvo::InstallPureCallHandler();
    CUpdaterApp app;
    app.InitInstance(std::vector<std::string>(argv + 1, argv + argc));
    platform::EndProcess(0);
}
