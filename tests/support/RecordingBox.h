// Message boxes for tests: each box is recorded and answered at once.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

namespace testsupport {

struct SHOWN_BOX {
    std::string strCaption;
    std::string strText;
    platform::BoxIcon icon;
    platform::BoxButtons buttons;
};

// Installs itself as the program's boxes for its lifetime; every box takes its default
// answer.
class CRecordingBoxes {
public:
    CRecordingBoxes();
    ~CRecordingBoxes();

    std::vector<SHOWN_BOX> Shown() const;
    std::vector<std::string> Texts() const;

private:
    class CBox;
    std::shared_ptr<std::pair<std::mutex, std::vector<SHOWN_BOX>>> m_shown;
    std::unique_ptr<platform::IMessageBox> m_previous;
};

} // namespace testsupport
