#include "platform/Application.h"
#include "platform/FontWarmUp.h"
#include "platform/OpenFileLimit.h"
#include "window/MainWindow.h"

#include <QtGlobal>

int main(int argc, char* argv[]) {
    platform::warmUpFonts();
    platform::raiseOpenFileLimit();
    // Shared-memory painting asks the X server for a descriptor of its own: with every
    // descriptor taken by peers, painting the accept error's box would then wait for ever.
    qputenv("QT_XCB_NO_MITSHM", "1");
    platform::Application application(argc, argv);
    MainWindow window;
    window.start();
    window.show();
    return application.exec();
}
