#include "files/RobotList.h"

RobotList::RobotList(ControllerState& state, MessageBoxes& boxes, Widgets widgets, ProgramExit exit, QString path,
                     QObject* parent)
    : QObject(parent), m_state(state), m_boxes(boxes), m_w(widgets), m_exit(std::move(exit)), m_path(std::move(path))
{
}

// Filled in by the robot list work.
bool RobotList::loadVelmorabot()
{
    return true;
}
void RobotList::reloadBotFile(int) {}
void RobotList::addBotNameClick() {}
void RobotList::delBotClick() {}
void RobotList::showBotInfo() {}
void RobotList::botSelectionKeyDown(QKeyEvent*) {}
void RobotList::UserNameClick() {}
void RobotList::PassWordClick() {}
void RobotList::CheckBox1Click() {}
