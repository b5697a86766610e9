// The failure report of a revision apply: what the apply loop does about it follows from its
// code.
#pragma once

#include <cstdint>
#include <string>

enum class ApplyCode : int32_t {
    Other = 0,          // strText is the message to show
    DamagedPatch = 1,   // a patch archive or package source is damaged; strText is its path
    DamagedPackage = 2, // an installed package archive is damaged; strText is its path
    NoDetails = 3,      // a stop, or a failure without details
};

struct APPLY_ERROR {
    std::string strText;
    ApplyCode nCode = ApplyCode::NoDetails;
};
