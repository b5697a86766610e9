// A fixture for code that works in the base directory: a fresh temporary folder made the
// base directory, holding a complete configuration that has been loaded.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"

namespace testsupport {

class InstalledBase : public ::testing::Test {
protected:
    void SetUp() override;

    bool Exists(const std::string& relative) const;

    TempDir m_dir;
};

} // namespace testsupport
