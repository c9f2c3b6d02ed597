/*
 * Declares the announcement window as a QWidget with four string properties. Each setter stores
 * its value and notifies, and the widgets follow those notifications. The constructor builds and
 * wires everything, and download is the button's action.
 */
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

class Preferences;
class QCheckBox;
class QLabel;
class QPushButton;
class UserInteraction;
class WrappingTextField;

// The announcement of the successor application, shown at launch until the user turns it off.
class UpgradeWindowController : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString buttonText READ buttonText WRITE setButtonText NOTIFY buttonTextChanged)
    Q_PROPERTY(QString text1 READ text1 WRITE setText1 NOTIFY text1Changed)
    Q_PROPERTY(QString text2 READ text2 WRITE setText2 NOTIFY text2Changed)

public:
    UpgradeWindowController(Preferences& preferences, std::shared_ptr<UserInteraction> interaction,
                            QWidget* parent = nullptr);
    ~UpgradeWindowController() override;

    // Where the download button leads.
    static QUrl downloadUrl();

    QString title() const;
    QString buttonText() const;
    QString text1() const;
    QString text2() const;

    void setTitle(const QString& title);
    void setButtonText(const QString& buttonText);
    void setText1(const QString& text1);
    void setText2(const QString& text2);

public slots:
    // Opens the download page; beeps when it cannot be opened.
    void download();

signals:
    void titleChanged(const QString& title);
    void buttonTextChanged(const QString& buttonText);
    void text1Changed(const QString& text1);
    void text2Changed(const QString& text2);

private:
    void windowDidLoad();

    // Shared ownership, so the window keeps its interaction object alive for as long as it lives.
    std::shared_ptr<UserInteraction> interaction;
    // The stored property values; the getters return these and the setters compare against them.
    QString titleValue;
    QString buttonTextValue;
    QString text1Value;
    QString text2Value;
    // Child widgets created in the constructor and owned through the window's layouts; they are
    // null only before construction finishes.
    QLabel* titleLabel = nullptr;
    WrappingTextField* text1Label = nullptr;
    WrappingTextField* text2Label = nullptr;
    QCheckBox* dontShowAgainBox = nullptr;
    QPushButton* downloadButton = nullptr;
};
