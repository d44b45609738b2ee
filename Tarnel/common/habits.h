// Habit readers: the small behaviour preferences kept in the standard user
// defaults under keys that begin with "habit". Callable from any thread.
#pragma once

#include <string>

namespace brindlex {

// The Boolean stored under `key`, or `fallback` when the key is absent or
// holds anything that is not a Boolean. Never fails.
bool habitFlag(const std::string& key, bool fallback);

// True when "habitSizeUnit" is exactly the text "1024": sizes then count in
// powers of 1024; any other value, or none, counts in powers of 1000.
bool habitBinarySizeUnit();

}  // namespace brindlex
