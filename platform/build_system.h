#pragma once
// The system this program is built for, for the few words that differ between systems (how a
// port is named, what to do about one that does not open). Code above the platform asks this
// rather than testing the compiler's macros itself, and tests may name either system.

enum class System { kLinux, kWindows };

#ifdef _WIN32
inline constexpr System kBuildSystem = System::kWindows;
#else
inline constexpr System kBuildSystem = System::kLinux;
#endif
