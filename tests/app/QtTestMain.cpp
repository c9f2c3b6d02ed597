// The entry of the application's test programs: GoogleTest with a QApplication on the
// off-screen platform, and settings, data and temporary folders of its own, so that no test
// reads or writes the user's real settings.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    // Test discovery runs the program without the test environment, so the platform is set here.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir home;
    if (!home.isValid())
    {
        return EXIT_FAILURE;
    }
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    // A temporary folder of its own, so tests can see what the code under test leaves there.
    const QString temporary = home.filePath(QStringLiteral("tmp"));
    if (!QDir().mkpath(temporary))
    {
        return EXIT_FAILURE;
    }
    qputenv("TMPDIR", temporary.toUtf8());

    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
