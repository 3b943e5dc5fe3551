#include "base/ui/instancechannel.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

bool LocalPeerUid(intptr_t SocketDescriptor, uint32_t& Uid)
{
    if (SocketDescriptor < 0)
        return false;
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(int(SocketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return false;
    Uid = uint32_t(cred.uid);
    return true;
}

bool InstancePeerAccepted(bool UidKnown, uint32_t PeerUid, uint32_t TrustedUid)
{
    return UidKnown && PeerUid == TrustedUid;
}

bool TakeInstanceRequest(const QByteArray& Data, bool Complete, QString& Request, bool& TooLong)
{
    TooLong = false;
    const qsizetype nl = Data.indexOf('\n');
    const qsizetype end = nl >= 0 ? nl : (Complete ? Data.size() : -1);
    if (end > kMaxInstanceRequest || (end < 0 && Data.size() > kMaxInstanceRequest)) {
        TooLong = true;
        return false;
    }
    if (end < 0 || (nl < 0 && Data.isEmpty()))
        return false;
    Request = QString::fromUtf8(Data.left(end));
    return true;
}

// ================================================================ server

TInstanceServer::TInstanceServer(uint32_t TrustedUid, std::function<void(const QString&)> Handler,
                                 QObject* parent)
    : QObject(parent), FServer(new QLocalServer(this)), FTrustedUid(TrustedUid), FHandler(std::move(Handler))
{
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, &TInstanceServer::Accept);
}

TInstanceServer::~TInstanceServer()
{
    FServer->close();   // removes the socket file
}

bool TInstanceServer::Listen(const QString& Name)
{
    if (FServer->listen(Name))
        return true;
    if (FServer->serverError() != QAbstractSocket::AddressInUseError)
        return false;
    // A socket file nobody listens on any more (the caller made sure no
    // instance answers on it).
    QLocalServer::removeServer(Name);
    return FServer->listen(Name);
}

QString TInstanceServer::ServerName() const
{
    return FServer->fullServerName();
}

void TInstanceServer::Accept()
{
    while (QLocalSocket* s = FServer->nextPendingConnection()) {
        uint32_t uid = 0;
        const bool known = LocalPeerUid(s->socketDescriptor(), uid);
        if (!InstancePeerAccepted(known, uid, FTrustedUid)) {
            ++FRefused;
            s->abort();
            s->deleteLater();
            emit ConnectionDone();
            continue;
        }
        FBuffers[s];
        connect(s, &QLocalSocket::readyRead, this, [this, s] { Read(s, false); });
        connect(s, &QLocalSocket::disconnected, this, [this, s] { Read(s, true); });
        if (s->bytesAvailable() > 0)
            Read(s, false);
    }
}

void TInstanceServer::Read(QLocalSocket* s, bool complete)
{
    const auto it = FBuffers.find(s);
    if (it == FBuffers.end())
        return;   // already answered
    QByteArray& data = it->second;
    // Never more than one byte past the limit is kept.
    data += s->read(kMaxInstanceRequest + 1 - qMin<qsizetype>(data.size(), kMaxInstanceRequest + 1));
    QString request;
    bool tooLong = false;
    const bool have = TakeInstanceRequest(data, complete, request, tooLong);
    if (!have && !tooLong && !complete)
        return;   // the line goes on
    FBuffers.erase(it);
    if (tooLong)
        ++FDropped;
    // The answer goes out before the request is handled: handling it may
    // open a file and show a box with an event loop of its own, and the
    // other process waits only a few seconds before it decides that nobody
    // took its request (and then stays as a program of its own).
    if (have && s->state() == QLocalSocket::ConnectedState) {
        s->write("1\n");
        s->flush();
        s->disconnectFromServer();
    } else {
        s->abort();
    }
    s->deleteLater();
    if (have && FHandler)
        QMetaObject::invokeMethod(
            this, [this, request] { FHandler(request); }, Qt::QueuedConnection);
    emit ConnectionDone();
}

// ================================================================ client

namespace {

bool ConnectToOwnServer(QLocalSocket& s, const QString& Name, int TimeoutMs)
{
    s.connectToServer(Name);
    if (!s.waitForConnected(TimeoutMs))
        return false;
    // The folder of the socket is private, but the server is checked too:
    // paths go only to a process of this user.
    uint32_t uid = 0;
    const bool known = LocalPeerUid(s.socketDescriptor(), uid);
    if (!InstancePeerAccepted(known, uid, uint32_t(::geteuid()))) {
        s.abort();
        return false;
    }
    return true;
}

}  // namespace

bool SendInstanceRequest(const QString& Name, const QString& Request, int TimeoutMs)
{
    const QByteArray data = Request.toUtf8() + '\n';
    if (data.size() > kMaxInstanceRequest || Request.contains(QLatin1Char('\n')))
        return false;
    QLocalSocket s;
    if (!ConnectToOwnServer(s, Name, TimeoutMs))
        return false;
    s.write(data);
    s.flush();
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!s.waitForReadyRead(TimeoutMs))
            break;
        answer += s.readAll();
    }
    s.abort();
    return answer.startsWith("1\n");
}

bool InstanceServerRunning(const QString& Name, int TimeoutMs)
{
    QLocalSocket s;
    if (!ConnectToOwnServer(s, Name, TimeoutMs))
        return false;
    s.abort();
    return true;
}
