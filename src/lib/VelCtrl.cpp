#include "lib/VelCtrl.hpp"
