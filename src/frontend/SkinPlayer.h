// The skin player: what plays the window's face (the skin page "updater.skin.html") and
// what the window asks of it. Clips are elements of the page by id; frames, variables and
// measurements are functions of the page; the page's commands arrive as FSCommand events.
//
// Every call is made on the window's thread, and FSCommand events are raised there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace frontend {

// The version both players report: above 0x70000, the oldest the skin works with.
constexpr int32_t kPlayerVersion = 0x000A0000;

// Property indices TGetProperty answers.
enum SkinProperty : int { PROPERTY_X = 0, PROPERTY_Y = 1, PROPERTY_WIDTH = 8, PROPERTY_HEIGHT = 9 };

class CSkinPlayer {
public:
    using FSCommandHandler =
        std::function<void(const std::string& command, const std::string& arguments)>;

    virtual ~CSkinPlayer() = default;

    // Loads the skin into the layer; returns once its clips can be measured. False when
    // the skin cannot be loaded.
    virtual bool LoadMovie(int layer, const std::string& path) = 0;

    // The property of a clip ("/" is the skin's root) as text whose leading integer is the
    // pixel value.
    virtual std::string TGetProperty(const std::string& target, int property) = 0;

    virtual void SetVariable(const std::string& name, const std::string& value) = 0;

    // The value last set for the name; empty when none was.
    virtual std::string GetVariable(const std::string& name) = 0;

    // Shows the frame of a clip: 0 to 100 for the progress clips, 0 or 1 for option boxes.
    virtual void TGotoFrame(const std::string& target, long frame) = 0;

    // Major version in the high 16 bits, minor in the low 16 bits.
    virtual int32_t FlashVersion() = 0;

    // Places the window the player fills on the screen, with the player, at that size.
    virtual void MoveWindow(int x, int y, int width, int height) = 0;
    // Shows the window with the player.
    virtual void ShowWindow() = 0;

    // Gives the player the window's thread for up to waitMs: it brings its display up to date
    // and raises the commands of the input that arrived.
    virtual void Pump(uint32_t waitMs) = 0;

    // Who receives the skin's commands.
    void SetFSCommandHandler(FSCommandHandler handler) { m_onFSCommand = std::move(handler); }

protected:
    // Raises the FSCommand event.
    void FireFSCommand(const std::string& command, const std::string& arguments) {
        if (m_onFSCommand)
            m_onFSCommand(command, arguments);
    }

private:
    FSCommandHandler m_onFSCommand;
};

// Creates the player of the chosen front end; nullptr when it cannot be started.
using SkinPlayerFactory = std::function<std::unique_ptr<CSkinPlayer>()>;

// The notice window: the page at the Notice address, shown in the skin's "notice" area.
class CNoticeWindow {
public:
    virtual ~CNoticeWindow() = default;
    // Starts loading the page; returns without waiting for it.
    virtual void Navigate(const std::string& address) = 0;
    // Places the window at the rectangle (the skin's coordinates) and shows it.
    virtual void Place(int x, int y, int width, int height) = 0;
};

// Creates the notice window of the front end inside the player's window.
using NoticeWindowFactory = std::function<std::unique_ptr<CNoticeWindow>(CSkinPlayer& player)>;

// What the front end chosen at start provides.
struct FRONT_END {
    SkinPlayerFactory createPlayer;
    NoticeWindowFactory createNotice;
};

} // namespace frontend
