#pragma once
// Environment variables that move the roots of the platform's stores. Tests set them to a private
// temporary folder; a station may set them to place its data.
namespace win::env {
inline constexpr const char kRegistry[] = "ULVO_REGISTRY";      // registry database file
inline constexpr const char kRuntimeDir[] = "ULVO_RUNTIME_DIR"; // named events, mutexes, mappings
inline constexpr const char kAppData[] = "ULVO_APPDATA";        // common application-data folder
inline constexpr const char kUserData[] = "ULVO_USERDATA";      // per-user data folder
inline constexpr const char kTemp[] = "ULVO_TEMP";              // private temporary folder
inline constexpr const char kLogDir[] = "ULVO_LOG_DIR";         // parent of the "logs" folder
inline constexpr const char kProjects[] = "ULVO_PROJECTS";      // root of the project folders
inline constexpr const char kPluginPath[] = "ULVO_PLUGIN_PATH"; // extra trusted component folders
inline constexpr const char kTimeScale[] = "ULVO_TIME_SCALE";   // divides long fixed waits
} // namespace win::env
