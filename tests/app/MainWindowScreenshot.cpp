// app_main_window_screenshot OUTPUT.png
//
// Opens the application's main window with eight synthetic photos in it, waits until each shows
// its embedded thumbnail, and saves the window as the screen shows it. docs/screenshot.sh runs
// it under Xvfb to make README's screenshot, and a test runs it the same way into a temporary
// file. Exits 1 (and saves nothing) when the window did not list every photo with its thumbnail.
//
// The photos are landscapes painted here and coded with the fixture writer, so the picture is
// the same on every machine; settings live in a temporary store, so no user setting is read or
// changed and the announcement window stays closed.

#include "app/ApplicationIcon.hpp"
#include "app/HEICFile.hpp"
#include "app/MainWindowController.hpp"
#include "app/platform/UserDefaults.hpp"
#include "app/Preferences.hpp"
#include "app/UserInteraction.hpp"
#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
    constexpr uint32_t PhotoWidth = 640, PhotoHeight = 480;
    constexpr uint32_t ThumbnailWidth = 320, ThumbnailHeight = 240;
    constexpr int PhotoCount = 8;

    struct Scene
    {
        double hue;      // of the sky, 0 to 1
        double sun;      // across, 0 to 1
        double hills;    // how high the hills rise
        double waves;    // how many hills
        bool lake;
    };

    uint8_t Channel(double value)
    {
        return static_cast<uint8_t>(std::clamp(value, 0.0, 1.0) * 255.0 + 0.5);
    }

    HEICTest::RGBColour Mix(double t, double r0, double g0, double b0, double r1, double g1, double b1)
    {
        return {Channel(r0 + (r1 - r0) * t), Channel(g0 + (g1 - g0) * t), Channel(b0 + (b1 - b0) * t)};
    }

    // A sky from dusk to day, a sun, two rows of hills and sometimes a lake reflecting the sky.
    HEICTest::RGBColour Paint(const Scene& scene, double x, double y)
    {
        const double warm = 0.5 + 0.5 * std::cos(scene.hue * 6.283);
        const double far = 0.55 - scene.hills * 0.25 * (0.6 + 0.4 * std::sin(x * scene.waves + scene.hue * 9));
        const double near = 0.72 - scene.hills * 0.2 * (0.5 + 0.5 * std::sin(x * scene.waves * 1.7 + 2 + scene.sun * 5));
        if (scene.lake && y > 0.82)
        {
            const HEICTest::RGBColour sky = Paint(scene, x, 1.64 - y);
            return {static_cast<uint8_t>(sky.red * 0.6), static_cast<uint8_t>(sky.green * 0.65),
                    static_cast<uint8_t>(sky.blue * 0.8)};
        }
        if (y > near)
        {
            const double depth = (y - near) / (1 - near);
            return Mix(depth, 0.18 + 0.2 * warm, 0.42, 0.16, 0.08, 0.22, 0.08);
        }
        if (y > far)
        {
            return Mix((y - far) / 0.3, 0.30 + 0.25 * warm, 0.45, 0.42 - 0.2 * warm, 0.2, 0.35, 0.25);
        }
        const double dx = (x - scene.sun) * 1.33, dy = y - 0.3;
        if (dx * dx + dy * dy < 0.006)
        {
            return Mix(warm, 1.0, 0.97, 0.8, 1.0, 0.75, 0.35);
        }
        return Mix(y / far, 0.35 + 0.3 * warm, 0.55 + 0.1 * warm, 0.95 - 0.3 * warm, 0.95, 0.75 + 0.1 * warm,
                   0.55 + 0.3 * (1 - warm));
    }

    HEICTest::ByteVector Encode(const Scene& scene, uint32_t width, uint32_t height)
    {
        return HEICTest::EncodeHEVC(width, height,
                                    [&](uint32_t x, uint32_t y)
                                    {
                                        return Paint(scene, (x + 0.5) / width, (y + 0.5) / height);
                                    });
    }

    QStringList WritePhotos(const QString& folder)
    {
        const Scene scenes[PhotoCount] = {
            {0.05, 0.7, 0.8, 7, true},  {0.55, 0.3, 0.5, 5, false}, {0.35, 0.5, 0.9, 11, false},
            {0.15, 0.2, 0.6, 4, true},  {0.75, 0.8, 0.7, 9, false}, {0.45, 0.6, 0.4, 6, true},
            {0.95, 0.4, 1.0, 13, false}, {0.25, 0.75, 0.55, 8, true},
        };
        QStringList paths;
        for (int index = 0; index < PhotoCount; ++index)
        {
            HEICTest::HEICWriter writer;
            const auto image = writer.AddHEVCImage(PhotoWidth, PhotoHeight, Encode(scenes[index], PhotoWidth, PhotoHeight));
            writer.SetPrimary(image);
            writer.AddThumbnail(ThumbnailWidth, ThumbnailHeight, Encode(scenes[index], ThumbnailWidth, ThumbnailHeight),
                                image);
            const QString path = QDir(folder).filePath(QStringLiteral("IMG_%1.HEIC").arg(2041 + index * 3));
            writer.WriteTo(QFile::encodeName(path).toStdString());
            paths.append(path);
        }
        return paths;
    }

    // True once every photo is listed with its embedded thumbnail as its icon.
    bool ShowsEveryThumbnail(const MainWindowController& window)
    {
        const QList<HEICFile*> files = window.files();
        return !window.isLoading() && files.size() == PhotoCount &&
               std::all_of(files.begin(), files.end(),
                           [](const HEICFile* file)
                           { return file->icon().availableSizes().contains(QSize(ThumbnailWidth, ThumbnailHeight)); });
    }

    void ProcessEventsFor(int milliseconds)
    {
        const QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired())
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
    }

    int Fail(const char* message)
    {
        std::fprintf(stderr, "app_main_window_screenshot: %s\n", message);
        return EXIT_FAILURE;
    }
}

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2)
    {
        return Fail("usage: app_main_window_screenshot OUTPUT.png");
    }
    QApplication::setApplicationName(QStringLiteral("brivant-heic-converter"));
    QApplication::setApplicationDisplayName(QStringLiteral("Brivant HEIC Converter"));
    QApplication::setWindowIcon(applicationIcon());
    const QString output = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();

    QTemporaryDir work;
    if (!work.isValid() || !QDir(work.path()).mkpath(QStringLiteral("Photos")))
    {
        return Fail("cannot make a temporary folder");
    }
    const QStringList photos = WritePhotos(work.filePath(QStringLiteral("Photos")));

    Platform::UserDefaults store(work.filePath(QStringLiteral("settings.conf")));
    Preferences preferences(store);
    MainWindowController window(preferences, UserInteraction::desktop());
    window.show();
    window.addFiles({work.filePath(QStringLiteral("Photos"))});

    const QDeadlineTimer deadline(60000);
    while (!ShowsEveryThumbnail(window) && !deadline.hasExpired())
    {
        ProcessEventsFor(50);
    }
    if (!ShowsEveryThumbnail(window))
    {
        return Fail("the window did not show every photo with its thumbnail in time");
    }
    // Time for the window to be drawn and reach the screen.
    ProcessEventsFor(500);

    // What the display shows, where there is one; drawn by the widgets themselves otherwise.
    QPixmap shot;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && window.screen() != nullptr)
    {
        shot = window.screen()->grabWindow(window.winId());
    }
    if (shot.isNull())
    {
        shot = window.grab();
    }
    if (shot.isNull() || shot.size() != window.size() * window.devicePixelRatio())
    {
        return Fail("the window could not be captured");
    }
    if (!shot.save(output, "PNG"))
    {
        return Fail("the picture could not be saved");
    }
    QTextStream(stdout) << output << '\n';
    return EXIT_SUCCESS;
}
