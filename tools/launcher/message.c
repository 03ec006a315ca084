#define _GNU_SOURCE
#include "tools/launcher/message.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

/* The few Xlib calls the window makes, looked up in libX11 at run time:
 * the launcher itself links nothing but the C library. */
typedef struct {
  Display* (*OpenDisplay)(const char*);
  int (*CloseDisplay)(Display*);
  Window (*CreateSimpleWindow)(Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long,
                               unsigned long);
  int (*StoreName)(Display*, Window, const char*);
  int (*SelectInput)(Display*, Window, long);
  int (*MapRaised)(Display*, Window);
  int (*NextEvent)(Display*, XEvent*);
  int (*DrawString)(Display*, Drawable, GC, int, int, const char*, int);
  int (*DrawRectangle)(Display*, Drawable, GC, int, int, unsigned, unsigned);
  XFontStruct* (*LoadQueryFont)(Display*, const char*);
  int (*FreeFont)(Display*, XFontStruct*);
  int (*TextWidth)(XFontStruct*, const char*, int);
  GC (*CreateGC)(Display*, Drawable, unsigned long, XGCValues*);
  int (*FreeGC)(Display*, GC);
  Atom (*InternAtom)(Display*, const char*, Bool);
  Status (*SetWMProtocols)(Display*, Window, Atom*, int);
  void (*SetWMNormalHints)(Display*, Window, XSizeHints*);
  int (*DestroyWindow)(Display*, Window);
  KeySym (*LookupKeysym)(XKeyEvent*, int);
} Xlib;

static int LoadXlib(void* lib, Xlib* x) {
#define VLX_SYM(field, name)                              \
  *(void**)(&x->field) = dlsym(lib, name);                \
  if (!x->field) return -1;
  VLX_SYM(OpenDisplay, "XOpenDisplay")
  VLX_SYM(CloseDisplay, "XCloseDisplay")
  VLX_SYM(CreateSimpleWindow, "XCreateSimpleWindow")
  VLX_SYM(StoreName, "XStoreName")
  VLX_SYM(SelectInput, "XSelectInput")
  VLX_SYM(MapRaised, "XMapRaised")
  VLX_SYM(NextEvent, "XNextEvent")
  VLX_SYM(DrawString, "XDrawString")
  VLX_SYM(DrawRectangle, "XDrawRectangle")
  VLX_SYM(LoadQueryFont, "XLoadQueryFont")
  VLX_SYM(FreeFont, "XFreeFont")
  VLX_SYM(TextWidth, "XTextWidth")
  VLX_SYM(CreateGC, "XCreateGC")
  VLX_SYM(FreeGC, "XFreeGC")
  VLX_SYM(InternAtom, "XInternAtom")
  VLX_SYM(SetWMProtocols, "XSetWMProtocols")
  VLX_SYM(SetWMNormalHints, "XSetWMNormalHints")
  VLX_SYM(DestroyWindow, "XDestroyWindow")
  VLX_SYM(LookupKeysym, "XLookupKeysym")
#undef VLX_SYM
  return 0;
}

enum { kMaxLines = 40, kWrap = 72, kPad = 16, kButtonW = 80, kButtonH = 26 };

/* Splits text into lines of at most kWrap characters, at spaces where it can. */
static int Wrap(const char* text, char lines[kMaxLines][kWrap + 1]) {
  int n = 0;
  const char* p = text;
  while (*p && n < kMaxLines) {
    size_t len = strcspn(p, "\n");
    while (len > kWrap) {
      size_t cut = kWrap;
      while (cut > 0 && p[cut] != ' ') --cut;
      if (cut == 0) cut = kWrap;
      memcpy(lines[n], p, cut);
      lines[n][cut] = '\0';
      if (++n == kMaxLines) return n;
      p += cut;
      len -= cut;
      while (*p == ' ') ++p, --len;
    }
    memcpy(lines[n], p, len);
    lines[n][len] = '\0';
    ++n;
    p += len;
    if (*p == '\n') ++p;
  }
  return n;
}

