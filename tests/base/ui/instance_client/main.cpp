/*
 * Starts one program instance, under the socket name of a socket= switch if given, and returns 0
 * when forwarded, 3 as server, otherwise 4.
 */
#include <QCoreApplication>

#include "base/ui/mrulist.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString socket;
    if (GetCmdSwitchValue(QStringLiteral("socket="), socket))
        CommandLine().SetInstanceSocketName(socket.mid(7));
    switch (InitCommandLine(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
    case TInstanceStart::isForwarded:
        return 0;
    case TInstanceStart::isServer:
        return 3;
    default:
        return 4;
    }
}
