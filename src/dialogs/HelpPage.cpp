/*
 * Runs the help dialog's three pages, and each page's handler refills its page whenever it becomes
 * visible, through the tab switch signal or showEvent. The About page centres its labels against
 * the width of the page stack. showCallInfo shows the robot's configuration block and
 * resetCallInfo removes it; both move the lower labels and resize the dialog. An event filter
 * catches clicks on the support and update labels.
 */
#include "dialogs/HelpPage.h"
#include "ui_HelpPage.h"

#include "core/ControllerState.h"
#include "core/Helpers.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMouseEvent>
#include <QShowEvent>

namespace {

const QString attributionNotice = QStringLiteral("This product includes QXmpp, an XMPP client library.\r\n"
                                                 "QXmpp (C) 2008-2021 The QXmpp developers, GNU LGPL 2.1 or later.\r\n"
                                                 "XMPP is the IETF's open messaging protocol (RFC 6120, 6121).");

const QString crlf = QStringLiteral("\r\n");

void fillAccessory(QLabel& label, const QString& name, bool present)
{
    label.setText(name + (present ? QStringLiteral("  - Present") : QStringLiteral("  - Absent")) + crlf);
    label.setEnabled(present);
}

} // namespace

TPagesDlg::TPagesDlg(ControllerState& state, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::TPagesDlg>()), m_state(state), m_update(state, boxes)
{
    m_ui->setupUi(this);
    // Fixed at the designed size; placeConfiguration later changes only the height.
    setFixedSize(size());
    openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // The update check names itself by the executable's file name.
    m_update.setUserAgent(QFileInfo(QCoreApplication::applicationFilePath()).fileName());

    m_ui->Label5->setText(supportAddress);
    m_ui->Label5->setToolTip(supportAddress);
    // A page's handler runs whenever the page becomes visible: on a switch of page while the
    // dialog is open, and when the dialog opens (showEvent).
    connect(m_ui->PageControl, &QTabWidget::currentChanged, this, [this](int index) {
        if (isVisible())
            pageShown(index);
    });
    // These labels act as links: eventFilter turns a left-button release on them into the click
    // handlers.
    for (QLabel* link : {m_ui->Label5, m_ui->Label2, m_ui->Label3})
        link->installEventFilter(this);
}

TPagesDlg::~TPagesDlg() = default;

void TPagesDlg::setVersionText(const QString& version)
{
    m_version = version;
    m_update.setVersionText(version);
}

bool TPagesDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Label2 opens the same address as Label5. Returning true keeps the release from reaching the
    // label.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == m_ui->Label5 || watched == m_ui->Label2) {
            Label5Click();
            return true;
        }
        if (watched == m_ui->Label3) {
            Label3Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TPagesDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The pages get their final size only now; a configuration placed while the dialog was
    // closed is centred again.
    if (m_ui->robotBody->isVisibleTo(this))
        centreConfiguration();
    pageShown(m_ui->PageControl->currentIndex());
}

void TPagesDlg::pageShown(int index)
{
    if (index == aboutPage) {
        // A configuration placed while another page was showing was centred on a page that had
        // not been laid out yet.
        if (m_ui->robotBody->isVisibleTo(this))
            centreConfiguration();
        onShow();
    } else if (index == accessoriesPage)
        accOnShow();
}

void TPagesDlg::openPage(int index, bool modal)
{
    m_ui->PageControl->setCurrentIndex(index);
    if (modal) {
        // Already open without blocking: take it down so it comes back modal.
        if (isVisible())
            hide();
        // runModal returns when the dialog closes; it can be replaced so that no event loop is
        // entered.
        runModal(*this);
    } else {
        show();
        raise();
        activateWindow();
    }
}

int TPagesDlg::sheetWidth() const
{
    // Only the page on show is laid out; every page takes the size of the stack holding them.
    return m_ui->About->parentWidget() ? m_ui->About->parentWidget()->width() : m_ui->About->width();
}

int TPagesDlg::centredLeft(QLabel& label) const
{
    label.adjustSize(); // labels size themselves to their text
    // A sheet 300 wide and a label 120 wide give a left edge of 90.
    return roundEven((sheetWidth() - label.width()) / 2.0);
}

