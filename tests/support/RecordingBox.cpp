/*
 * Replaces the program's message box with one that records every box in shared state and answers
 * at once; the previous box is restored when the owner ends.
 */
#include "support/RecordingBox.h"

namespace testsupport {

class CRecordingBoxes::CBox final : public platform::IMessageBox {
public:
    // Shares the state with CRecordingBoxes, so whichever of the two is destroyed last keeps it
    // alive.
    explicit CBox(std::shared_ptr<STATE> state) : m_state(std::move(state)) {}
    platform::BoxAnswer Show(std::string_view caption, std::string_view text,
                             platform::BoxIcon icon, platform::BoxButtons buttons,
                             platform::BoxAnswer defaultAnswer) override {
        // Shown and SetAnswer take the same lock, so boxes raised on another thread are recorded
        // and answered consistently.
        std::lock_guard lock(m_state->lock);
        m_state->shown.push_back({std::string(caption), std::string(text), icon, buttons});
        // Only yes/no questions take the answer set by SetAnswer; every other box, and any
        // question asked before SetAnswer, gets the caller's default.
        if (buttons == platform::BoxButtons::YesNo && m_state->answer)
            return *m_state->answer;
        return defaultAnswer;
    }

private:
    std::shared_ptr<STATE> m_state;
};

// m_state is declared before m_previous, so the state exists by the time the box is made.
CRecordingBoxes::CRecordingBoxes()
    : m_state(std::make_shared<STATE>()),
      m_previous(platform::SetMessageBox(std::make_unique<CBox>(m_state))) {}

CRecordingBoxes::~CRecordingBoxes() {
    platform::SetMessageBox(std::move(m_previous));
}

void CRecordingBoxes::SetAnswer(platform::BoxAnswer answer) {
    std::lock_guard lock(m_state->lock);
    m_state->answer = answer;
}

std::vector<SHOWN_BOX> CRecordingBoxes::Shown() const {
    std::lock_guard lock(m_state->lock);
    return m_state->shown;
}

std::vector<std::string> CRecordingBoxes::Texts() const {
    std::vector<std::string> texts;
    for (const SHOWN_BOX& box : Shown())
        texts.push_back(box.strText);
    return texts;
}

} // namespace testsupport
