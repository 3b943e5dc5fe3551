// The wavelet tests run with settings below a home of their own, in a mount
// namespace of their own (the full-disk cases mount a file system there).
#include "full_disk.h"
#include "tests/private_home_main.h"

int main(int argc, char** argv)
{
    fulldisk::EnterOwnMountNamespace();  // before any thread
    return RunWidgetTestsInPrivateHome(argc, argv, QStringLiteral("wavelet"));
}
