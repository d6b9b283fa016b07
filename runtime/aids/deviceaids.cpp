/*
 * Both hooks only return 1, and they keep no state.
 */
#include "runtime/aids/deviceaids.h"

int DeviceAidsInstall() { return 1; }

int DeviceAidsUninstall() { return 1; }