void TPagesDlg::onShow()
{
    m_ui->Label11->setText(QStringLiteral("VelmoraBot Controller"));
    m_ui->Label1->setText(QStringLiteral("Version ") + m_version);
    // Only the horizontal place changes; each label keeps the height set by the form or by
    // placeConfiguration.
    for (QLabel* label : {m_ui->Label1, m_ui->robotHeading, m_ui->Label2, m_ui->Label3})
        label->move(centredLeft(*label), label->y());
    m_ui->skypeLabel->setText(attributionNotice);
    m_ui->skypeLabel->move(centredLeft(*m_ui->skypeLabel), m_ui->skypeLabel->y());
}

void TPagesDlg::accOnShow()
{
    m_ui->accL2->hide();
    m_ui->accL3->hide();
    if (m_state.robotConnected) {
        m_ui->accL2->show();
        m_ui->accL3->show();
        // Cleared and disabled first, then fillAccessory sets each text and enables the line only
        // when its accessory is present.
        for (QLabel* label : {m_ui->accL1, m_ui->accL2, m_ui->accL3}) {
            label->setEnabled(false);
            label->clear();
        }
        fillAccessory(*m_ui->accL1, QStringLiteral("1. Wheel Encoder"), m_state.hasWheelEncoder);
        fillAccessory(*m_ui->accL2, QStringLiteral("2. Laser Pointer"), m_state.hasLaser);
        fillAccessory(*m_ui->accL3, QStringLiteral("3. Motorized Mast"), m_state.hasMast);
    } else {
        m_ui->accL1->setText(QStringLiteral("Log in to a VelmoraBot to get an accessory List"));
        m_ui->accL1->setEnabled(true);
    }
}

void TPagesDlg::Label5Click()
{
    openUrl(QUrl(m_ui->Label5->toolTip())); // a failure to open is not reported
}

void TPagesDlg::placeConfiguration(bool inCall)
{
    const double s = m_state.scaleFactor;
    // Heights are design values for scale 1, multiplied by the state's scale factor. At scale 2
    // the dialog is 810 high in a call and 680 outside one.
    setFixedHeight(roundEven((inCall ? 405 : 340) * s));
    // Label1 takes a longer wording and its new width here, and its horizontal place is left to
    // the centring code.
    m_ui->Label1->setText(QStringLiteral("Version Number ") + m_version);
    m_ui->Label1->adjustSize();
    // While a call is shown, each label below the configuration block sits 85 scaled units lower.
    m_ui->Label2->move(m_ui->Label2->x(), roundEven((inCall ? 256 : 171) * s));
    m_ui->Label3->move(m_ui->Label3->x(), roundEven((inCall ? 275 : 190) * s));
    m_ui->skypeLabel->move(m_ui->skypeLabel->x(), roundEven((inCall ? 311 : 226) * s));
}

void TPagesDlg::showCallInfo(const QString& displayName)
{
    const QString& version = m_state.robotVersion;
    // Each field is taken from fixed character positions of the robot's version string through
    // charsAt.
    QString body = QStringLiteral("Robot Application Version ") + charsAt(version, 7, 3) + crlf +
                   QStringLiteral("Firmware Version ") + charsAt(version, 2, 1) + crlf +
                   QStringLiteral("Hardware Version ") + charsAt(version, 4, 1);
    const QString serial = charsAt(version, 5, 2);
    // The serial line is left out when those two characters are "ff".
    if (serial != QLatin1String("ff"))
        body += crlf + QStringLiteral("Serial Number ") + serial;
    m_ui->robotBody->setText(body);
    m_ui->robotBody->adjustSize();
    m_ui->robotHeading->setText(QLatin1Char('"') + displayName + QStringLiteral("\" Configuration"));
    m_ui->robotHeading->adjustSize();

    // Placement comes first because it rewrites Label1 and its width, which centring then reads.
    placeConfiguration(true);
    centreConfiguration();
    m_ui->robotHeading->show();
    m_ui->robotBody->show();
    m_ui->Shape1->show();
}

void TPagesDlg::centreConfiguration()
{
    const int sheet = sheetWidth();
    for (QLabel* label : {m_ui->Label1, m_ui->robotBody})
        label->move(roundEven(sheet / 2.0) - roundEven(label->width() / 2.0), label->y());
    for (QWidget* widget : {static_cast<QWidget*>(m_ui->robotHeading), static_cast<QWidget*>(m_ui->Shape1)})
        widget->move(roundEven((sheet - widget->width()) / 2.0), widget->y());
}

void TPagesDlg::resetCallInfo()
{
    placeConfiguration(false);
    m_ui->robotHeading->hide();
    m_ui->robotBody->hide();
    m_ui->Shape1->hide();
}
