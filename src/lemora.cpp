#include "Unit1.h"

#include "platform/Application.h"
#include "platform/FontWarmUp.h"
#include "platform/OpenFileLimit.h"

#include <QtGlobal>
#include <cstdlib>

int main(int argc, char* argv[]) {
    platform::WarmUpFonts();
    platform::RaiseOpenFileLimit();
    // Shared-memory painting asks the X server for a descriptor of its own: with every
    // descriptor taken by peers, painting the accept error's box would then wait for ever.
    qputenv("QT_XCB_NO_MITSHM", "1");
    platform::TApplication application(argc, argv);
    platform::Application->CreateForm(Form1);
    const int code = platform::Application->Run();
    delete Form1;
    Form1 = nullptr;
    LastReceivedText.clear();
    // The application object would wait for Qt's host lookup threads, and a lookup can hang
    // for as long as the name server does; the program never waits for the network.
    std::_Exit(code);
}
