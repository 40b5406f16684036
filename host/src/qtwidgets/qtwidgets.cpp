// Window handles of widgets, window messages and the host's icons.
#include <orvane/qtwidgets.h>

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStringList>

namespace OrvaneSDK {

// ---------------------------------------------------------------- window handles
HWND WidgetHWnd(QWidget* widget) { return static_cast<HWND>(widget); }

QWidget* WidgetFromHWnd(HWND hwnd)
{
    if (!hwnd || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    // Compared as addresses only: a handle of something that is not a live widget is never dereferenced.
    for (QWidget* w : QApplication::allWidgets())
        if (static_cast<HWND>(w) == hwnd)
            return w;
    return nullptr;
}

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
    static auto* s = new IconState();
    return *s;
}

// The host's own drawn icons.
QIcon DrawnIcon(const QString& name)
{
    struct Letter {
        const char* name;
        const char* text;
        QColor color;
    };
    static const Letter letters[] = {{kIconAlignToX, "X", QColor(220, 60, 60)},
                                     {kIconAlignToY, "Y", QColor(60, 170, 60)},
                                     {kIconAlignToZ, "Z", QColor(60, 100, 220)}};
    const int sizes[] = {16, 24, 32, 48};
    QIcon icon;
    for (const Letter& l : letters) {
        if (name != QLatin1String(l.name))
            continue;
        for (int s : sizes) {
            QPixmap pm(s, s);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(l.color, std::max(1, s / 12)));
            p.drawLine(QPointF(s * 0.15, s * 0.85), QPointF(s * 0.85, s * 0.15));
            QFont f = p.font();
            f.setPixelSize(s * 6 / 10);
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRect(0, 0, s, s), Qt::AlignCenter, QString::fromLatin1(l.text));
            icon.addPixmap(pm);
        }
        return icon;
    }
    if (name == QLatin1String(kIconLink) || name == QLatin1String(kIconLayers)) {
        const bool link = name == QLatin1String(kIconLink);
        for (int s : sizes) {
            QPixmap pm(s, s);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(200, 200, 200), std::max(1, s / 12)));
            if (link) {
                p.drawRoundedRect(QRectF(s * 0.1, s * 0.35, s * 0.5, s * 0.3), s * 0.15, s * 0.15);
                p.drawRoundedRect(QRectF(s * 0.4, s * 0.35, s * 0.5, s * 0.3), s * 0.15, s * 0.15);
            } else {
                for (int i = 0; i < 3; ++i)
                    p.drawRect(QRectF(s * 0.15, s * (0.2 + 0.22 * i), s * 0.7, s * 0.16));
            }
            icon.addPixmap(pm);
        }
    }
    return icon;
}

}  // namespace

QIcon LoadOrvaneMultiResIcon(const QString& rawName)
{
    QString name = rawName;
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
    for (const QString& base : bases)
        for (const QString& suffix : suffixes) {
            const QString file = base + name + suffix;
            if (QFile::exists(file)) {
                QPixmap pm(file);
                if (!pm.isNull())
                    icon.addPixmap(pm);
            }
        }
    if (icon.isNull())
        icon = DrawnIcon(name);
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
        Icons().cache.clear();
    }
}

void ClearIconCache() { Icons().cache.clear(); }

}  // namespace OrvaneSDK
