#include "greeting/Tmultform.h"

Tmultform::Tmultform(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("multform"));
}
