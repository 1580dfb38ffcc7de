#pragma once

class QWidget;

// Multiplies the position and size of every control placed on the form (and inside its plain
// panels and tab pages) by factor, rounding halves to even.
void scaleLayout(QWidget& form, double factor);
