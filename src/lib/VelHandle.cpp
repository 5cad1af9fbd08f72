#include "lib/VelHandle.hpp"

#include "lib/VelConsole.hpp"
#include "lib/VelFileDL.hpp"
#include "lib/VelLogger.hpp"

VelHandle::VelHandle() = default;
VelHandle::~VelHandle() = default;
