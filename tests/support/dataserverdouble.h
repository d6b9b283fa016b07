#pragma once
// The shared in-memory data server of the tests: components, store and the recording consumer
// window. Link ulvo_dataserver_double.
#include "tests/support/inmemory.h"
#include "tests/support/inmemoryrecorder.h"
