// Habit readers over the standard user defaults.
#include "common/habits.h"

#include "platform/defaults.h"

namespace brindlex {

bool habitFlag(const std::string& key, bool fallback) {
    return platform::Defaults::standard().boolean(key).value_or(fallback);
}

bool habitBinarySizeUnit() {
    auto unit = platform::Defaults::standard().text("habitSizeUnit");
    return unit && *unit == "1024";
}

}  // namespace brindlex
