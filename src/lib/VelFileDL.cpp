#include "lib/VelFileDL.hpp"

#include "lib/VelHandle.hpp"
#include "lib/VelLogger.hpp"

VelFileDL::VelFileDL(VelHandle& handle) : vel_log(*handle.vel_log) {}
