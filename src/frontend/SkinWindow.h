// The updater's top-level window: frameless, titled "Veltrane", its whole face the skin view,
// with the notice view laid over it. The user moves it by dragging anywhere with the left
// button; the right button and Escape are swallowed everywhere in it, so no context menu
// opens and nothing is dismissed; the system's close request goes to its handler, if one is
// set, and never closes the window by itself (the process ends only from the updater's own
// logic).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <utility>

namespace frontend {

class CSkinWindow {
public:
    CSkinWindow();
    ~CSkinWindow();
    CSkinWindow(const CSkinWindow&) = delete;
    CSkinWindow& operator=(const CSkinWindow&) = delete;

    GtkWindow* Window() const { return m_window; }

    // The view that fills the window.
    void SetFace(GtkWidget* view);
    // Lays a widget over the face at a rectangle of the window (again: moves it there).
    void AddOver(GtkWidget* widget, int x, int y, int width, int height);
    // Puts a widget inside the window under the same input rules as the window itself.
    void FilterInput(GtkWidget* widget);

    // Places the window on the screen and gives it (and its face) that size.
    void Move(int x, int y, int width, int height);
    void Show();

    // Who hears the system's close request (the window manager's close, Alt+F4).
    void SetCloseRequestHandler(std::function<void()> handler) {
        m_onCloseRequest = std::move(handler);
    }

private:
    static gboolean OnCloseRequest(GtkWidget*, GdkEvent*, gpointer self);

    GtkWindow* m_window;
    GtkWidget* m_overlay;
    std::function<void()> m_onCloseRequest;
};

} // namespace frontend
