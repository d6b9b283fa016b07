#pragma once
// The loader's images (resources/sheetloader.qrc, ":/Resources/<name>.png"), registered once.
namespace sheetloader {
void initResources();
}
