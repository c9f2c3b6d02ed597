#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// Lets a second launch hand the paths it was given to the instance that already runs, so files
// opened from the file manager join the frontmost window instead of starting a new process.
//
// The channel is a local socket in the user's runtime folder (private to the user). The running
// instance also checks the peer's user id on every connection and reads nothing but a list of
// absolute paths: each path ends with a zero byte, and an empty entry ends the list.
class InstanceChannel : public QObject
{
    Q_OBJECT

public:
    enum class SendResult
    {
        // The running instance took the paths.
        Delivered,
        // Nothing listens on the socket: this launch should become the running instance.
        NoInstance,
        // Something listens but did not confirm in time; the socket is left to it.
        NoAnswer,
    };

    explicit InstanceChannel(QString socketPath, QObject* parent = nullptr);
    ~InstanceChannel() override;

    // The socket of the current user's instance.
    static QString defaultSocketPath();

    // Sends the paths (made absolute against the current folder) to the instance listening on
    // socketPath and waits up to timeoutMilliseconds for its confirmation.
    static SendResult sendToRunningInstance(const QString& socketPath, const QStringList& paths,
                                            int timeoutMilliseconds = 3000);

    // Starts listening, replacing a socket file that no instance serves any more. False when
    // the socket cannot be made.
    bool listen();

    // The largest message accepted; a longer one is dropped with its connection.
    static constexpr qint64 MaximumMessageSize = 4 * 1024 * 1024;

signals:
    // A later launch handed over these paths (possibly none: it was started without any).
    void pathsReceived(const QStringList& paths);

private:
    void acceptConnection();
    void readFrom(QLocalSocket* socket);

    QString socketPath;
    QLocalServer* server = nullptr;
};
