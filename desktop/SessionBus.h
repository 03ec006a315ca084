#pragma once
// Whether the desktop's session bus can be there at all, looked for the way
// GIO looks: the address in the environment, the user's "bus" in the
// runtime folder, or, under X11, the bus dbus-launch finds (or starts).
// Where none of them is, GIO would fork the program only to find no
// dbus-launch, and no screen reader can be listening.
namespace vlx {

bool SessionBusMayBeThere();

}  // namespace vlx
