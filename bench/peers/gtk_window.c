/* A minimal GTK 3 window for the Wayland benchmark: the size of simpledemo's output, simpledemo's
   gray, and the red rectangle filled in its draw handler. */
#include <gtk/gtk.h>

static gboolean Draw(GtkWidget* area, cairo_t* cr, gpointer data) {
    (void)area;
    (void)data;
    cairo_set_source_rgb(cr, 160 / 255.0, 160 / 255.0, 164 / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 20, 20, 180, 180);
    cairo_fill(cr);
    return TRUE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bench gtk peer");
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
    GtkWidget* area = gtk_drawing_area_new();
    g_signal_connect(area, "draw", G_CALLBACK(Draw), NULL);
    gtk_container_add(GTK_CONTAINER(window), area);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
