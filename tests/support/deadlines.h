#pragma once

namespace testsupport {

// How long a test waits for work on another thread or in another process before it calls it
// lost: long enough for the sanitizer legs on a busy machine, well short of the runner's limit.
constexpr int LongWait = 60000;

} // namespace testsupport
