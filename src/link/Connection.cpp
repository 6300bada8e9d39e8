/*
 * Holds the connect button handler, whose body leaves the context as it is.
 */
#include "link/Connection.h"

#include "poll/Context.h"

namespace lumo {

void ConnectBtnClick(Context&) {}

} // namespace lumo
