#include "frontend/SkinWindow.h"

#include <algorithm>

namespace frontend {
namespace {

constexpr guint kSettleMs = 1000;

bool g_escapeDown = false;

bool IsButtonEvent(GdkEventType type) {
    return type == GDK_BUTTON_PRESS || type == GDK_2BUTTON_PRESS || type == GDK_3BUTTON_PRESS ||
           type == GDK_BUTTON_RELEASE;
}

// Sees every event of the window and of the views inside it before they do.
gboolean OnInputEvent(GtkWidget* widget, GdkEvent* event, gpointer) {
    const GdkEventType type = gdk_event_get_event_type(event);
    // A key is held for the window only while it has the focus: an Escape released in
    // another window must not leave this one ignoring every click.
    if (type == GDK_FOCUS_CHANGE)
        g_escapeDown = false;
    guint keyval = 0;
    if ((type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE) &&
        gdk_event_get_keyval(event, &keyval) && keyval == GDK_KEY_Escape) {
        g_escapeDown = type == GDK_KEY_PRESS;
        return TRUE;
    }
    guint button = 0;
    if (IsButtonEvent(type) && gdk_event_get_button(event, &button) && button == 3)
        return TRUE;
    GdkModifierType state = static_cast<GdkModifierType>(0);
    gdk_event_get_state(event, &state);
    if ((state & GDK_BUTTON3_MASK) || g_escapeDown)
        return TRUE;
    if (type == GDK_MOTION_NOTIFY && (state & GDK_BUTTON1_MASK)) {
        // The window follows the mouse as if dragged by a caption; the move itself goes on.
        double rootX = 0, rootY = 0;
        gdk_event_get_root_coords(event, &rootX, &rootY);
        gtk_window_begin_move_drag(GTK_WINDOW(gtk_widget_get_toplevel(widget)), 1,
                                   static_cast<gint>(rootX), static_cast<gint>(rootY),
                                   gdk_event_get_time(event));
    }
    return FALSE;
}

gboolean RedrawWhole(gpointer window) {
    gtk_widget_queue_draw(GTK_WIDGET(window));
    return G_SOURCE_REMOVE;
}

} // namespace

CSkinWindow::CSkinWindow()
    : m_window(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))), m_overlay(gtk_overlay_new()) {
    gtk_window_set_title(m_window, "Veltrane");
    gtk_window_set_decorated(m_window, FALSE);
    gtk_window_set_resizable(m_window, FALSE);
    gtk_container_add(GTK_CONTAINER(m_window), m_overlay);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(OnCloseRequest), this);
    FilterInput(GTK_WIDGET(m_window));
}

gboolean CSkinWindow::OnCloseRequest(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<CSkinWindow*>(self);
    if (window->m_onCloseRequest)
        window->m_onCloseRequest();
    return TRUE;
}

CSkinWindow::~CSkinWindow() {
    gtk_widget_destroy(GTK_WIDGET(m_window));
}

void CSkinWindow::SetFace(GtkWidget* view) {
    gtk_container_add(GTK_CONTAINER(m_overlay), view);
    FilterInput(view);
}

void CSkinWindow::AddOver(GtkWidget* widget, int x, int y, int width, int height) {
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    gtk_widget_set_valign(widget, GTK_ALIGN_START);
    gtk_widget_set_margin_start(widget, x);
    gtk_widget_set_margin_top(widget, y);
    gtk_widget_set_size_request(widget, width, height);
    if (!gtk_widget_get_parent(widget))
        gtk_overlay_add_overlay(GTK_OVERLAY(m_overlay), widget);
    gtk_widget_show_all(widget);
}

void CSkinWindow::FilterInput(GtkWidget* widget) {
    gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                      GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK |
                                      GDK_KEY_RELEASE_MASK);
    g_signal_connect(widget, "event", G_CALLBACK(OnInputEvent), nullptr);
}

void CSkinWindow::Move(int x, int y, int width, int height) {
    // A skin that could not be measured still leaves a window GTK can size.
    width = std::max(width, 1);
    height = std::max(height, 1);
    gtk_widget_set_size_request(m_overlay, width, height);
    gtk_window_resize(m_window, width, height);
    gtk_window_move(m_window, x, y);
}

void CSkinWindow::Show() {
    gtk_widget_show_all(GTK_WIDGET(m_window));
    gtk_window_present(m_window);
    gtk_widget_queue_draw(GTK_WIDGET(m_window));
    // WebKit may hand over its first frame before the new window can show it, which leaves the
    // face blank wherever nothing changes later: the window is drawn whole again once settled.
    g_timeout_add_full(G_PRIORITY_DEFAULT, kSettleMs, RedrawWhole, g_object_ref(m_window),
                       g_object_unref);
}

} // namespace frontend
