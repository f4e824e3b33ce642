#include "Unit1.h"

#include "platform/Application.h"
#include "platform/OpenFileLimit.h"

int main(int argc, char* argv[]) {
    platform::RaiseOpenFileLimit();
    platform::TApplication application(argc, argv);
    platform::Application->CreateForm(Form1);
    const int code = platform::Application->Run();
    delete Form1;
    Form1 = nullptr;
    LastReceivedText.clear();
    return code;
}
