// PrintScreen: the monitor's picture as an 8-bit indexed PNG whose palette
// is the DAC, written as zdemo-NNNN.png with the next free number.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "host/window/monitor.h"

namespace zdemo {

bool Write_Indexed_Png(const std::filesystem::path& file, const Monitor_Picture& picture, std::string* error);

// Writes into dir under the first free name from zdemo-0000.png on; the
// path written, or nothing with a message.
std::optional<std::filesystem::path> Save_Screenshot(const std::filesystem::path& dir, const Monitor_Picture& picture,
                                                     std::string* error);

}  // namespace zdemo
