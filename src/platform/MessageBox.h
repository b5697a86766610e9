// Modal message boxes, the way the whole program reports to the user.
//
// The front end is decided once at start: without a display a box is written to standard
// error (its text alone, then a newline) and waits for Enter only when standard input is a
// terminal. Every caller goes through ShowMessageBox, so the choice stays in one place.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class BoxIcon { Information, Warning, Error, Question };
enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

// One way of showing boxes. Implementations must be callable from any thread; a call
// returns only after the user has answered.
class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    // defaultAnswer is what a box answers when nobody can be asked.
    virtual BoxAnswer Show(std::string_view caption, std::string_view text, BoxIcon icon,
                           BoxButtons buttons, BoxAnswer defaultAnswer) = 0;
};

// Shows a box through the installed front end (the terminal one until another is set).
BoxAnswer ShowMessageBox(std::string_view caption, std::string_view text, BoxIcon icon,
                         BoxButtons buttons = BoxButtons::Ok,
                         BoxAnswer defaultAnswer = BoxAnswer::Ok);

// Whether a box is waiting for its answer now (a terminal front end then leaves the
// terminal to it).
bool AnyBoxOpen();

// The system's box for a file error: which file, and what went wrong with it.
void ShowFileErrorBox(const std::string& path, int error);

// Installs the front end's boxes; called once at start, before any box can be shown
// (tests install a recording one). Returns the previous one.
std::unique_ptr<IMessageBox> SetMessageBox(std::unique_ptr<IMessageBox> box);

// The terminal front end: text to standard error, answer from a terminal on standard input.
std::unique_ptr<IMessageBox> MakeTerminalMessageBox();

} // namespace platform
