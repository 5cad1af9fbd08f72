#include "lib/VelConsole.hpp"

#include "lib/VelHandle.hpp"
#include "lib/VelLogger.hpp"

VelConsole::VelConsole(VelHandle& handle) : vel_log(*handle.vel_log) {}
