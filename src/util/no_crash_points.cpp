#include "util/crash_point.h"

namespace varnholt {

void CrashPoint(const char*) {}

}  // namespace varnholt
