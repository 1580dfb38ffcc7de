#pragma once

#include "files/UpdateCheck.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TPagesDlg;
}

struct ControllerState;
class MessageBoxes;
class QLabel;

// Address of the online user guide and support page.
inline const QString supportAddress = updateServerBase + QStringLiteral("/support.htm");

// The help dialog: a page pointing to the user guide, the About page (version, support link,
// update check, the connected robot's configuration, attribution) and the robot's accessories.
class TPagesDlg : public QDialog
{
    Q_OBJECT

public:
    enum Page
    {
        usingPage = 0,
        aboutPage = 1,
        accessoriesPage = 2,
    };

    TPagesDlg(ControllerState& state, MessageBoxes& boxes, QWidget* parent = nullptr);
    ~TPagesDlg() override;

    // The main window's menu openers.
    void About1Click() { openPage(usingPage, true); }
    void About2Click() { openPage(aboutPage, false); }
    void Help1Click() { openPage(usingPage, true); }
    void About3Click() { openPage(aboutPage, true); }

    // Page handlers, run whenever their page becomes visible.
    void onShow();
    void accOnShow();
    void Label5Click();
    void Label3Click() { m_update.Label3Click(); }

    // The connected robot's configuration on the About page, shown while its call is in progress
    // (displayName: the call partner's display name) and taken away when the call ends.
    void showCallInfo(const QString& displayName);
    void resetCallInfo();

    // The controller version text shown on the About page and used by the update check.
    void setVersionText(const QString& version);

    UpdateCheck& updateCheck() { return m_update; }

    // Replaceable for tests: how the dialog runs modal, and how an address is opened.
    std::function<int(QDialog&)> runModal = [](QDialog& dialog) { return dialog.exec(); };
    std::function<bool(const QUrl&)> openUrl;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void openPage(int index, bool modal);
    // The width of the pages, also of one not laid out yet.
    int sheetWidth() const;
    int centredLeft(QLabel& label) const;
    void pageShown(int index);
    void placeConfiguration(bool inCall);
    void centreConfiguration();

    const std::unique_ptr<Ui::TPagesDlg> m_ui;
    ControllerState& m_state;
    QString m_version = controllerVersionText;
    UpdateCheck m_update;
};
