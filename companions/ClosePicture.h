#pragma once
// The picture of the small windows' close buttons: a dark cross.
#include <QIcon>

namespace vlx::companions {

QIcon ClosePicture();

}  // namespace vlx::companions
