#pragma once
// ReceiverItemDelegate lives with the other reference delegates.
#include "explorer/tables/referenceitemdelegates.h"
