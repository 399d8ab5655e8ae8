// Where the session bus is, found without ever starting one: libdbus's own lookup may run
// `dbus-launch --autolaunch` when DBUS_SESSION_BUS_ADDRESS is unset, which leaves a bus daemon
// behind that nothing else in the session uses.
#pragma once
#include <string>

namespace framework {

// The address to connect to, or "" when there is none: envAddress (DBUS_SESSION_BUS_ADDRESS)
// without its autolaunch: entries; when that leaves nothing, the socket $runtimeDir/bus
// (XDG_RUNTIME_DIR, absolute) if it exists. "disabled:" in envAddress means none, with no socket
// looked for. Either argument may be null.
std::string SessionBusAddress(const char* envAddress, const char* runtimeDir);
// The same from this process's environment.
std::string SessionBusAddress();
// Why SessionBusAddress() is "", as the environment was before SettleSessionBusAddress().
std::string NoSessionBusReason();
// For the libraries that look the bus up through libdbus themselves (Qt's accessibility bridge does,
// as the first window appears): DBUS_SESSION_BUS_ADDRESS becomes SessionBusAddress(), or
// "disabled:", which nothing connects to, when there is none. Once, before the toolkit starts.
void SettleSessionBusAddress();

}  // namespace framework
