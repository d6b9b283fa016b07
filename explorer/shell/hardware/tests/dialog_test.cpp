#include "explorer/shell/hardware/tests/hwtesting.h"
