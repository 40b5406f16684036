// Window handles of widgets, window messages and the host's icons.
#include <orvane/qtwidgets.h>

#include "qtwidgets/vectoricon.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPixmap>
#include <QStringList>

namespace OrvaneSDK {

// ---------------------------------------------------------------- the user-interface font
QFont HostUIFont()
{
    QFont f(QString::fromLatin1(kHostUIFontFamily));
    f.setPointSize(kHostUIFontPointSize);
    // The hint lets Qt choose another sans-serif family if the named one is not installed.
    f.setStyleHint(QFont::SansSerif);
    return f;
}

void ApplyHostUIFont()
{
    // Widget fonts need a QApplication. With no application object, or one without widgets, this
    // does nothing.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setFont(HostUIFont());
}

// ---------------------------------------------------------------- window handles
HWND WidgetHWnd(QWidget* widget) { return static_cast<HWND>(widget); }

QWidget* WidgetFromHWnd(HWND hwnd)
{
    // Without a QApplication there is no widget list to search, so no handle is valid.
    if (!hwnd || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    // Compared as addresses only: a handle of something that is not a live widget is never dereferenced.
    for (QWidget* w : QApplication::allWidgets())
        if (static_cast<HWND>(w) == hwnd)
            return w;
    return nullptr;
}

// Null and outdated handles give false, as WidgetFromHWnd finds no live widget for them. Deleting
// the widget also deletes its children.
bool DestroyWidgetHWnd(HWND hwnd)
{
    QWidget* w = WidgetFromHWnd(hwnd);
    if (!w)
        return false;
    delete w;
    return true;
}

namespace {
// Reaches QWidget::nativeEvent, which Qt keeps protected.
struct NativeEventAccess : QWidget {
    using QWidget::nativeEvent;
};
}  // namespace

// Calls the widget's handler directly and waits for it, bypassing the event queue. The MSG lives
// on the stack, so a handler must not keep its address.
bool SendWidgetMessage(QWidget* widget, UINT message, UINT_PTR wParam, LONG_PTR lParam, long* result)
{
    if (!widget)
        return false;
    MSG msg;
    msg.hwnd = WidgetHWnd(widget);
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    long local = 0;
    // The using declaration opens access to the member, but the pointer keeps the type of a
    // QWidget member. It therefore fits any widget, and the call still dispatches virtually to the
    // widget's own override.
    auto fn = &NativeEventAccess::nativeEvent;
    return (widget->*fn)(QByteArrayLiteral("orvane_MSG"), &msg, result ? result : &local);
}

// ---------------------------------------------------------------- icons
namespace {

struct IconState {
    QHash<QString, QIcon> cache;
    QStringList folders;
};

IconState& Icons()
{
    // Never deleted on purpose: the cached icons would otherwise be destroyed at exit, after the
    // application object they depend on.
    static auto* s = new IconState();
    return *s;
}

}  // namespace

QIcon LoadOrvaneMultiResIcon(const QString& rawName)
{
    QString name = rawName;
    // Backslashes and leading slashes are normalised first, so "\Tools\Move" and "Tools/Move"
    // share one cache entry.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    if (name.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QIcon();
    IconState& s = Icons();
    if (auto it = s.cache.constFind(name); it != s.cache.constEnd())
        return *it;

    QStringList bases = {QStringLiteral(":/"), QStringLiteral(":/icons/")};
    for (const QString& f : s.folders)
        bases << (f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/'));
    const QStringList suffixes = {QStringLiteral(".png"),    QStringLiteral("_16.png"), QStringLiteral("_24.png"),
                                  QStringLiteral("_32.png"), QStringLiteral("_48.png"), QStringLiteral("@2x.png")};
    QIcon icon;
    // Every image found is added, not just the first, so the icon can offer several sizes. For
    // "Tools/Move" one candidate is ":/icons/Tools/Move_24.png".
    for (const QString& base : bases)
        for (const QString& suffix : suffixes) {
            const QString file = base + name + suffix;
            if (QFile::exists(file)) {
                QPixmap pm(file);
                if (!pm.isNull())
                    icon.addPixmap(pm);
            }
        }
    // Without images, a vector picture (the host's own icons are such pictures in its resources).
    for (const QString& base : bases) {
        if (!icon.isNull())
            break;
        QFile file(base + name + QStringLiteral(".svg"));
        if (file.open(QIODevice::ReadOnly))
            icon = VectorIconFromSvg(file.readAll());
    }
    // A failed lookup is cached too, as a null icon. A file added later is noticed only after the
    // cache has been cleared.
    s.cache.insert(name, icon);
    return icon;
}

QIcon LoadOrvaneMultiResIcon(const MCHAR* name)
{
    return LoadOrvaneMultiResIcon(name ? QString::fromWCharArray(name) : QString());
}

void AddIconSearchPath(const QString& folder)
{
    if (!folder.isEmpty() && !Icons().folders.contains(folder)) {
        Icons().folders << folder;
        // Names that were not found before may exist in the new folder, so the cached results are
        // dropped.
        Icons().cache.clear();
    }
}

void ClearIconCache() { Icons().cache.clear(); }

}  // namespace OrvaneSDK
