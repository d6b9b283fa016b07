#pragma once
// The library is static, so nothing pulls its compiled-in pictures into a program unless a user
// of them asks: every class that loads a ":/Resources/..." picture of this folder calls this first.
namespace trendscope {
void initUiResources();
}
