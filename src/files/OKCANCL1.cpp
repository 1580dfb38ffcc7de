/*
 * Sets up the generated form with a bevel frame and OK / Cancel buttons, then wires the buttons:
 * OK goes through the overridable OKBtnClick and Cancel goes straight to reject.
 */
#include "files/OKCANCL1.h"

#include "ui_OKCANCL1.h"

TOKBottomDlg::TOKBottomDlg(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TOKBottomDlg>())
{
    ui->setupUi(this);
    // Leaves the title bar with only a title and a close button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    connect(ui->OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TOKBottomDlg::~TOKBottomDlg() = default;

QFrame* TOKBottomDlg::bevel() const
{
    return ui->Bevel1;
}

QPushButton* TOKBottomDlg::okButton() const
{
    return ui->OKBtn;
}

QPushButton* TOKBottomDlg::cancelButton() const
{
    return ui->CancelBtn;
}

void TOKBottomDlg::OKBtnClick()
{
    accept();
}
