// The web test helpers make sockets (to find a free port) before any server
// has started the socket library, which Windows requires first. Linked into
// the Windows builds of those tests until the helpers start it themselves.
#include "platform/socket.h"

namespace {
const bool socket_library_started = net_startup();
}  // namespace
