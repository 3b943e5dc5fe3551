// The wavelet tests run with settings below a home of their own.
#include "tests/private_home_main.h"

int main(int argc, char** argv) { return RunWidgetTestsInPrivateHome(argc, argv, QStringLiteral("wavelet")); }
