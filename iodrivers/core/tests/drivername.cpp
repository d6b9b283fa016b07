// The test programs link the framework directly: they name the driver it serves.
#include "iodrivers/core/iodriverentry.h"

const char* iodrivers::driverName() { return "IoTestProgram"; }
