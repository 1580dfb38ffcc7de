#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class RingingWindow;
}

// The robot's call ringing, when it is not answered by itself: Answer (Enter) takes it, Decline
// (Escape, or closing the window) ends the attempt. Not modal: the controller goes on meanwhile,
// and the call's time-out still applies.
class RingingWindow : public QDialog
{
    Q_OBJECT

public:
    explicit RingingWindow(QWidget* parent = nullptr);
    ~RingingWindow() override;

    // Shows the window for the robot listed as `robot`, or brings it to the front.
    void ring(const QString& robot);
    // The call stopped ringing without the operator: nothing is answered or declined.
    void stop();

signals:
    void answerRequested();
    void declineRequested();

private:
    const std::unique_ptr<Ui::RingingWindow> ui;
};
