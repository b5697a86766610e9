// Message boxes as GTK dialogs: modal, kept above the updater's window, shown on the GTK
// main thread whichever thread asks (the asking thread waits for the answer).
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "platform/MessageBox.h"

namespace frontend {

std::unique_ptr<platform::IMessageBox> MakeGtkMessageBox();

// The window the boxes belong to and stay above; nullptr before there is one.
void SetBoxOwner(GtkWindow* owner);

} // namespace frontend
