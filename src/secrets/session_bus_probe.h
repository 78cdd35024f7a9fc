#pragma once

// Whether a session bus answers, asked without any D-Bus library: a connection to its socket
// is tried and closed again. The session bus is the one DBUS_SESSION_BUS_ADDRESS names, else
// $XDG_RUNTIME_DIR/bus. An address of a kind other than a Unix socket, or none at all while an
// X display could start a bus, counts as answering: the keyring library is left to try it.
namespace session_bus_probe {

bool answers();

}  // namespace session_bus_probe