int vlx_show_message_window(const char* title, const char* text) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) return -1;
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return -1;
  Xlib x;
  Display* dpy = NULL;
  if (LoadXlib(lib, &x) != 0 || !(dpy = x.OpenDisplay(NULL))) {
    dlclose(lib);
    return -1;
  }
  static char lines[kMaxLines][kWrap + 1];
  const int count = Wrap(text, lines);

  XFontStruct* font = x.LoadQueryFont(dpy, "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso8859-1");
  if (!font) font = x.LoadQueryFont(dpy, "fixed");
  const int lineH = font ? font->ascent + font->descent + 3 : 16;
  int textW = 0;
  for (int i = 0; i < count; ++i) {
    int w = font ? x.TextWidth(font, lines[i], (int)strlen(lines[i])) : (int)strlen(lines[i]) * 7;
    if (w > textW) textW = w;
  }
  const int width = (textW + 2 * kPad > 360 ? textW + 2 * kPad : 360);
  const int height = kPad + count * lineH + kPad + kButtonH + kPad;
  const int screen = DefaultScreen(dpy);
  const int left = (DisplayWidth(dpy, screen) - width) / 2, top = (DisplayHeight(dpy, screen) - height) / 3;
  Window win = x.CreateSimpleWindow(dpy, RootWindow(dpy, screen), left, top, (unsigned)width, (unsigned)height, 1,
                                    BlackPixel(dpy, screen), WhitePixel(dpy, screen));
  x.StoreName(dpy, win, title);
  XSizeHints hints;
  memset(&hints, 0, sizeof hints);
  hints.flags = PPosition | PMinSize | PMaxSize;
  hints.x = left;
  hints.y = top;
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  x.SetWMNormalHints(dpy, win, &hints);
  Atom deleteWindow = x.InternAtom(dpy, "WM_DELETE_WINDOW", False);
  x.SetWMProtocols(dpy, win, &deleteWindow, 1);
  x.SelectInput(dpy, win, ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask);
  XGCValues values;
  memset(&values, 0, sizeof values);
  values.foreground = BlackPixel(dpy, screen);
  values.background = WhitePixel(dpy, screen);
  unsigned long mask = GCForeground | GCBackground;
  if (font) {
    values.font = font->fid;
    mask |= GCFont;
  }
  GC gc = x.CreateGC(dpy, win, mask, &values);
  x.MapRaised(dpy, win);

  const int bx = width - kPad - kButtonW, by = height - kPad - kButtonH;
  for (int done = 0; !done;) {
    XEvent ev;
    x.NextEvent(dpy, &ev);
    switch (ev.type) {
      case Expose:
        if (ev.xexpose.count != 0) break;
        for (int i = 0; i < count; ++i)
          x.DrawString(dpy, win, gc, kPad, kPad + (i + 1) * lineH - 3, lines[i], (int)strlen(lines[i]));
        x.DrawRectangle(dpy, win, gc, bx, by, kButtonW, kButtonH);
        {
          const char* ok = "OK";
          int w = font ? x.TextWidth(font, ok, 2) : 14;
          x.DrawString(dpy, win, gc, bx + (kButtonW - w) / 2, by + kButtonH / 2 + lineH / 2 - 3, ok, 2);
        }
        break;
      case ButtonPress:
        if (ev.xbutton.x >= bx && ev.xbutton.x <= bx + kButtonW && ev.xbutton.y >= by && ev.xbutton.y <= by + kButtonH)
          done = 1;
        break;
      case KeyPress: {
        KeySym k = x.LookupKeysym(&ev.xkey, 0);
        if (k == 0xff0d /* Return */ || k == 0xff1b /* Escape */ || k == 0x20 /* space */ || k == 0xff8d) done = 1;
        break;
      }
      case ClientMessage:
        if ((Atom)ev.xclient.data.l[0] == deleteWindow) done = 1;
        break;
      case DestroyNotify:
        done = 1;
        break;
      default:
        break;
    }
  }
  x.FreeGC(dpy, gc);
  if (font) x.FreeFont(dpy, font);
  x.DestroyWindow(dpy, win);
  x.CloseDisplay(dpy);
  dlclose(lib);
  return 0;
}
