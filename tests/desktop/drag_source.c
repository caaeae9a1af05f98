/* oryxdesk-drag-source: a small window that a test drags a file from (the
 * way a file manager does), so that a drop on another window can be
 * tested without a desktop.
 *
 *   oryxdesk-drag-source URI X Y
 *
 * Shows a 160x60 undecorated window at X,Y whose whole area is a drag
 * source offering URI as "text/uri-list" (and as text). Prints
 * "ready WINDOW_ID X Y W H" once the window is on the screen, "accepted"
 * when the window under the pointer first answers that it takes the drop
 * (then a test may let the button go), "sent" each time a window asks for
 * the data and "end" when a drag ends; it keeps running
 * until its standard input closes. Exit codes: 0 done; 1 no display;
 * 2 usage. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static const char* uri_list;

static void on_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info, guint time,
                   gpointer unused) {
  (void)widget, (void)context, (void)time, (void)unused;
  if (info == 0) {
    gchar* uris[] = {(gchar*)uri_list, NULL};
    gtk_selection_data_set_uris(data, uris);
  } else {
    gtk_selection_data_set_text(data, uri_list, -1);
  }
  printf("sent\n");
  fflush(stdout);
}

static void on_action(GdkDragContext* context, GdkDragAction action, gpointer unused) {
  static gboolean reported = FALSE;
  (void)context, (void)unused;
  if (action != 0 && !reported) {
    reported = TRUE;
    printf("accepted\n");
    fflush(stdout);
  }
}

static void on_begin(GtkWidget* widget, GdkDragContext* context, gpointer unused) {
  (void)widget, (void)unused;
  g_signal_connect(context, "action-changed", G_CALLBACK(on_action), NULL);
}

static void on_end(GtkWidget* widget, GdkDragContext* context, gpointer unused) {
  (void)widget, (void)context, (void)unused;
  printf("end\n");
  fflush(stdout);
}

static gboolean on_drawn(GtkWidget* widget, cairo_t* cr, gpointer unused) {
  static gboolean reported = FALSE;
  (void)cr, (void)unused;
  if (!reported) {
    reported = TRUE;
    int x = 0, y = 0;
    GtkAllocation area;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    gtk_widget_get_allocation(widget, &area);
    printf("ready %lu %d %d %d %d\n", (unsigned long)GDK_WINDOW_XID(gtk_widget_get_window(gtk_widget_get_toplevel(widget))),
           x, y, area.width, area.height);
    fflush(stdout);
  }
  return FALSE;
}

static gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer unused) {
  (void)channel, (void)condition, (void)unused;
  gtk_main_quit();
  return FALSE;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: oryxdesk-drag-source URI X Y\n");
    return 2;
  }
  if (!gtk_init_check(NULL, NULL)) {
    fprintf(stderr, "oryxdesk-drag-source: cannot open the display\n");
    return 1;
  }
  uri_list = argv[1];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 60);
  gtk_window_move(GTK_WINDOW(window), atoi(argv[2]), atoi(argv[3]));
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), box);

  const GtkTargetEntry targets[] = {{(gchar*)"text/uri-list", 0, 0}, {(gchar*)"text/plain;charset=utf-8", 0, 1}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 2, GDK_ACTION_COPY | GDK_ACTION_LINK);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_get), NULL);
  g_signal_connect(box, "drag-begin", G_CALLBACK(on_begin), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_end), NULL);
  g_signal_connect_after(box, "draw", G_CALLBACK(on_drawn), NULL);

  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
