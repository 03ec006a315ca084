// The book's windows minimised together under a real window manager, the
// main window full screen as the book shows it. A second X connection
// watches what the window manager does with the main window.
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../support/WidgetTestSupport.h"
#include "desktop/WindowLook.h"

namespace {

class Watcher {
public:
  Watcher() : c_(xcb_connect(nullptr, nullptr)) {}
  ~Watcher() { xcb_disconnect(c_); }
  bool Ok() const { return !xcb_connection_has_error(c_); }

  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    std::free(r);
    return a;
  }
  void Watch(xcb_window_t w) {
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Checked: the server has it before anyone minimises.
    std::free(xcb_request_check(c_, xcb_change_window_attributes_checked(c_, w, XCB_CW_EVENT_MASK, &mask)));
  }
  // How often the window manager has changed the window's WM_STATE since
  // it was watched.
  int StateChanges(xcb_window_t w) {
    const xcb_atom_t state = Atom("WM_STATE");  // a round trip: every earlier event is in
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        if (p->atom == state) ++changes_[p->window];
      }
      std::free(e);
    }
    return changes_[w];
  }
  // 1 normal, 3 iconic, 0 none.
  uint32_t State(xcb_window_t w) {
    const xcb_atom_t state = Atom("WM_STATE");
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, state, state, 0, 2), nullptr);
    const uint32_t value = r && xcb_get_property_value_length(r) >= 4
                               ? *static_cast<const uint32_t*>(xcb_get_property_value(r))
                               : 0;
    std::free(r);
    return value;
  }
  // As a task bar brings a window back (wmctrl -a).
  void Activate(xcb_window_t w) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = Atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2;  // from a pager
    xcb_send_event(c_, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c_);
  }

private:
  xcb_connection_t* c_;
  std::map<xcb_window_t, int> changes_;
};

// Which window goes first is up to the application's list of windows; the
// full-screen main window went wrong when a companion went before it. Each
// round makes new windows, so the rounds try different orders.
TEST(MinimiseAllWindows, TheFullScreenMainWindowAndItsCompanionsGoInOneStepAndComeBackWithItFullScreen) {
  Watcher wm;
  ASSERT_TRUE(wm.Ok());
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    QWidget main;
    vlx::desktop::KeepWindowsTogether(&main);
    std::vector<std::unique_ptr<QWidget>> companions;
    for (int i = 0; i < 2; ++i) {
      companions.push_back(std::make_unique<QWidget>(&main, Qt::Window));  // transient for the main window
      companions.back()->resize(300, 200);
    }
    main.showFullScreen();
    for (auto& c : companions) c->show();
    std::vector<QWidget*> all{&main};
    for (auto& c : companions) all.push_back(c.get());
    const auto every = [&](auto pred) { return std::all_of(all.begin(), all.end(), pred); };
    ASSERT_TRUE(vlxtest::WaitUntil([&] {
      return main.isFullScreen() && every([&](QWidget* w) {
               return w->windowHandle()->isExposed() && wm.State(xcb_window_t(w->winId())) == 1;
             });
    })) << "shown and managed";
    for (QWidget* w : all) wm.Watch(xcb_window_t(w->winId()));

    vlx::desktop::MinimiseAllWindows();
    EXPECT_TRUE(vlxtest::WaitUntil([&] { return every([](QWidget* w) { return w->isMinimized(); }); }));
    vlxtest::Pause(500);  // anything the window manager does after it
    for (QWidget* w : all) {
      const auto id = xcb_window_t(w->winId());
      EXPECT_EQ(wm.StateChanges(id), 1) << (w == &main ? "main" : "companion") << ": minimised, never back up meanwhile";
      EXPECT_EQ(wm.State(id), 3u);
      EXPECT_TRUE(w->isMinimized());
    }

    wm.Activate(xcb_window_t(main.winId()));
    EXPECT_TRUE(vlxtest::WaitUntil([&] { return every([](QWidget* w) { return !w->isMinimized(); }); }));
    EXPECT_TRUE(main.isFullScreen());
    EXPECT_EQ(wm.State(xcb_window_t(main.winId())), 1u);
  }
}

}  // namespace
