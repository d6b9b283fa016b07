/*
 * Defines the constructor and destructor, which add no steps of their own.
 */
#include "modelspace_mfc/history/pheventsource.h"

PHM_BEGIN_NAMESPACE

PhEventSource::PhEventSource() = default;
PhEventSource::~PhEventSource() = default;

PHM_END_NAMESPACE
