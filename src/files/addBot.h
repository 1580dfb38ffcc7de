#pragma once

#include "files/OKCANCL1.h"
#include "link/OperatorWords.h"

class MessageBoxes;
class QLineEdit;

namespace Ui {
class TOKHelpBottomDlg;
}

// The add-robot dialog: the new robot's location (its description) and its XMPP address.
class TOKHelpBottomDlg : public TOKBottomDlg
{
    Q_OBJECT

public:
    static inline const QString namePrompt = QStringLiteral("Description of Bot's Location");
    static inline const QString skypeNamePrompt = QLatin1String(OperatorWords::robotAddressPrompt);
    static inline const QString locationStartsWithHash =
        QStringLiteral("The location may not begin with \"#\": the robot list file keeps its own settings "
                       "in such a line, and the robot would be lost.");

    explicit TOKHelpBottomDlg(MessageBoxes& boxes, QWidget* parent = nullptr);
    ~TOKHelpBottomDlg() override;

    // Puts the prompts into the fields and shows the dialog modally; true when closed with OK.
    bool callDialog();
    // The preparing half of callDialog, for callers that show the dialog themselves.
    void prepareDialog();

    // A text that would break the robot list's one-line, comma-separated format.
    static bool breaksListFormat(const QString& text);

    // Results of the last OK.
    QString description() const { return m_description; }
    QString skypeName() const { return m_skypeName; }
    QString appName() const { return m_appName; }

    QLineEdit* botName() const;
    QLineEdit* botSkypeName() const;

    void botNameClick();
    void OnBotSkypeClick();

protected:
    void OKBtnClick() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const std::unique_ptr<Ui::TOKHelpBottomDlg> ui;
    MessageBoxes& m_boxes;
    bool m_botNameClicked = false;
    bool m_botSkypeClicked = false;
    QString m_description;
    QString m_skypeName;
    QString m_appName;
};
