/*
 * Puts a title and wrapped text with an OK button into a plain X11 window and blocks until the
 * reader dismisses it. libX11, and libXft where present, are opened at run time and called through
 * tables of function pointers, so a table is usable only while its library stays open. A Pen picks
 * one way of drawing, and its metrics decide first which languages are shown, then the line
 * widths, the window size and the button's place. The event loop redraws from those fixed values.
 * Teardown runs backwards: pen, window, display, libraries.
 */
#define _GNU_SOURCE
#include "tools/launcher/message.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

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
  /* UTF-8 text in the X server's fonts. */
  Bool (*SupportsLocale)(void);
  XFontSet (*CreateFontSet)(Display*, const char*, char***, int*, char**);
  void (*FreeFontSet)(Display*, XFontSet);
  void (*FreeStringList)(char**);
  int (*FontsOfFontSet)(XFontSet, XFontStruct***, char***);
  XFontSetExtents* (*ExtentsOfFontSet)(XFontSet);
  int (*Utf8TextEscapement)(XFontSet, const char*, int);
  void (*Utf8DrawString)(Display*, Drawable, XFontSet, GC, int, int, const char*, int);
} Xlib;

/* Fills the table from an open libX11. One missing symbol gives -1 and leaves the later fields
   unset, so after a failure the table must not be used. */
static int LoadXlib(void* lib, Xlib* x) {
/* The macro holds a return, so it leaves the function that uses it. Storing through void** avoids
   the cast from object pointer to function pointer, which ISO C does not define. */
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
  VLX_SYM(SupportsLocale, "XSupportsLocale")
  VLX_SYM(CreateFontSet, "XCreateFontSet")
  VLX_SYM(FreeFontSet, "XFreeFontSet")
  VLX_SYM(FreeStringList, "XFreeStringList")
  VLX_SYM(FontsOfFontSet, "XFontsOfFontSet")
  VLX_SYM(ExtentsOfFontSet, "XExtentsOfFontSet")
  VLX_SYM(Utf8TextEscapement, "Xutf8TextEscapement")
  VLX_SYM(Utf8DrawString, "Xutf8DrawString")
#undef VLX_SYM
  return 0;
}

/* Xft's types as libXft.so.2 has them, declared here so that the launcher
 * builds without Xft's headers: the head of XftFont, XftColor,
 * XRenderColor and XGlyphInfo. */
typedef struct {
  unsigned short red, green, blue, alpha;
} RenderColor;
/* Filled in by ColorAllocValue through a pointer to the Pen's own copy, so its size and field
   order must match the library's exactly. */
typedef struct {
  unsigned long pixel;
  RenderColor color;
} XftColour;
/* Only used through pointers that FontOpenName returns, so the head is enough. It must not be
   allocated, copied or measured with sizeof here. */
typedef struct {
  int ascent, descent, height, max_advance_width;
  void* charset;
  void* pattern;
} XftFace;
/* PenWidth keeps one on its stack for the library to fill: a struct shorter than the library's
   would let it write past the end. */
typedef struct {
  unsigned short width, height;
  short x, y, xOff, yOff;
} GlyphInfo;
typedef struct XftDrawing XftDrawing;

typedef struct {
  XftFace* (*FontOpenName)(Display*, int, const char*);
  void (*FontClose)(Display*, XftFace*);
  int (*CharExists)(Display*, XftFace*, unsigned);
  XftDrawing* (*DrawCreate)(Display*, Drawable, Visual*, Colormap);
  void (*DrawDestroy)(XftDrawing*);
  Bool (*ColorAllocValue)(Display*, Visual*, Colormap, const RenderColor*, XftColour*);
  void (*ColorFree)(Display*, Visual*, Colormap, XftColour*);
  void (*DrawStringUtf8)(XftDrawing*, const XftColour*, XftFace*, int, int, const unsigned char*, int);
  void (*TextExtentsUtf8)(Display*, XftFace*, const unsigned char*, int, GlyphInfo*);
} Xft;

