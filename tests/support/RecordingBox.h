// Message boxes for tests: each box is recorded and answered at once.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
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

    // Questions are answered with this from now on (default: their default answer).
    void SetAnswer(platform::BoxAnswer answer);

    std::vector<SHOWN_BOX> Shown() const;
    std::vector<std::string> Texts() const;

private:
    class CBox;
    struct STATE {
        std::mutex lock;
        std::vector<SHOWN_BOX> shown;
        std::optional<platform::BoxAnswer> answer;
    };
    std::shared_ptr<STATE> m_state;
    std::unique_ptr<platform::IMessageBox> m_previous;
};

} // namespace testsupport
