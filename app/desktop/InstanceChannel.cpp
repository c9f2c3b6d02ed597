#include "app/desktop/InstanceChannel.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <optional>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{
    constexpr char Acknowledgement = '\x06';

    // Paths reach the socket in the file system's own encoding; a zero byte cannot occur in
    // one, so it separates them.
    QByteArray encode(const QStringList& paths)
    {
        QByteArray message;
        for (const QString& path : paths)
        {
            const QByteArray encoded = QFile::encodeName(QFileInfo(path).absoluteFilePath());
            if (!encoded.isEmpty())
            {
                message += encoded;
                message += '\0';
            }
        }
        message += '\0';
        return message;
    }

    // The complete message's paths, or nothing while the end marker has not arrived.
    std::optional<QStringList> decode(const QByteArray& message)
    {
        QStringList paths;
        qsizetype start = 0;
        while (start < message.size())
        {
            const qsizetype end = message.indexOf('\0', start);
            if (end < 0)
            {
                return std::nullopt;
            }
            if (end == start)
            {
                return paths;
            }
            const QString path = QFile::decodeName(message.mid(start, end - start));
            // Only absolute paths: a relative one would be taken against this instance's own
            // working folder, which is not what the sender meant.
            if (QDir::isAbsolutePath(path))
            {
                paths.append(QDir::cleanPath(path));
            }
            start = end + 1;
        }
        return std::nullopt;
    }

    bool peerIsCurrentUser(const QLocalSocket& socket)
    {
        ucred credentials{};
        socklen_t length = sizeof(credentials);
        const auto descriptor = static_cast<int>(socket.socketDescriptor());
        if (descriptor < 0 || getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
            length != sizeof(credentials))
        {
            return false;
        }
        return credentials.uid == geteuid();
    }
}

InstanceChannel::InstanceChannel(QString path, QObject* parent) : QObject(parent), socketPath(std::move(path))
{
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::defaultSocketPath()
{
    // The runtime folder belongs to the user alone (Qt refuses and repairs any other).
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder + QStringLiteral("/brivant-heic-converter-%1.socket").arg(geteuid());
}

InstanceChannel::SendResult InstanceChannel::sendToRunningInstance(const QString& socketPath, const QStringList& paths,
                                                                   int timeoutMilliseconds)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMilliseconds))
    {
        const auto error = socket.error();
        const bool nobodyListens =
            error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError;
        return nobodyListens ? SendResult::NoInstance : SendResult::NoAnswer;
    }

    socket.write(encode(paths));
    if (!socket.waitForBytesWritten(timeoutMilliseconds))
    {
        return SendResult::NoAnswer;
    }
    while (socket.bytesAvailable() == 0)
    {
        if (!socket.waitForReadyRead(timeoutMilliseconds))
        {
            return SendResult::NoAnswer;
        }
    }
    char answer = 0;
    const bool confirmed = socket.getChar(&answer) && answer == Acknowledgement;
    socket.disconnectFromServer();
    return confirmed ? SendResult::Delivered : SendResult::NoAnswer;
}

bool InstanceChannel::listen()
{
    if (server != nullptr)
    {
        return server->isListening();
    }
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(8);
    connect(server, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnection);

    if (server->listen(socketPath))
    {
        return true;
    }
    // A socket file left behind by an instance that ended abruptly: nobody answers on it
    // (the caller found that out first), so it can go.
    if (server->serverError() == QAbstractSocket::AddressInUseError && QLocalServer::removeServer(socketPath))
    {
        return server->listen(socketPath);
    }
    return false;
}

void InstanceChannel::acceptConnection()
{
    while (QLocalSocket* socket = server->nextPendingConnection())
    {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsCurrentUser(*socket))
        {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        if (socket->bytesAvailable() > 0)
        {
            readFrom(socket);
        }
    }
}

void InstanceChannel::readFrom(QLocalSocket* socket)
{
    // The message stays in the socket's buffer until it is complete.
    const qint64 available = socket->bytesAvailable();
    if (available > MaximumMessageSize)
    {
        socket->abort();
        return;
    }
    const std::optional<QStringList> paths = decode(socket->peek(available));
    if (!paths)
    {
        return;
    }
    socket->readAll();
    socket->disconnect(this);
    socket->putChar(Acknowledgement);
    socket->disconnectFromServer();
    emit pathsReceived(*paths);
}