/* As LoadXlib does for its table: all symbols or -1. TryXft then treats the library as absent. */
static int LoadXft(void* lib, Xft* f) {
#define VLX_SYM(field, name)                              \
  *(void**)(&f->field) = dlsym(lib, name);                \
  if (!f->field) return -1;
  VLX_SYM(FontOpenName, "XftFontOpenName")
  VLX_SYM(FontClose, "XftFontClose")
  VLX_SYM(CharExists, "XftCharExists")
  VLX_SYM(DrawCreate, "XftDrawCreate")
  VLX_SYM(DrawDestroy, "XftDrawDestroy")
  VLX_SYM(ColorAllocValue, "XftColorAllocValue")
  VLX_SYM(ColorFree, "XftColorFree")
  VLX_SYM(DrawStringUtf8, "XftDrawStringUtf8")
  VLX_SYM(TextExtentsUtf8, "XftTextExtentsUtf8")
#undef VLX_SYM
  return 0;
}

/* What the text is drawn with: Xft (client-side fonts, what desktops have),
 * else a font set of the X server's fonts (UTF-8), else one of its Latin-1
 * fonts. Only the first two may be able to draw Cyrillic. */
typedef struct {
  Xlib* x;
  Display* dpy;
  int screen;
  /* Set only while Xft is the chosen way. ClosePen leaves it open, and the window function closes
     it after the display. */
  void* xftLib;
  Xft xft;
  /* Of face, set and font at most one is non-NULL, and PenWidth and PenDraw choose by testing them
     in that order. All three are NULL when no font could be loaded. */
  XftFace* face;
  XftDrawing* drawing;
  XftColour black;
  XFontSet set;
  XFontStruct* font;
  /* ascent is the distance from the top of a line to its baseline; lineH is the font's height plus
     3 pixels of spacing. */
  int ascent, lineH;
  int cyrillic;
  /* The LC_CTYPE locale before TryFontSet changed it, owned by the Pen; ClosePen restores and
     frees it. */
  char* savedLocale;
} Pen;

/* A server font whose charset holds Cyrillic. */
static int CyrillicFontName(const char* name) {
  static const char* const kCharsets[] = {"iso10646-1", "koi8-r", "koi8-u", "iso8859-5", "microsoft-cp1251"};
  const size_t n = strlen(name);
  for (size_t i = 0; i < sizeof kCharsets / sizeof *kCharsets; ++i) {
    const size_t k = strlen(kCharsets[i]);
    /* Full X font names end in their charset, so only the tail is compared, without regard to
       case: "-misc-fixed-...-ISO10646-1" matches, while "-misc-fixed-...-iso8859-1" does not. */
    if (n >= k && strcasecmp(name + n - k, kCharsets[i]) == 0) return 1;
  }
  return 0;
}

