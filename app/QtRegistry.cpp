#include "app/QtRegistry.h"

#include <algorithm>
#include <QFile>

#include "desktop/QtText.h"

namespace vlx::app {

QtRegistry::QtRegistry()
    : settings_(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vellumex"),
                QStringLiteral("Vellumex")) {}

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
  settings_.sync();
  std::string value = FromQt(settings_.value(GroupName(group) + u'/' + ToQt(key)).toString());
  // A stored string is a C string to the platform: it ends at its first NUL.
  value.resize(std::min(value.size(), value.find('\0')));
  return value;
}

void QtRegistry::WriteString(const std::string& group, const std::string& key, const std::string& value) {
  settings_.setValue(GroupName(group) + u'/' + ToQt(key), ToQt(value));
  settings_.sync();
}

std::string QtRegistry::ReadFilePath(const std::string& group, const std::string& key) {
  settings_.sync();
  return QFile::encodeName(settings_.value(GroupName(group) + u'/' + ToQt(key)).toString()).toStdString();
}

void QtRegistry::WriteFilePath(const std::string& group, const std::string& key, const std::string& path) {
  settings_.setValue(GroupName(group) + u'/' + ToQt(key), QFile::decodeName(QByteArray::fromStdString(path)));
  settings_.sync();
}

}  // namespace vlx::app
