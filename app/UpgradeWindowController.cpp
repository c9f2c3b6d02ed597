/*
 * Builds the announcement window: an icon beside a title and two wrapping texts, above a row with
 * an opt-out box and a default download button. Four text properties drive the widgets only
 * through their change signals, so the constructor wires those connections before windowDidLoad
 * fills in the texts. The check box and Preferences are connected both ways, so each follows the
 * other whichever side changes. The button asks the shared UserInteraction to open downloadUrl and
 * beeps when that fails.
 */
#include "app/UpgradeWindowController.hpp"

#include "app/Preferences.hpp"
#include "app/UserInteraction.hpp"
#include "app/WrappingTextField.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

UpgradeWindowController::UpgradeWindowController(Preferences& preferences,
                                                 std::shared_ptr<UserInteraction> userInteraction, QWidget* parent)
    : QWidget(parent, Qt::Window), interaction(std::move(userInteraction))
{
    setObjectName(QStringLiteral("upgradeWindow"));
    // Closing therefore only hides the window instead of deleting it, so the same object can be
    // shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* icon = new QLabel;
    icon->setPixmap(QApplication::windowIcon().pixmap(80, 80));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    titleLabel = new QLabel;
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = titleLabel->font();
    // The title is bold at one and a half times the label's default point size.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    titleLabel->setWordWrap(true);

    text1Label = new WrappingTextField;
    text1Label->setObjectName(QStringLiteral("text1Label"));
    text2Label = new WrappingTextField;
    text2Label->setObjectName(QStringLiteral("text2Label"));

    dontShowAgainBox = new QCheckBox(tr("Don't show this again"));
    dontShowAgainBox->setObjectName(QStringLiteral("dontShowAgainBox"));
    // The box starts from the stored preference; the two connections below then keep both sides in
    // step.
    dontShowAgainBox->setChecked(preferences.dontShowUpgradeWindow());
    connect(dontShowAgainBox, &QCheckBox::toggled, &preferences, &Preferences::setDontShowUpgradeWindow);
    // QCheckBox::setChecked emits toggled only when the state really changes, which ends the round
    // trip between box and preference.
    connect(&preferences, &Preferences::dontShowUpgradeWindowChanged, dontShowAgainBox, &QCheckBox::setChecked);

    downloadButton = new QPushButton;
    downloadButton->setObjectName(QStringLiteral("downloadButton"));
    // Makes Enter press the download button.
    downloadButton->setDefault(true);
    downloadButton->setAutoDefault(true);
    connect(downloadButton, &QPushButton::clicked, this, &UpgradeWindowController::download);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(10);
    texts->addWidget(titleLabel);
    texts->addWidget(text1Label);
    texts->addWidget(text2Label);
    // The stretch keeps the texts at the top when the body is taller than they need.
    texts->addStretch(1);

    auto* body = new QHBoxLayout;
    body->setSpacing(20);
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addLayout(texts, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(dontShowAgainBox);
    buttons->addStretch(1);
    buttons->addWidget(downloadButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(20);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);

    // These connections have to exist before windowDidLoad runs, because the setters only emit
    // signals; without them the first texts would never reach the labels or the window title.
    connect(this, &UpgradeWindowController::titleChanged, titleLabel, &QLabel::setText);
    connect(this, &UpgradeWindowController::titleChanged, this, &QWidget::setWindowTitle);
    connect(this, &UpgradeWindowController::buttonTextChanged, downloadButton, &QPushButton::setText);
    connect(this, &UpgradeWindowController::text1Changed, text1Label, &QLabel::setText);
    connect(this, &UpgradeWindowController::text2Changed, text2Label, &QLabel::setText);

    windowDidLoad();

    // A height of 0 is raised by Qt to the layout's minimum height, so the window starts 520 wide
    // and only as tall as its contents.
    resize(520, 0);
    setMinimumWidth(420);
}

UpgradeWindowController::~UpgradeWindowController() = default;

void UpgradeWindowController::windowDidLoad()
{
    setTitle(tr("Brivant Converter 2 is here!"));
    setButtonText(tr("Download Now"));
    setText1(tr("Brivant HEIC Converter now packs powerful video conversion capabilities and has been renamed "
                "Brivant Converter to reflect this improvement."));
    setText2(tr("The new version requires a fresh download, but don't worry, the price is still free!"));
}

QUrl UpgradeWindowController::downloadUrl()
{
    return QUrl(QStringLiteral("https://www.brivant.com/converter/download"));
}

QString UpgradeWindowController::title() const
{
    return titleValue;
}

QString UpgradeWindowController::buttonText() const
{
    return buttonTextValue;
}

QString UpgradeWindowController::text1() const
{
    return text1Value;
}

QString UpgradeWindowController::text2() const
{
    return text2Value;
}

void UpgradeWindowController::setTitle(const QString& newTitle)
{
    // Each setter stores and emits only on a real change, so setting the same text twice sends a
    // single signal.
    if (newTitle != titleValue)
    {
        titleValue = newTitle;
        emit titleChanged(titleValue);
    }
}

void UpgradeWindowController::setButtonText(const QString& newButtonText)
{
    if (newButtonText != buttonTextValue)
    {
        buttonTextValue = newButtonText;
        emit buttonTextChanged(buttonTextValue);
    }
}

void UpgradeWindowController::setText1(const QString& newText1)
{
    if (newText1 != text1Value)
    {
        text1Value = newText1;
        emit text1Changed(text1Value);
    }
}

void UpgradeWindowController::setText2(const QString& newText2)
{
    if (newText2 != text2Value)
    {
        text2Value = newText2;
        emit text2Changed(text2Value);
    }
}

void UpgradeWindowController::download()
{
    const QUrl url = downloadUrl();
    // Any failure, whether an invalid address or a refusal from the interaction object, gives the
    // same beep.
    if (!url.isValid() || !interaction->openUrl(url))
    {
        QApplication::beep();
    }
}
