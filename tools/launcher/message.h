/* A message the launcher shows when the book cannot start: on standard
 * error always, and in a small window when an X display is there, so that
 * a reader who started the book from a file manager sees it too. The
 * window needs nothing but libX11, loaded when needed; it draws with Xft
 * when the system has it, else with the X server's fonts. */
#ifndef VLX_LAUNCHER_MESSAGE_H
#define VLX_LAUNCHER_MESSAGE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Shows the Russian text with the English one beneath (UTF-8, lines
 * separated by \n) in a window titled title, and waits until it is closed.
 * Where no font of the system can draw Cyrillic, the English text alone.
 * 0 when shown, -1 when there is no display or no libX11. */
int vlx_show_message_window(const char* title, const char* russian, const char* english);

#ifdef __cplusplus
}
#endif

#endif
