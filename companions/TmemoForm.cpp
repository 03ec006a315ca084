#include "companions/TmemoForm.h"

TmemoForm::TmemoForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("memoForm"));
}
