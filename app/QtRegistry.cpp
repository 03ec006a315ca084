#include "app/QtRegistry.h"

#include <memory>
#include <stdexcept>

#include "desktop/QtText.h"

namespace vlx::app {
namespace {

std::unique_ptr<QSettings> OpenStore() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vellumex"),
                                     QStringLiteral("Vellumex"));
}

}  // namespace

QString QtRegistry::GroupName(const std::string& group) {
  const QString text = ToQt(group);
  QString out;
  for (QChar c : text) {
    if (c == u'%' || c == u'/' || c == u'\\' || c.unicode() < 0x20)
      out += QStringLiteral("%%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    else
      out += c;
  }
  // QSettings drops an empty group name; keep the empty identifier apart.
  return out.isEmpty() ? QStringLiteral("%00") : out;
}

std::string QtRegistry::ReadString(const std::string& group, const std::string& key) {
  return FromQt(OpenStore()->value(GroupName(group) + u'/' + ToQt(key)).toString());
}

void QtRegistry::WriteString(const std::string& group, const std::string& key, const std::string& value) {
  const std::unique_ptr<QSettings> store = OpenStore();
  const QString name = GroupName(group) + u'/' + ToQt(key);
  const bool had = store->contains(name);
  const QVariant old = store->value(name);
  store->setValue(name, ToQt(value));
  store->sync();
  if (store->status() == QSettings::NoError) return;
  // QSettings keeps a file's unsaved changes for the whole process: take
  // this one back, so no later read or write sees it.
  if (had) store->setValue(name, old);
  else store->remove(name);
  const char* why = store->status() == QSettings::AccessError ? "it cannot be written"
                                                              : "it is not a settings file";
  throw std::runtime_error("Cannot save the settings to \"" + store->fileName().toStdString() + "\": " + why);
}

}  // namespace vlx::app
