#include "app/thread_check.h"

#include <cstdlib>
#include <string>

#include "app/log.h"

namespace app {

void UiThreadCheck::Fail(const char* entryPoint) {
    Log(std::string("Called off the UI thread: ") + entryPoint);
    std::abort();
}

}  // namespace app
