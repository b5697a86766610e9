// bench_window_floor PAGE: the least a GTK program with a WebKitGTK view does to show a
// small local page: an undecorated 480 by 360 window at the screen's corner, one view, the
// page loaded. The floor the updater's first paint is measured against.
#include <gtk/gtk.h>

#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    if (argc != 2 || !gtk_init_check(&argc, &argv))
        return 2;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 480, 360);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    gtk_widget_show_all(window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_main();
    return 0;
}
