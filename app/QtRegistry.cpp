#include "app/QtRegistry.h"

#include "book/cp1251.h"

namespace vlx::app {

QtRegistry::QtRegistry()
    : settings_(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vellumex"),
                QStringLiteral("Vellumex")) {}

QString QtRegistry::GroupName(const std::string& group) {
  QString text = QString::fromUtf8(Cp1251ToUtf8(group));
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
  const QVariant v = settings_.value(GroupName(group) + u'/' + QString::fromUtf8(Cp1251ToUtf8(key)));
  return Utf8ToCp1251(v.toString().toStdString());
}

void QtRegistry::WriteString(const std::string& group, const std::string& key, const std::string& value) {
  settings_.setValue(GroupName(group) + u'/' + QString::fromUtf8(Cp1251ToUtf8(key)),
                     QString::fromUtf8(Cp1251ToUtf8(value)));
  settings_.sync();
}

}  // namespace vlx::app
