#pragma once
// What a reader sees, read back from the X screen. A thread with an X
// connection of its own polls a rectangle of the root window and notes the
// moment it first holds a given picture, so neither the GUI thread nor the
// web engine waits on the polling. Times are steady_clock (CLOCK_MONOTONIC)
// and system_clock, comparable with other processes' clocks.
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vlxbench {

struct ScreenRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
};

// A rectangle and the pixels it should show (the server's image bytes).
struct Signature {
  ScreenRect rect;
  std::vector<std::uint8_t> pixels;

  bool Save(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "%d %d %d %d %zu\n", rect.x, rect.y, rect.w, rect.h, pixels.size());
    const bool ok = std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
    return std::fclose(f) == 0 && ok;
  }
  static std::optional<Signature> Load(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    Signature s;
    std::size_t n = 0;
    std::optional<Signature> out;
    if (std::fscanf(f, "%d %d %d %d %zu", &s.rect.x, &s.rect.y, &s.rect.w, &s.rect.h, &n) == 5 &&
        std::fgetc(f) == '\n' && n < (64u << 20)) {
      s.pixels.resize(n);
      if (std::fread(s.pixels.data(), 1, n, f) == n) out = std::move(s);
    }
    std::fclose(f);
    return out;
  }
};

class ScreenWatch {
public:
  using Steady = std::chrono::steady_clock;
  using Wall = std::chrono::system_clock;

  ScreenWatch() {
    int screenNumber = 0;
    conn_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(conn_)) {
      std::fprintf(stderr, "ScreenWatch: no X display\n");
      std::exit(2);
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
    thread_ = std::thread([this] { Run(); });
  }
  ~ScreenWatch() {
    stop_ = true;
    thread_.join();
    xcb_disconnect(conn_);
  }
  ScreenWatch(const ScreenWatch&) = delete;
  ScreenWatch& operator=(const ScreenWatch&) = delete;

  // The rectangle's pixels as the server holds them now (from the calling
  // thread; the watcher thread keeps polling its own rectangle).
  std::vector<std::uint8_t> Grab(const ScreenRect& r) {
    std::lock_guard<std::mutex> lock(connMutex_);
    return GrabLocked(r);
  }

  // Starts watching for the signature; a match clears the watch.
  void Arm(Signature want) {
    std::lock_guard<std::mutex> lock(wantMutex_);
    want_ = std::move(want);
    armed_ = true;
    seen_ = false;
  }
  void Disarm() {
    std::lock_guard<std::mutex> lock(wantMutex_);
    armed_ = false;
  }
  bool Seen() const { return seen_.load(); }
  // Debugging: every distinct picture of the watched rectangle, in order.
  void Trace(bool on) { trace_ = on; }
  std::vector<std::pair<Steady::time_point, std::vector<std::uint8_t>>> trace;
  Steady::time_point SeenAt() const { return seenSteady_; }
  Wall::time_point SeenAtWall() const { return seenWall_; }

private:
  std::vector<std::uint8_t> GrabLocked(const ScreenRect& r) {
    xcb_get_image_cookie_t c = xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, std::int16_t(r.x),
                                             std::int16_t(r.y), std::uint16_t(r.w), std::uint16_t(r.h), ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(conn_, c, nullptr);
    std::vector<std::uint8_t> out;
    if (reply) {
      const std::uint8_t* data = xcb_get_image_data(reply);
      out.assign(data, data + xcb_get_image_data_length(reply));
      std::free(reply);
    }
    return out;
  }

  // Pixels match when their colour bytes do (the pad byte of a 32-bit pixel
  // means nothing).
  static bool Same(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return false;
    for (std::size_t i = 0; i + 3 < a.size(); i += 4)
      if (std::memcmp(&a[i], &b[i], 3) != 0) return false;
    return true;
  }

  void Run() {
    while (!stop_) {
      Signature want;
      {
        std::lock_guard<std::mutex> lock(wantMutex_);
        if (armed_) want = want_;
      }
      if (!want.rect.empty()) {
        std::vector<std::uint8_t> now;
        {
          std::lock_guard<std::mutex> lock(connMutex_);
          now = GrabLocked(want.rect);
        }
        const Steady::time_point t = Steady::now();
        const Wall::time_point w = Wall::now();
        if (trace_ && (trace.empty() || !Same(trace.back().second, now))) {
          std::lock_guard<std::mutex> lock(wantMutex_);
          trace.emplace_back(t, now);
        }
        if (Same(now, want.pixels)) {
          std::lock_guard<std::mutex> lock(wantMutex_);
          if (armed_) {
            seenSteady_ = t;
            seenWall_ = w;
            armed_ = false;
            seen_ = true;
          }
        }
      }
      // Often enough for millisecond figures, seldom enough that the X
      // server keeps serving the program under measurement first.
      std::this_thread::sleep_for(std::chrono::microseconds(700));
    }
  }

  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex connMutex_;
  std::mutex wantMutex_;
  Signature want_;
  bool armed_ = false;
  std::atomic<bool> seen_{false};
  std::atomic<bool> trace_{false};
  Steady::time_point seenSteady_;
  Wall::time_point seenWall_;
};

}  // namespace vlxbench
