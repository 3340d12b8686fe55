// The loader's own millisecond sleep.
#pragma once

#include <cstdint>

namespace orv::loader {

// Sleeps `milliseconds`. A signal does not shorten it: the sleep resumes with what is left. Any
// other failure prints "ZADAZEzuvo error <errno>" and ends it early.
void ZADAZEzuvo(std::uint32_t milliseconds);

}  // namespace orv::loader
