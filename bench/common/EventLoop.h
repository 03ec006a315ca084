#pragma once
// Waiting in the harnesses' GUI thread with the event loop running: the web
// engine's work arrives as posted tasks, which a sleeping poll would hold up.
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <memory>
#include <utility>

namespace vlxbench {

template <class Pred>
bool WaitUntil(Pred pred, int timeoutMs) {
  if (pred()) return true;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (pred()) loop.quit();
  });
  poll.start(1);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return pred();
}

inline void Pause(int ms) { WaitUntil([] { return false; }, ms); }

// Runs a script in the page; its result once it comes.
inline QVariant Js(QWebEnginePage* page, const QString& script) {
  auto state = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
  page->runJavaScript(script, [state](const QVariant& v) { *state = {true, v}; });
  WaitUntil([&] { return state->first; }, 20000);
  return state->second;
}

}  // namespace vlxbench
