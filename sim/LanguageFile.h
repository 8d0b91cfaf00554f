// The English language file that every new device gets in \Windows.
#pragma once

namespace sim {
// The text of global/Tavistra.dll.0409.mui, built into the simulator.
extern const char kLanguageFileText[];
} // namespace sim
