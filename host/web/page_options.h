// The page's address as the show's options: ?start=20&length=5&loop takes
// what the command line's --start 20 --length 5 --loop does. The names are
// the command line's where they apply in a browser: start, length, fps and
// keys with a value, loop and no-sound without one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/run/options.h"

namespace zdemo {

// The options of the address's query (what follows its '?', without it,
// percent-encoded). On an unknown name or a bad value returns nothing and
// sets error to one line that names the parameter as the address has it.
std::optional<Options> Page_Options(std::string_view query, std::string* error);

// What the page shows after such an error.
const char* Page_Usage_Text();

}  // namespace zdemo
