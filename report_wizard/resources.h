#pragma once
namespace report {
// Registers the wizard's icons (":/Resources/...") once; every window calls it first, since a
// static library's resources are not registered by themselves.
void initResources();
} // namespace report
