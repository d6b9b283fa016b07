#include "platform/clipboard/clipboard.h"

// Placeholder bodies: every query answers "nothing there" and every insert fails, until the record
// transfer form is written.

void Clipboard::copyToClipboard(const Describe&) {}
void Clipboard::storeToFile(const Describe&) {}

bool Clipboard::isDescribeComplexAvailable() { return false; }
bool Clipboard::isDescribeModuleAvailable() { return false; }
bool Clipboard::isDescribeInputAvailable() { return false; }
bool Clipboard::isDescribeParameterAvailable() { return false; }
bool Clipboard::isDescribeArchiveAvailable() { return false; }
bool Clipboard::isDescribeStationAvailable() { return false; }
bool Clipboard::isDescribeAlgorithmAvailable() { return false; }
bool Clipboard::isDescribeDeviceAvailable() { return false; }

QList<DescribeDeviceDummy> Clipboard::putListDeviceFromClipboard() { return {}; }

bool Clipboard::putFromClipboardInsertToListArchive() { return false; }
bool Clipboard::putFromClipboardInsertToListAlgorithm() { return false; }
bool Clipboard::putFromClipboardInsertToListStation() { return false; }
bool Clipboard::putFromClipboardInsertToListDevice() { return false; }
bool Clipboard::putFromClipboardInsertToListIoDriver() { return false; }
bool Clipboard::putFromClipboardInsertToListComplex(const GID_Device&) { return false; }
bool Clipboard::putFromClipboardInsertToListModule(const DescribeComplex&) { return false; }
bool Clipboard::putFromClipboardInsertToListInput(const DescribeModule&) { return false; }
bool Clipboard::putFromClipboardInsertToListParameter(const GID_Folder&) { return false; }

bool Clipboard::putFromFileInsertToListArchive() { return false; }
bool Clipboard::putFromFileInsertToListAlgorithm() { return false; }
bool Clipboard::putFromFileInsertToListStation() { return false; }
bool Clipboard::putFromFileInsertToListDevice() { return false; }
bool Clipboard::putFromFileInsertToListIoDriver() { return false; }
bool Clipboard::putFromFileInsertToListComplex(const GID_Device&) { return false; }
bool Clipboard::putFromFileInsertToListModule(const DescribeComplex&) { return false; }
bool Clipboard::putFromFileInsertToListInput(const DescribeModule&) { return false; }
bool Clipboard::putFromFileInsertToListParameter(const GID_Folder&) { return false; }

QList<DescribeDeviceDummy> Clipboard::restoreListDeviceFromFile(const QString&) { return {}; }
