// AtkWindow: a top-level window, as screen readers find windows. It has signals only (activate,
// deactivate, create, destroy), which the tree emits.

#include "view/atspi/AtkInterfaces.h"

namespace view::atspi
{

void initWindow (gpointer, gpointer) {}

} // namespace view::atspi
