#include "app/desktop/InstanceChannel.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    constexpr int WaitMilliseconds = 10000;

    class InstanceChannelTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(folder.isValid());
        }

        QString SocketPath() const
        {
            return folder.filePath(QStringLiteral("instance.socket"));
        }

        // Sends from another thread, as a second process would, while this thread serves.
        InstanceChannel::SendResult SendWhileServing(const QStringList& paths)
        {
            auto result = std::async(std::launch::async, [this, paths] {
                return InstanceChannel::sendToRunningInstance(SocketPath(), paths, WaitMilliseconds);
            });
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, WaitMilliseconds));
            return result.get();
        }

        // Writes raw bytes to the socket from another thread and waits until the peer hangs up.
        void SendRaw(const QByteArray& bytes)
        {
            auto done = std::async(std::launch::async, [this, bytes] {
                QLocalSocket socket;
                socket.connectToServer(SocketPath());
                if (!socket.waitForConnected(WaitMilliseconds))
                {
                    return;
                }
                socket.write(bytes);
                socket.waitForBytesWritten(WaitMilliseconds);
                socket.waitForReadyRead(500);
                socket.disconnectFromServer();
            });
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, WaitMilliseconds));
        }

        QTemporaryDir folder;
    };

    TEST_F(InstanceChannelTest, ASecondLaunchHandsItsPathsToTheRunningInstance)
    {
        InstanceChannel channel(SocketPath());
        ASSERT_TRUE(channel.listen());
        QSignalSpy received(&channel, &InstanceChannel::pathsReceived);

        const QStringList sent = {QStringLiteral("/photos/IMG_0001.HEIC"), QStringLiteral("/photos/with\nnewline.heic"),
                                  QStringLiteral("/photos/Ünïcödé folder")};
        EXPECT_EQ(SendWhileServing(sent), InstanceChannel::SendResult::Delivered);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, WaitMilliseconds));
        EXPECT_EQ(received.at(0).at(0).toStringList(), sent);

        // Relative paths are meant against the sender's folder, so it makes them absolute.
        EXPECT_EQ(SendWhileServing({QStringLiteral("relative.heic")}), InstanceChannel::SendResult::Delivered);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 2; }, WaitMilliseconds));
        EXPECT_EQ(received.at(1).at(0).toStringList(), QStringList{QDir::current().absoluteFilePath(QStringLiteral("relative.heic"))});

        // A launch without paths still reaches the running instance.
        EXPECT_EQ(SendWhileServing({}), InstanceChannel::SendResult::Delivered);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 3; }, WaitMilliseconds));
        EXPECT_EQ(received.at(2).at(0).toStringList(), QStringList());
    }

    TEST_F(InstanceChannelTest, TheSocketIsTheUsersAlone)
    {
        InstanceChannel channel(SocketPath());
        ASSERT_TRUE(channel.listen());
        struct stat status{};
        ASSERT_EQ(stat(QFile::encodeName(SocketPath()).constData(), &status), 0);
        EXPECT_TRUE(S_ISSOCK(status.st_mode));
        EXPECT_EQ(status.st_uid, geteuid());
        EXPECT_EQ(status.st_mode & (S_IRWXG | S_IRWXO), 0U);
        EXPECT_TRUE(InstanceChannel::defaultSocketPath().contains(QString::number(geteuid())));
    }

    TEST_F(InstanceChannelTest, WithoutARunningInstanceTheLaunchBecomesIt)
    {
        EXPECT_EQ(InstanceChannel::sendToRunningInstance(SocketPath(), {QStringLiteral("/a.heic")}, 1000),
                  InstanceChannel::SendResult::NoInstance);

        // A socket file left behind by an instance that ended abruptly.
        const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(stale, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(SocketPath());
        ASSERT_LT(static_cast<size_t>(encoded.size()), sizeof(address.sun_path));
        std::copy(encoded.begin(), encoded.end(), address.sun_path);
        ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        close(stale);
        ASSERT_TRUE(QFile::exists(SocketPath()));

        EXPECT_EQ(InstanceChannel::sendToRunningInstance(SocketPath(), {QStringLiteral("/a.heic")}, 1000),
                  InstanceChannel::SendResult::NoInstance);
        InstanceChannel channel(SocketPath());
        ASSERT_TRUE(channel.listen());
        QSignalSpy received(&channel, &InstanceChannel::pathsReceived);
        EXPECT_EQ(SendWhileServing({QStringLiteral("/b.heic")}), InstanceChannel::SendResult::Delivered);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, WaitMilliseconds));
    }

    template <size_t Size>
    QByteArray Bytes(const char (&text)[Size])
    {
        return QByteArray(text, Size - 1);
    }

    struct MessageCase
    {
        const char* name;
        QByteArray bytes;
        bool expectReceived;
        QStringList expectedPaths;
    };

    TEST_F(InstanceChannelTest, OnlyCompleteListsOfAbsolutePathsAreTaken)
    {
        const std::vector<MessageCase> cases = {
            {"relative entries are dropped", Bytes("relative.heic\0/abs/one.heic\0../up.heic\0\0"), true,
             {QStringLiteral("/abs/one.heic")}},
            {"paths are cleaned", Bytes("/abs//two/./x.heic\0\0"), true, {QStringLiteral("/abs/two/x.heic")}},
            {"no end marker", Bytes("/abs/three.heic\0"), false, {}},
            {"no terminator at all", Bytes("/abs/four.heic"), false, {}},
            {"too long", QByteArray(InstanceChannel::MaximumMessageSize + 1024, '/'), false, {}},
        };
        InstanceChannel channel(SocketPath());
        ASSERT_TRUE(channel.listen());
        for (const MessageCase& messageCase : cases)
        {
            SCOPED_TRACE(messageCase.name);
            QSignalSpy received(&channel, &InstanceChannel::pathsReceived);
            SendRaw(messageCase.bytes);
            QTest::qWait(100);
            ASSERT_EQ(received.count(), messageCase.expectReceived ? 1 : 0);
            if (messageCase.expectReceived)
            {
                EXPECT_EQ(received.at(0).at(0).toStringList(), messageCase.expectedPaths);
            }
        }
        // The channel still serves after all that.
        QSignalSpy received(&channel, &InstanceChannel::pathsReceived);
        EXPECT_EQ(SendWhileServing({QStringLiteral("/fine.heic")}), InstanceChannel::SendResult::Delivered);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, WaitMilliseconds));
    }
}
