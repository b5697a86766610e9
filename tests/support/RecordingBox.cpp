#include "support/RecordingBox.h"

namespace testsupport {

class CRecordingBoxes::CBox final : public platform::IMessageBox {
public:
    explicit CBox(std::shared_ptr<std::pair<std::mutex, std::vector<SHOWN_BOX>>> shown)
        : m_shown(std::move(shown)) {}
    platform::BoxAnswer Show(std::string_view caption, std::string_view text,
                             platform::BoxIcon icon, platform::BoxButtons buttons,
                             platform::BoxAnswer defaultAnswer) override {
        std::lock_guard lock(m_shown->first);
        m_shown->second.push_back({std::string(caption), std::string(text), icon, buttons});
        return defaultAnswer;
    }

private:
    std::shared_ptr<std::pair<std::mutex, std::vector<SHOWN_BOX>>> m_shown;
};

CRecordingBoxes::CRecordingBoxes()
    : m_shown(std::make_shared<std::pair<std::mutex, std::vector<SHOWN_BOX>>>()),
      m_previous(platform::SetMessageBox(std::make_unique<CBox>(m_shown))) {}

CRecordingBoxes::~CRecordingBoxes() {
    platform::SetMessageBox(std::move(m_previous));
}

std::vector<SHOWN_BOX> CRecordingBoxes::Shown() const {
    std::lock_guard lock(m_shown->first);
    return m_shown->second;
}

std::vector<std::string> CRecordingBoxes::Texts() const {
    std::vector<std::string> texts;
    for (const SHOWN_BOX& box : Shown())
        texts.push_back(box.strText);
    return texts;
}

} // namespace testsupport