static int TryXft(Pen* p) {
  p->xftLib = dlopen("libXft.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!p->xftLib) return 0;
  if (LoadXft(p->xftLib, &p->xft) == 0 &&
      (p->face = p->xft.FontOpenName(p->dpy, p->screen, "sans-serif:pixelsize=14")) != NULL) {
    /* Fontconfig answers with the nearest font it has, so an opened face proves nothing about
       Cyrillic. One sample letter is looked up instead. */
    if (p->xft.CharExists(p->dpy, p->face, 0x0416 /* Ж */)) {
      p->ascent = p->face->ascent;
      p->lineH = p->face->ascent + p->face->descent + 3;
      p->cyrillic = 1;
      return 1;
    }
    p->xft.FontClose(p->dpy, p->face);
    /* A face left set here would make PenWidth and PenDraw go on using Xft after its library is
       closed. */
    p->face = NULL;
  }
  dlclose(p->xftLib);
  p->xftLib = NULL;
  return 0;
}

static int TryFontSet(Pen* p) {
  /* Font sets follow the locale: a UTF-8 one, the system's or C.UTF-8. */
  const char* now = setlocale(LC_CTYPE, NULL);
  /* A copy, because the string setlocale returns may be overwritten by the next setlocale call. It
     is saved before any change, so ClosePen can undo the change even when this function returns 0. */
  p->savedLocale = now ? strdup(now) : NULL;
  if (!setlocale(LC_CTYPE, "") || strcmp(nl_langinfo(CODESET), "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");
  if (strcmp(nl_langinfo(CODESET), "UTF-8") != 0 || !p->x->SupportsLocale()) return 0;
  char** missing = NULL;
  int missingCount = 0;
  char* fallback = NULL;
  p->set = p->x->CreateFontSet(p->dpy, "-misc-fixed-medium-r-normal--13-*,-*-*-medium-r-normal--13-*,*", &missing,
                               &missingCount, &fallback);
  /* The list of charsets without a font belongs to the caller; the font names read below belong to
     the font set and are not freed. */
  if (missing) p->x->FreeStringList(missing);
  if (!p->set) return 0;
  XFontStruct** fonts;
  char** names;
  const int count = p->x->FontsOfFontSet(p->set, &fonts, &names);
  /* One font with a Cyrillic charset in the set is enough. */
  for (int i = 0; i < count && !p->cyrillic; ++i) p->cyrillic = CyrillicFontName(names[i]);
  const XFontSetExtents* extents = p->x->ExtentsOfFontSet(p->set);
  /* The extent's y is measured from the baseline and is negative above it: y = -11 with height 13
     gives ascent 11 and lineH 16. */
  p->ascent = -extents->max_logical_extent.y;
  p->lineH = extents->max_logical_extent.height + 3;
  return 1;
}

static void OpenPen(Pen* p) {
  if (TryXft(p) || TryFontSet(p)) return;
  /* Reached with cyrillic still 0, so the window will show the English text alone. */
  p->font = p->x->LoadQueryFont(p->dpy, "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso8859-1");
  if (!p->font) p->font = p->x->LoadQueryFont(p->dpy, "fixed");
  /* With no font at all the layout goes on with assumed metrics, matched by the 7 pixels a byte in
     PenWidth. */
  p->ascent = p->font ? p->font->ascent : 13;
  p->lineH = p->font ? p->font->ascent + p->font->descent + 3 : 16;
}

static int PenWidth(Pen* p, const char* s, int n) {
  if (p->face) {
    GlyphInfo g;
    p->xft.TextExtentsUtf8(p->dpy, p->face, (const unsigned char*)s, n, &g);
    /* The advance, not the width of the ink: it is how far the pen moves, spaces at the end
       included. */
    return g.xOff;
  }
  if (p->set) return p->x->Utf8TextEscapement(p->set, s, n);
  return p->font ? p->x->TextWidth(p->font, s, n) : n * 7;
}

static void PenDraw(Pen* p, Window win, GC gc, int x, int y, const char* s, int n) {
  if (p->face) {
    /* Made at the first draw, since the window does not exist when the pen is opened: its size
       depends on the pen's own measurements. */
    if (!p->drawing) {
      Visual* visual = DefaultVisual(p->dpy, p->screen);
      const Colormap map = DefaultColormap(p->dpy, p->screen);
      const RenderColor black = {0, 0, 0, 0xffff};
      p->drawing = p->xft.DrawCreate(p->dpy, win, visual, map);
      if (p->drawing && !p->xft.ColorAllocValue(p->dpy, visual, map, &black, &p->black)) {
        /* Keeps the rule ClosePen relies on: a non-NULL drawing means that black is allocated and
           has to be freed. */
        p->xft.DrawDestroy(p->drawing);
        p->drawing = NULL;
      }
    }
    if (p->drawing) p->xft.DrawStringUtf8(p->drawing, &p->black, p->face, x, y, (const unsigned char*)s, n);
  } else if (p->set) {
    p->x->Utf8DrawString(p->dpy, win, p->set, gc, x, y, s, n);
  } else {
    p->x->DrawString(p->dpy, win, gc, x, y, s, n);
  }
}

static void ClosePen(Pen* p) {
  /* Everything here needs the display open, and the drawing must go before the window it draws on. */
  if (p->drawing) {
    p->xft.ColorFree(p->dpy, DefaultVisual(p->dpy, p->screen), DefaultColormap(p->dpy, p->screen), &p->black);
    p->xft.DrawDestroy(p->drawing);
  }
  if (p->face) p->xft.FontClose(p->dpy, p->face);
  if (p->set) p->x->FreeFontSet(p->dpy, p->set);
  if (p->font) p->x->FreeFont(p->dpy, p->font);
  if (p->savedLocale) {
    setlocale(LC_CTYPE, p->savedLocale);
    free(p->savedLocale);
  }
}

/* kWrap counts characters and kLineBytes bytes: 76 characters of at most 4 bytes make 304, and the
   line buffers add one for the final NUL. */
enum { kMaxLines = 48, kWrap = 76, kLineBytes = 4 * kWrap, kPad = 16, kButtonW = 80, kButtonH = 26 };

/* The bytes of the UTF-8 character that begins with c. */
static size_t CharBytes(unsigned char c) { return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1; }

/* Bytes of the first n characters of p (len bytes), or len when it has fewer. */
static size_t BytesOf(const char* p, size_t len, size_t n) {
  size_t at = 0;
  /* Steps from lead byte to lead byte: for "Жa" (3 bytes) and n = 1, the lead byte 0xD0 gives 2. */
  for (; n > 0 && at < len; --n) at += CharBytes((unsigned char)p[at]);
  /* A character cut off at the end of the text would carry the count past len. */
  return at < len ? at : len;
}

/* Splits text into lines of at most kWrap characters, at spaces where it
 * can, never inside a character. */
static int Wrap(const char* text, char lines[kMaxLines][kLineBytes + 1]) {
  int n = 0;
  const char* p = text;
  while (*p && n < kMaxLines) {
    size_t len = strcspn(p, "\n");
    /* Runs while the rest of this source line is longer than kWrap characters. With 100 ASCII
       characters and a space at 70, max is 76 and cut falls back to 70; the space is then skipped
       and the remaining 29 characters become the next line. */
    for (size_t max; (max = BytesOf(p, len, kWrap)) < len;) {
      size_t cut = max;
      while (cut > 0 && p[cut] != ' ') --cut;
      /* No space to break at: the word is split after kWrap characters, which also keeps the loop
         moving forward. */
      if (cut == 0) cut = max;
      memcpy(lines[n], p, cut);
      lines[n][cut] = '\0';
      /* Text beyond kMaxLines lines is dropped. */
      if (++n == kMaxLines) return n;
      p += cut;
      len -= cut;
      while (*p == ' ') ++p, --len;
    }
    /* An empty source line has len 0 and still takes a line, which keeps the blank line between
       the two languages. */
    memcpy(lines[n], p, len);
    lines[n][len] = '\0';
    ++n;
    p += len;
    if (*p == '\n') ++p;
  }
  return n;
}

int vlx_show_message_window(const char* title, const char* russian, const char* english) {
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
  const int screen = DefaultScreen(dpy);
  Pen pen;
  /* NULL and 0 mean "not there" throughout the pen's functions, so it has to start zeroed. */
  memset(&pen, 0, sizeof pen);
  pen.x = &x;
  pen.dpy = dpy;
  pen.screen = screen;
  OpenPen(&pen);

  /* Russian first, where it can be read; the English text always. */
  const size_t textSize = strlen(russian) + strlen(english) + 3;
  /* The 3 extra bytes are the two newlines between the texts and the final NUL. If the allocation
     fails, the English text is wrapped directly. */
  char* text = malloc(textSize);
  if (text) {
    if (pen.cyrillic)
      strcat(strcat(strcpy(text, russian), "\n\n"), english);
    else
      strcpy(text, english);
  }
  static char lines[kMaxLines][kLineBytes + 1];
  const int count = Wrap(text ? text : english, lines);
  free(text);

  int textW = 0;
  for (int i = 0; i < count; ++i) {
    const int w = PenWidth(&pen, lines[i], (int)strlen(lines[i]));
    if (w > textW) textW = w;
  }
  const int lineH = pen.lineH;
  /* At least 360 pixels wide: a text of 300 gives 332 and so 360, one of 400 gives 432. */
  const int width = (textW + 2 * kPad > 360 ? textW + 2 * kPad : 360);
  const int height = kPad + count * lineH + kPad + kButtonH + kPad;
  const int left = (DisplayWidth(dpy, screen) - width) / 2, top = (DisplayHeight(dpy, screen) - height) / 3;
  Window win = x.CreateSimpleWindow(dpy, RootWindow(dpy, screen), left, top, (unsigned)width, (unsigned)height, 1,
                                    BlackPixel(dpy, screen), WhitePixel(dpy, screen));
  x.StoreName(dpy, win, title);
  XSizeHints hints;
  memset(&hints, 0, sizeof hints);
  /* Equal minimum and maximum sizes ask the window manager for a fixed size, as the layout is
     computed only once. */
  hints.flags = PPosition | PMinSize | PMaxSize;
  hints.x = left;
  hints.y = top;
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  x.SetWMNormalHints(dpy, win, &hints);
  Atom deleteWindow = x.InternAtom(dpy, "WM_DELETE_WINDOW", False);
  /* Asks for a message when the window is closed, instead of having the window manager cut the
     connection to the display. */
  x.SetWMProtocols(dpy, win, &deleteWindow, 1);
  /* Selected before the window is mapped, so that the first Expose is not missed. */
  x.SelectInput(dpy, win, ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask);
  XGCValues values;
  memset(&values, 0, sizeof values);
  values.foreground = BlackPixel(dpy, screen);
  values.background = WhitePixel(dpy, screen);
  unsigned long mask = GCForeground | GCBackground;
  /* Only a core font goes into the GC; Xft and font sets are handed their font at each draw. */
  if (pen.font) {
    values.font = pen.font->fid;
    mask |= GCFont;
  }
  GC gc = x.CreateGC(dpy, win, mask, &values);
  x.MapRaised(dpy, win);

  /* The button sits in the bottom right corner: a 360 by 234 window puts it at 264, 192. */
  const int bx = width - kPad - kButtonW, by = height - kPad - kButtonH;
  for (int done = 0; !done;) {
    XEvent ev;
    x.NextEvent(dpy, &ev);
    switch (ev.type) {
      case Expose:
        /* count tells how many Expose events are still to follow; the whole window is drawn once,
           at the last of them. */
        if (ev.xexpose.count != 0) break;
        for (int i = 0; i < count; ++i)
          PenDraw(&pen, win, gc, kPad, kPad + i * lineH + pen.ascent, lines[i], (int)strlen(lines[i]));
        x.DrawRectangle(dpy, win, gc, bx, by, kButtonW, kButtonH);
        {
          const char* ok = "OK";
          const int w = PenWidth(&pen, ok, 2);
          /* lineH - 3 takes off the spacing the pen added, leaving the font's height to centre:
             for lineH 16 the text starts (26 - 13) / 2 = 6 pixels below the button's top. A change
             to that spacing must be made here too. */
          PenDraw(&pen, win, gc, bx + (kButtonW - w) / 2, by + (kButtonH - (lineH - 3)) / 2 + pen.ascent, ok, 2);
        }
        break;
      case ButtonPress:
        if (ev.xbutton.x >= bx && ev.xbutton.x <= bx + kButtonW && ev.xbutton.y >= by && ev.xbutton.y <= by + kButtonH)
          done = 1;
        break;
      case KeyPress: {
        /* Index 0 is the key without modifiers, so Shift or Caps Lock makes no difference. */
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
  ClosePen(&pen);
  x.DestroyWindow(dpy, win);
  /* Xft goes after the display it watches for closing. */
  x.CloseDisplay(dpy);
  if (pen.xftLib) dlclose(pen.xftLib);
  /* Last, because the calls above go through pointers into libX11. */
  dlclose(lib);
  return 0;
}
