#pragma once

#include "core/MessageBoxes.h"

class QWidget;

// Message boxes shown with QMessageBox, application-modal.
class QtMessageBoxes : public MessageBoxes
{
public:
    Button show(const QString& caption, const QString& text, Icon icon, Buttons buttons = Ok) override;
};
