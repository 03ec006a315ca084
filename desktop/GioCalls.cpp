/*
 * Fills one process-wide table of GIO functions on first use and hands it out only when complete.
 */
#include "desktop/GioCalls.h"

#include "storage/LateLibrary.h"

namespace vlx::desktop {

const GioCalls* Gio() {
  static GioCalls calls;
  const auto Take = [](auto*& call, const char* name) {
    // The reference lets one lambda fill fields of differing function types.
    return storage::TakeLateFunction(call, "libgio-2.0.so.0", name);
  };
  // GObject's call comes through GIO, which needs it.
  static const bool taken =
      Take(calls.object_unref, "g_object_unref") && Take(calls.app_launch_context_new, "g_app_launch_context_new") &&
      Take(calls.app_launch_context_setenv, "g_app_launch_context_setenv") &&
      Take(calls.app_launch_context_unsetenv, "g_app_launch_context_unsetenv") &&
      Take(calls.app_info_launch_default_for_uri, "g_app_info_launch_default_for_uri") &&
      Take(calls.app_info_launch, "g_app_info_launch") && Take(calls.desktop_app_info_new, "g_desktop_app_info_new") &&
      Take(calls.file_new_for_path, "g_file_new_for_path") && Take(calls.bus_get_sync, "g_bus_get_sync") &&
      Take(calls.dbus_connection_call_sync, "g_dbus_connection_call_sync");
  // The static initialiser runs once, even when threads call together, as the background
  // accessibility query may. The && chain stops at the first failure, and that result stays: later
  // calls get nullptr without another try.
  return taken ? &calls : nullptr;
}

}  // namespace vlx::desktop
