/*
 * Opens a GTK window holding one web view and blocks in the GTK main loop until the window is
 * destroyed or SIGINT or SIGTERM arrives.
 */
#include "main_window.hpp"

#include <csignal>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace wyr {

namespace {
gboolean quit_on_signal(gpointer) {
  gtk_main_quit();
  // Keeps the signal source attached, so the g_source_remove calls after the loop still find it.
  return G_SOURCE_CONTINUE;
}
}  // namespace

bool open_display(int& argc, char**& argv) {
  // The web view keeps the page's storage under this name.
  g_set_prgname("wyr-decoder");
  // Unlike gtk_init, this returns false instead of ending the process when no display opens.
  return gtk_init_check(&argc, &argv);
}

void run_main_window(const std::string& address) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "WYR Decoder");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
  gtk_widget_show_all(window);

  guint sigint = g_unix_signal_add(SIGINT, quit_on_signal, nullptr);
  guint sigterm = g_unix_signal_add(SIGTERM, quit_on_signal, nullptr);
  gtk_main();
  g_source_remove(sigint);
  g_source_remove(sigterm);
}

}  // namespace wyr
