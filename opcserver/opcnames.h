#pragma once
// The names the OPC DA server shows and registers.
#include "platform/com/guid.h"

namespace opcserver {

// Application name, trace page name and caption, title of its message boxes.
inline constexpr char kAppName[] = "Tyvela.OpcTagServer";
// The label of log lines and of the exit message.
inline constexpr char kAppLabel[] = "Tyvela OpcTagServer";
inline constexpr GUID kClsid = com::guid("43A83C49-8711-46DD-9965-7DE21C57B0F3");
inline constexpr char kProgId[] = "Tyvela.OpcTagServer.1";
inline constexpr char16_t kProgIdW[] = u"Tyvela.OpcTagServer.1";
inline constexpr char kClassDescription[] = "Tyvela OpcTagServer";
inline constexpr char kVendor[] = "Tyvela OPC Server DA";
// Tags the service is made for.
inline constexpr unsigned kTagCapacity = 500000;

} // namespace opcserver
