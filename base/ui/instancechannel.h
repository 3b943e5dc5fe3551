#pragma once
// The single-instance channel: a local socket in the user's private runtime
// folder on which the running instance of a program takes the commands of
// later starts. Only processes of the same user are served (the peer's uid
// is read with SO_PEERCRED); a request is one line of UTF-8 text of at most
// kMaxInstanceRequest bytes, answered by "1\n" as soon as it was read; the
// request reaches its handler afterwards, from the event loop. The
// requests are only handed to a handler; nothing in them is ever run.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>

class QLocalServer;
class QLocalSocket;

constexpr int kMaxInstanceRequest = 16384;

// The uid of the process at the other end of a connected local socket;
// false when it cannot be read.
bool LocalPeerUid(intptr_t SocketDescriptor, uint32_t& Uid);
// Whether a peer may use the channel: its uid is known and equals the
// trusted one.
bool InstancePeerAccepted(bool UidKnown, uint32_t PeerUid, uint32_t TrustedUid);
// The request of a received byte block: the text up to the first line
// break (or all of it when Complete and there is none), decoded as UTF-8;
// false while a line is still awaited or when the block is too long
// (TooLong set).
bool TakeInstanceRequest(const QByteArray& Data, bool Complete, QString& Request, bool& TooLong);

class TInstanceServer : public QObject {
    Q_OBJECT
public:
    // Each accepted request goes to Handler on the GUI thread, queued after
    // the answer to its sender.
    TInstanceServer(uint32_t TrustedUid, std::function<void(const QString&)> Handler, QObject* parent = nullptr);
    ~TInstanceServer() override;

    // Listens on the socket Name (a path); a socket file left by an instance
    // that is gone is replaced. The socket is accessible by the user only.
    bool Listen(const QString& Name);
    QString ServerName() const;
    // Connections refused for their uid, and requests dropped as too long.
    int Refused() const { return FRefused; }
    int Dropped() const { return FDropped; }

signals:
    // After each connection that ended (served, refused or dropped).
    void ConnectionDone();

private:
    void Accept();
    void Read(QLocalSocket* s, bool complete);

    QLocalServer* FServer = nullptr;
    uint32_t FTrustedUid;
    std::function<void(const QString&)> FHandler;
    std::map<QLocalSocket*, QByteArray> FBuffers;   // connections awaiting their line
    int FRefused = 0;
    int FDropped = 0;
};

// Sends Request to the instance listening on Name and waits for its answer
// (up to TimeoutMs for each step); true when it was taken. The server must
// belong to this user. False when no instance answers.
bool SendInstanceRequest(const QString& Name, const QString& Request, int TimeoutMs = 3000);
// Whether an instance of this user answers on Name.
bool InstanceServerRunning(const QString& Name, int TimeoutMs = 1000);
