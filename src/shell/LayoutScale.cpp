#include "shell/LayoutScale.h"

#include "core/Helpers.h"

#include <QRect>
#include <QTabWidget>
#include <QWidget>

namespace {

QRect scaled(const QRect& r, double f)
{
    return QRect(roundEven(r.x() * f), roundEven(r.y() * f), roundEven(r.width() * f), roundEven(r.height() * f));
}

// Only the form's own containers are walked; the insides of list boxes, sliders and the like
// are laid out by the widgets themselves.
bool isPlainContainer(const QWidget* w)
{
    const char* name = w->metaObject()->className();
    return qstrcmp(name, "QWidget") == 0 || qstrcmp(name, "QFrame") == 0;
}

void scaleChildren(QWidget& parent, double f)
{
    for (QObject* object : parent.children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow())
            continue;
        child->setGeometry(scaled(child->geometry(), f));
        if (auto* tabs = qobject_cast<QTabWidget*>(child)) {
            for (int i = 0; i < tabs->count(); ++i)
                scaleChildren(*tabs->widget(i), f);
        } else if (isPlainContainer(child)) {
            scaleChildren(*child, f);
        }
    }
}

} // namespace

void scaleLayout(QWidget& form, double factor)
{
    if (factor == 1.0)
        return;
    scaleChildren(form, factor);
}
