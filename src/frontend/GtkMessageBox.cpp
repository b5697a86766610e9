/*
 * Show copies its texts and runs the dialog through RunOnMainThread, so a caller on another thread
 * blocks until the user answers; every dialog uses the owner last given to SetBoxOwner.
 */
#include "frontend/GtkMessageBox.h"

#include <string>

#include "frontend/MainLoop.h"

namespace frontend {
namespace {

// While nullptr, dialogs have no parent and are centred on the screen instead.
GtkWindow* g_owner = nullptr;

GtkMessageType TypeOf(platform::BoxIcon icon) {
    switch (icon) {
    case platform::BoxIcon::Information:
        return GTK_MESSAGE_INFO;
    case platform::BoxIcon::Warning:
        return GTK_MESSAGE_WARNING;
    case platform::BoxIcon::Error:
        return GTK_MESSAGE_ERROR;
    case platform::BoxIcon::Question:
        return GTK_MESSAGE_QUESTION;
    }
    return GTK_MESSAGE_OTHER;
}

platform::BoxAnswer RunDialog(const std::string& caption, const std::string& text,
                              platform::BoxIcon icon, platform::BoxButtons buttons) {
    // Only YesNo gets two buttons; any other choice shows a single OK.
    const bool question = buttons == platform::BoxButtons::YesNo;
    GtkWidget* dialog = gtk_message_dialog_new(
        g_owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        TypeOf(icon), question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog),
                            g_owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    // Runs a nested loop until the user responds, which is why it runs on the GTK main thread.
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // A one-button box answers Ok however it was closed; in a question, closing it or answering No
    // both give No.
    if (!question)
        return platform::BoxAnswer::Ok;
    return response == GTK_RESPONSE_YES ? platform::BoxAnswer::Yes : platform::BoxAnswer::No;
}

class CGtkMessageBox : public platform::IMessageBox {
public:
    platform::BoxAnswer Show(std::string_view caption, std::string_view text,
                             platform::BoxIcon icon, platform::BoxButtons buttons,
                             platform::BoxAnswer) override {
        platform::BoxAnswer answer = platform::BoxAnswer::Ok;
        // Owned copies give c_str a terminated string; the lambda captures them by reference,
        // which holds because RunOnMainThread returns only after the task ran.
        const std::string captionText(caption), messageText(text);
        RunOnMainThread([&] { answer = RunDialog(captionText, messageText, icon, buttons); });
        return answer;
    }
};

} // namespace

std::unique_ptr<platform::IMessageBox> MakeGtkMessageBox() {
    return std::make_unique<CGtkMessageBox>();
}

void SetBoxOwner(GtkWindow* owner) {
    g_owner = owner;
}

} // namespace frontend
