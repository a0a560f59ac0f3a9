// The save generator (to be written).
#include "savegen/savegen.h"
