/*
 * Start-up fixes the base directory first and then loads the updater configuration; the arguments
 * are not used here.
 */
#include "updater/Updater.h"

#include "updater/BaseDirectory.h"
#include "updater/Config.h"

void CUpdaterApp::InitInstance(const std::vector<std::string>&) {
    FixBaseDirectory();
    LoadUpdaterConfig();
}
