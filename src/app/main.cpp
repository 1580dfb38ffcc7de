#include "app/ControllerApplication.h"
#include "shell/QtMessageBoxes.h"

int main(int argc, char** argv)
{
    ControllerApplication app(argc, argv);
    QtMessageBoxes boxes;
    app.setMessageBoxes(&boxes);
    return 0;
}
