// The host clipboard over QClipboard, with an in-process store when no GUI application runs.
#include <orvane/clipboard.h>

#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include <limits>
#include <map>

namespace OrvaneSDK {

namespace {

// Every call picks its backend afresh: the system clipboard when the running application is a
// QGuiApplication, otherwise a map inside the process. Both hold bytes under a key made from the
// format number, a MIME type in the first case and the number itself in the second. Nothing moves
// between the two, so bytes put into the map are no longer found once a GUI application exists.
QClipboard* SystemClipboard()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    return QGuiApplication::clipboard();
}

// Used only while no GUI application exists: one process, one content, like the system clipboard.
std::map<UINT, QByteArray>& LocalStore()
{
    static std::map<UINT, QByteArray> store;
    return store;
}

}  // namespace

QString ClipboardMimeType(UINT format)
{
    return QStringLiteral("application/x-orvane-clipboard-format-%1").arg(format);
}

bool ClipboardIsSystem()
{
    return SystemClipboard() != nullptr;
}

bool ClipboardPut(UINT format, const void* data, std::size_t size)
{
    // QByteArray is built with an int length here, so a larger size is refused before the cast.
    // Null data is accepted only with size 0, which stores an empty content.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()) || (size && !data))
        return false;
    const QByteArray bytes(static_cast<const char*>(data), static_cast<int>(size));
    if (QClipboard* cb = SystemClipboard()) {
        auto* mime = new QMimeData;
        mime->setData(ClipboardMimeType(format), bytes);
        cb->setMimeData(mime);  // the clipboard owns it now
        return true;
    }
    auto& store = LocalStore();
    // Dropping the other formats matches setMimeData, which replaces the whole clipboard content.
    store.clear();
    store[format] = bytes;
    return true;
}

bool ClipboardGet(UINT format, std::vector<BYTE>& out)
{
    QByteArray bytes;
    if (QClipboard* cb = SystemClipboard()) {
        const QMimeData* mime = cb->mimeData();
        const QString type = ClipboardMimeType(format);
        if (!mime || !mime->hasFormat(type))
            return false;
        bytes = mime->data(type);
    } else {
        auto& store = LocalStore();
        auto it = store.find(format);
        if (it == store.end())
            return false;
        bytes = it->second;
    }
    // Reached only when the format was found, so a failed call leaves out as it was. An empty
    // content gives true with an empty out.
    out.assign(reinterpret_cast<const BYTE*>(bytes.constData()),
               reinterpret_cast<const BYTE*>(bytes.constData()) + bytes.size());
    return true;
}

bool ClipboardHas(UINT format)
{
    if (QClipboard* cb = SystemClipboard()) {
        const QMimeData* mime = cb->mimeData();
        return mime && mime->hasFormat(ClipboardMimeType(format));
    }
    return LocalStore().count(format) != 0;
}

void ClipboardClear()
{
    if (QClipboard* cb = SystemClipboard()) {
        cb->clear();
        return;
    }
    LocalStore().clear();
}

}  // namespace OrvaneSDK
