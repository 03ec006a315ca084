#pragma once
// The GIO calls the reader makes (programs started, the session bus asked),
// from GIO opened at their first use rather than with the program. GLib's
// own calls (lists, errors, variants) are GLib's, which Qt has loaded anyway.
// Included before any Qt header: GIO's headers use the word Qt defines as
// "signals".
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace vlx::desktop {

struct GioCalls {
  decltype(&g_object_unref) object_unref;
  decltype(&g_app_launch_context_new) app_launch_context_new;
  decltype(&g_app_launch_context_setenv) app_launch_context_setenv;
  decltype(&g_app_launch_context_unsetenv) app_launch_context_unsetenv;
  decltype(&g_app_info_launch_default_for_uri) app_info_launch_default_for_uri;
  decltype(&g_app_info_launch) app_info_launch;
  decltype(&g_desktop_app_info_new) desktop_app_info_new;
  decltype(&g_file_new_for_path) file_new_for_path;
  decltype(&g_bus_get_sync) bus_get_sync;
  decltype(&g_dbus_connection_call_sync) dbus_connection_call_sync;
};

// Every call, or nullptr when GIO cannot be opened or lacks one of them.
const GioCalls* Gio();

}  // namespace vlx::desktop
