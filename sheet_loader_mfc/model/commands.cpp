/*
 * Defines the virtual destructor of the messages' common base out of line.
 */
#include "sheet_loader_mfc/model/commands.h"

namespace sheetloader {

Command::~Command() = default;

} // namespace sheetloader
