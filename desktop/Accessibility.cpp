#include "desktop/GioCalls.h"

#include "desktop/Accessibility.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>
#include <cstdlib>
#include <future>
#include <string>
#include <utility>

#include "desktop/EngineSwitches.h"
#include "desktop/SessionBus.h"

namespace vlx::desktop {

namespace {

// The bus launcher answers at once where it runs; where it must be started
// first, a start of the book is not held up for long.
constexpr int kAnswerTimeoutMs = 1500;

// ScreenReaderEnabled (a screen reader, as Orca sets it) or IsEnabled (the
// desktop's accessibility switch), in one question.
bool StatusSaysOn(const GioCalls& gio, GDBusConnection* bus) {
  GError* error = nullptr;
  GVariant* reply = gio.dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll",
      g_variant_new("(s)", "org.a11y.Status"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
      kAnswerTimeoutMs, nullptr, &error);
  if (!reply) {
    g_error_free(error);
    return false;
  }
  GVariant* properties = g_variant_get_child_value(reply, 0);
  gboolean screenReader = FALSE, enabled = FALSE;
  g_variant_lookup(properties, "ScreenReaderEnabled", "b", &screenReader);
  g_variant_lookup(properties, "IsEnabled", "b", &enabled);
  g_variant_unref(properties);
  g_variant_unref(reply);
  return screenReader || enabled;
}

// What SetAccessibleRole gave the widget, kept as its child.
class AccessibleRole : public QObject {
public:
  AccessibleRole(QWidget* w, QAccessible::Role role, std::function<void()> press)
      : QObject(w), role(role), press(std::move(press)) {}
  QAccessible::Role role;
  std::function<void()> press;
};

AccessibleRole* RoleOf(QObject* o) {
  for (QObject* child : o->children())
    if (auto* r = dynamic_cast<AccessibleRole*>(child)) return r;
  return nullptr;
}

class RoleInterface : public QAccessibleWidget {
public:
  RoleInterface(QWidget* w, AccessibleRole* given) : QAccessibleWidget(w, given->role), given_(given) {}

  QString text(QAccessible::Text t) const override {
    QString s = QAccessibleWidget::text(t);
    // A label's own caption names what it stands for.
    if (t == QAccessible::Name && s.isEmpty())
      if (auto* label = qobject_cast<QLabel*>(widget())) s = label->text();
    return s;
  }
  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    if (given_->press && widget()->isEnabled()) names.prepend(pressAction());
    return names;
  }
  void doAction(const QString& name) override {
    if (name == pressAction() && given_->press && widget()->isEnabled()) given_->press();
    else QAccessibleWidget::doAction(name);
  }

private:
  AccessibleRole* given_;
};

QAccessibleInterface* RoleFactory(const QString&, QObject* o) {
  if (!o || !o->isWidgetType()) return nullptr;
  AccessibleRole* given = RoleOf(o);
  return given ? new RoleInterface(static_cast<QWidget*>(o), given) : nullptr;
}

}  // namespace

void SetAccessibleRole(QWidget* w, QAccessible::Role role, std::function<void()> press) {
  static const bool installed = (QAccessible::installFactory(RoleFactory), true);
  (void)installed;
  if (AccessibleRole* old = RoleOf(w)) delete old;
  new AccessibleRole(w, role, std::move(press));
  // An interface made before (as a caption or picture was set) goes, so
  // that the next question gets the new role.
  if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(w))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

bool AccessibilityWanted() {
  if (!SessionBusMayBeThere()) return false;
  const GioCalls* gio = Gio();
  if (!gio) return false;
  GError* error = nullptr;
  GDBusConnection* bus = gio->bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_error_free(error);
    return false;
  }
  const bool wanted = StatusSaysOn(*gio, bus);
  gio->object_unref(bus);
  return wanted;
}

namespace {
constexpr const char* kEngineFlags = "QTWEBENGINE_CHROMIUM_FLAGS";
std::future<bool>& Answer() {
  static std::future<bool> answer;
  return answer;
}
}  // namespace

void AskWhetherAccessibilityIsWanted() {
  // The variable is made now, while no other thread reads the environment:
  // setting it later replaces its value in place, never moving the
  // environment from under a reader.
  if (!std::getenv(kEngineFlags)) ::setenv(kEngineFlags, "", 1);
  Answer() = std::async(std::launch::async, AccessibilityWanted);
}

void TurnOnEngineAccessibilityWhenWanted() {
  const bool wanted = Answer().valid() ? Answer().get() : AccessibilityWanted();
  if (!wanted) return;
  const char* flags = std::getenv(kEngineFlags);
  ::setenv(kEngineFlags, WithEngineSwitch(flags ? flags : "", kRendererAccessibilitySwitch).c_str(), 1);
}

}  // namespace vlx::desktop
