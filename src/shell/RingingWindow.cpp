#include "shell/RingingWindow.h"

#include "ui_RingingWindow.h"

#include <QPushButton>

RingingWindow::RingingWindow(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::RingingWindow>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    connect(ui->answerButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->declineButton, &QPushButton::clicked, this, &QDialog::reject);
    // Escape and the window's close button reject as well.
    connect(this, &QDialog::accepted, this, &RingingWindow::answerRequested);
    connect(this, &QDialog::rejected, this, &RingingWindow::declineRequested);
}

RingingWindow::~RingingWindow() = default;

void RingingWindow::ring(const QString& robot)
{
    setWindowTitle(robot);
    ui->callerLabel->setText(tr("%1 is calling.").arg(robot));
    ui->answerButton->setFocus();
    show();
    raise();
    activateWindow();
}

void RingingWindow::stop()
{
    // hide() ends no dialog: neither answer nor decline is reported.
    hide();
}
