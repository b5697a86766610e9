/*
 * Makes the fixture's fresh temporary folder the base directory, writes a complete configuration
 * there and asserts that ReadUpdaterConfig returns false for it; Exists checks paths relative to
 * that folder.
 */
#include "support/InstalledBase.h"

#include <filesystem>

#include "support/ConfigText.h"
#include "updater/state/BaseDirectory.h"
#include "updater/state/Config.h"

namespace testsupport {

void InstalledBase::SetUp() {
    SetBaseDirectory(m_dir.Path());
    ASSERT_FALSE(ReadUpdaterConfig(m_dir.Write("updater.config.xml", ConfigText())));
}

bool InstalledBase::Exists(const std::string& relative) const {
    return std::filesystem::exists(m_dir.Path() + relative);
}

} // namespace testsupport
