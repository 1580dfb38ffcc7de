#pragma once

#include <QDialog>

#include <memory>

class QFrame;
class QPushButton;

namespace Ui {
class TOKBottomDlg;
}

// The plain OK / Cancel dialog: a bevel frame above the two buttons. Dialogs built on it put
// their controls into the frame.
class TOKBottomDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TOKBottomDlg(QWidget* parent = nullptr);
    ~TOKBottomDlg() override;

    QFrame* bevel() const;
    QPushButton* okButton() const;
    QPushButton* cancelButton() const;

protected:
    // Runs when OK is pressed; the default closes the dialog with OK.
    virtual void OKBtnClick();

private:
    const std::unique_ptr<Ui::TOKBottomDlg> ui;
};
