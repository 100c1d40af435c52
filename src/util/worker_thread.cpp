#include "util/worker_thread.h"

#include <process.h>

namespace varnholt {

bool EndWorkerThread(unique_handle& thread, DWORD milliseconds) {
    if (!thread) return true;
    const bool ended = ::WaitForSingleObject(thread.get(), milliseconds) == WAIT_OBJECT_0;
    thread.reset();
    return ended;
}

namespace detail {
HANDLE BeginThread(unsigned(__stdcall* entry)(void*), void* parameter) {
    return reinterpret_cast<HANDLE>(::_beginthreadex(nullptr, 0, entry, parameter, 0, nullptr));
}
}  // namespace detail

}  // namespace varnholt
