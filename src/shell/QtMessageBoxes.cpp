/*
 * Shows a MessageBoxes request as an application-modal QMessageBox over the active window. It
 * translates the icon and the button flags to Qt's, then maps the pressed button back to a
 * MessageBoxes::Button.
 */
#include "shell/QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace {
QMessageBox::Icon toQt(MessageBoxes::Icon icon)
{
    switch (icon) {
    case MessageBoxes::Icon::Information:
        return QMessageBox::Information;
    case MessageBoxes::Icon::Warning:
        return QMessageBox::Warning;
    case MessageBoxes::Icon::Error:
        return QMessageBox::Critical;
    case MessageBoxes::Icon::Question:
        return QMessageBox::Question;
    case MessageBoxes::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

MessageBoxes::Button QtMessageBoxes::show(const QString& caption, const QString& text, Icon icon, Buttons buttons)
{
    // Each flag is checked on its own, so Yes|No (0xC) gives both buttons. A value with none of
    // the four flags, such as 0, falls back to OK alone.
    QMessageBox::StandardButtons qtButtons;
    if (buttons & Ok)
        qtButtons |= QMessageBox::Ok;
    if (buttons & Cancel)
        qtButtons |= QMessageBox::Cancel;
    if (buttons & Yes)
        qtButtons |= QMessageBox::Yes;
    if (buttons & No)
        qtButtons |= QMessageBox::No;
    if (!qtButtons)
        qtButtons = QMessageBox::Ok;

    // The active window may be null, and then the box has no parent.
    QMessageBox box(toQt(icon), caption, text, qtButtons, QApplication::activeWindow());
    // Texts from the robot or the operator are never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // Any result other than Cancel, Yes or No is reported as Ok.
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return Cancel;
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    default:
        return Ok;
    }
}
