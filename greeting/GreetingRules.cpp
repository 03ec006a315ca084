/*
 * Turns a book's media kind into what the greeting window needs: the package stream, its file
 * name, the text for a missing stream and the place of each control. A layout starts as the
 * design, and the kind's own sizes and positions are then written over it, so whatever a kind
 * leaves alone keeps its design value. Controls are found by name, except the two panels, which
 * are taken by index.
 */
#include "greeting/GreetingRules.h"

#include <utility>

#include "book/cp1251.h"

namespace vlx::greeting {

GreetingKind KindOf(std::string_view kindMedia) {
  if (kindMedia == "Video") return GreetingKind::Video;
  if (kindMedia == "Audio") return GreetingKind::Audio;
  return GreetingKind::None;
}

const package::Stream* GreetingStream(GreetingKind kind) {
  switch (kind) {
    case GreetingKind::Video: return &package::kVideoGreeting;
    case GreetingKind::Audio: return &package::kAudioGreeting;
    case GreetingKind::None: break;
  }
  return nullptr;
}

std::string_view GreetingFileName(GreetingKind kind) {
  const package::Stream* stream = GreetingStream(kind);
  return stream ? stream->file : std::string_view();
}

const std::string& MissingGreetingText(GreetingKind kind) {
  // Converted once, on the first call, and kept for the program's life, so the returned reference
  // stays valid.
  static const std::string video = Utf8ToCp1251("Не найдено видео-приветствие");
  static const std::string audio = Utf8ToCp1251("Не найдено аудио-приветствие");
  static const std::string none;
  switch (kind) {
    case GreetingKind::Video: return video;
    case GreetingKind::Audio: return audio;
    case GreetingKind::None: break;
  }
  return none;
}

const ControlPlace* GreetingLayout::Find(std::string_view name) const {
  for (const ControlPlace& c : controls)
    if (c.name == name) return &c;
  return nullptr;
}

ControlPlace* GreetingLayout::Find(std::string_view name) {
  // The const added by as_const may be cast away because this object is not const; both overloads
  // share one search.
  return const_cast<ControlPlace*>(std::as_const(*this).Find(name));
}

namespace {

// The design's client area; the window adds the frame on every side.
constexpr int kDesignClientWidth = 423;
constexpr int kDesignClientHeight = 245;
constexpr int kPanel2Height = 35;

GreetingLayout& Resize(GreetingLayout& l, int width, int height) {
  l.width = width;
  l.height = height;
  // Panel1 and Panel2 must stay the first two entries. A window width of 830 gives both panels
  // 826.
  ControlPlace& panel1 = l.controls[0];
  panel1.rect = {kBorderWidth, kBorderWidth, width - 2 * kBorderWidth, height - 2 * kBorderWidth};
  l.controls[1].rect.width = panel1.rect.width;  // Panel2 spans the top
  return l;
}

// Only for names that DesignLayout lists: Find must not return null here.
ControlPlace& At(GreetingLayout& l, std::string_view name) { return *l.Find(name); }

}  // namespace

GreetingLayout DesignLayout() {
  GreetingLayout l;
  l.controls = {
      {"Panel1", {}, true},
      {"Panel2", {0, 0, 0, kPanel2Height}, true},
      {"closebut", {384, 1, 33, 33}, true},
      {"Flash1", {367, 0, 138, 80}, false},
      {"trbar", {47, 164, 330, 27}, false},
      {"playbut", {56, 204, 25, 25}, false},
      {"pausebut", {98, 204, 25, 25}, false},
      {"stopbut", {138, 204, 25, 25}, false},
      {"micrim", {24, 40, 113, 113}, false},
  };
  return Resize(l, kDesignClientWidth + 2 * kBorderWidth, kDesignClientHeight + 2 * kBorderWidth);
}

// The show sequence's steps, each placed from the controls it follows.
GreetingLayout LayoutFor(GreetingKind kind) {
  GreetingLayout l = DesignLayout();
  // These references outlive the Resize calls below, which change entries in place and never grow
  // the vector.
  ControlPlace& closebut = At(l, "closebut");
  ControlPlace& flash = At(l, "Flash1");
  ControlPlace& trbar = At(l, "trbar");
  ControlPlace& play = At(l, "playbut");
  ControlPlace& pause = At(l, "pausebut");
  ControlPlace& stop = At(l, "stopbut");
  ControlPlace& micrim = At(l, "micrim");
  const int panel2Height = At(l, "Panel2").rect.height;
  switch (kind) {
    case GreetingKind::Video:
      Resize(l, 830, 730);
      // 830 - 33 - 6 puts the button at 791; the design's 384 was for the narrower window.
      closebut.rect.left = l.width - closebut.rect.width - 6;
      for (ControlPlace* c : {&flash, &trbar, &play, &pause, &stop}) c->visible = true;
      flash.rect = {15, panel2Height + 10, 800, 600};
      trbar.rect.width = flash.rect.width;
      trbar.rect.left = flash.rect.left - 5;
      // Each row hangs from the one above: 45 + 600 + 15 = 660 for the bar, then 660 + 27 + 3 =
      // 690 for the buttons.
      trbar.rect.top = flash.rect.top + flash.rect.height + 15;
      play.rect.left = trbar.rect.left;
      pause.rect.left = play.rect.left + 31;
      stop.rect.left = pause.rect.left + 31;
      play.rect.top = pause.rect.top = stop.rect.top = trbar.rect.top + trbar.rect.height + 3;
      break;
    case GreetingKind::Audio:
      Resize(l, 435, 280);
      closebut.rect.left = l.width - closebut.rect.width - 6;
      for (ControlPlace* c : {&play, &pause, &stop}) c->visible = true;
      // The bar still has its design left of 47, so the buttons stand at 47, 78 and 109.
      play.rect.left = trbar.rect.left;
      pause.rect.left = play.rect.left + 31;
      stop.rect.left = pause.rect.left + 31;
      micrim.visible = true;
      micrim.rect.top = 40;
      // 40 + 113 + 10 = 163, which must be set before the buttons' top is taken from it: 163 + 27
      // + 3 = 193.
      trbar.rect.top = micrim.rect.top + micrim.rect.height + 10;
      trbar.rect.left = 47;
      micrim.rect.left = trbar.rect.left - 23;
      play.rect.top = pause.rect.top = stop.rect.top = trbar.rect.top + trbar.rect.height + 3;
      trbar.visible = true;
      break;
    case GreetingKind::None:
      break;
  }
  return l;
}

}  // namespace vlx::greeting
