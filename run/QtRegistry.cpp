#include "run/QtRegistry.h"

#include <QFile>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "book/cp1251.h"
#include "desktop/QtText.h"

namespace vlx::run {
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

namespace {

// The value's name in the store: its group, one level deep, and its key.
QString ValueName(const std::string& group, const std::string& key) {
  return QtRegistry::GroupName(group) + u'/' + ToQt(key);
}

// Writes one value and returns once it is on disk; a write that failed is
// taken back, as QSettings would keep it for the whole process.
void Store(const QString& name, const QVariant& value) {
  const std::unique_ptr<QSettings> store = OpenStore();
  const bool had = store->contains(name);
  const QVariant old = store->value(name);
  store->setValue(name, value);
  store->sync();
  if (store->status() == QSettings::NoError) return;
  if (had) store->setValue(name, old);
  else store->remove(name);
  const char* why = store->status() == QSettings::AccessError ? "it cannot be written"
                                                              : "it is not a settings file";
  throw std::runtime_error("Cannot save the settings to \"" +
                           SystemTextToCp1251(QFile::encodeName(store->fileName()).toStdString()) + "\": " + why);
}

}  // namespace

std::string QtRegistry::ReadString(const std::string& group, const std::string& key) {
  std::string value = FromQt(OpenStore()->value(ValueName(group, key)).toString());
  // A stored string is a C string to the platform: it ends at its first NUL.
  value.resize(std::min(value.size(), value.find('\0')));
  return value;
}

void QtRegistry::WriteString(const std::string& group, const std::string& key, const std::string& value) {
  Store(ValueName(group, key), ToQt(value));
}

std::string QtRegistry::ReadFilePath(const std::string& group, const std::string& key) {
  return QFile::encodeName(OpenStore()->value(ValueName(group, key)).toString()).toStdString();
}

void QtRegistry::WriteFilePath(const std::string& group, const std::string& key, const std::string& path) {
  Store(ValueName(group, key), QFile::decodeName(QByteArray::fromStdString(path)));
}

}  // namespace vlx::run
