#include "FontWarmUp.h"

#include <fontconfig/fontconfig.h>
#include <thread>

namespace platform {

void warmUpFonts() {
    // fontconfig sets its configuration up once, atomically: whichever of this thread and the
    // toolkit's first font lookup comes second uses the result of the first.
    std::thread([] { FcInit(); }).detach();
}

} // namespace platform
