// The image-cache watcher of the panel views.
#include "uipanel/uiimagecache.h"

#include "uipanel/uipanelview.h"

#include "extra/fileio.h"

#include <orvane/hostfile.h>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPixmapCache>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
UIImageCacheWatcher* gWatcher = nullptr;
// The own sizes of the pictures read so far.
QHash<QString, QSize> gPictureSizes;
// What a file looked like when it failed (not there, too large, not a picture): until it changes it is not read
// again, and a refusal is reported once.
struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && size == o.size && modified == o.modified && changed == o.changed;
    }
};
QHash<QString, FileStamp> gFailedPictures;
std::uint64_t gPictureFileReads = 0;

FileStamp StampOf(const std::wstring& file)
{
    QFileInfo info(QFile::decodeName(QByteArray::fromStdString(OrvaneSDK::NativeFilePath(file))));
    info.setCaching(false);
    FileStamp s;
    s.exists = info.exists();
    if (s.exists) {
        s.size = info.size();
        s.modified = info.lastModified().toMSecsSinceEpoch();
        s.changed = info.metadataChangeTime().toMSecsSinceEpoch();
    }
    return s;
}
}  // namespace

UIImageCacheWatcher::UIImageCacheWatcher()
{
    QObject::connect(&fileWatcher, &QFileSystemWatcher::fileChanged, &fileWatcher,
                     [this](const QString& path) { OnFileChanged(path); }, Qt::DirectConnection);
}

UIImageCacheWatcher::~UIImageCacheWatcher()
{
    if (gWatcher == this)
        gWatcher = nullptr;
    // Nobody watches these files any more: a picture left in the cache would be shown after its file changed. A
    // failure is kept: it holds the file's stamp, so it lasts only as long as the file stays the same.
    for (const QString& path : watchedPaths) {
        QPixmapCache::remove(path);
        gPictureSizes.remove(path);
    }
}

UIImageCacheWatcher* UIImageCacheWatcher::instance() { return GetUIImageCacheWatcher(); }

void UIImageCacheWatcher::Watch(const QString& path, QUIPanelView* view)
{
    if (path.isEmpty())
        return;
    if (view) {
        bool known = false;
        for (const QPointer<QUIPanelView>& v : liveViews)
            if (v.data() == view)
                known = true;
        if (!known)
            liveViews.append(QPointer<QUIPanelView>(view));
    }
    if (!watchedPaths.contains(path)) {
        watchedPaths.insert(path);
        fileWatcher.addPath(path);
    }
}

void UIImageCacheWatcher::OnFileChanged(const QString& path)
{
    ForgetPanelPicture(path);
    if (QFile::exists(path)) {
        watchedPaths.insert(path);
        fileWatcher.addPath(path);
    } else {
        watchedPaths.remove(path);
        fileWatcher.removePath(path);
    }
    RefreshViews();
}

void UIImageCacheWatcher::RefreshViews()
{
    for (int i = liveViews.size() - 1; i >= 0; --i) {
        if (QUIPanelView* v = liveViews[i].data())
            v->update();
        else
            liveViews.remove(i);
    }
}

bool UIImageCacheWatcher::ForgetView(QUIPanelView* view)
{
    for (int i = liveViews.size() - 1; i >= 0; --i)
        if (!liveViews[i] || liveViews[i].data() == view)
            liveViews.remove(i);
    return !liveViews.isEmpty();
}

UIImageCacheWatcher* GetUIImageCacheWatcher()
{
    if (!gWatcher)
        gWatcher = new UIImageCacheWatcher();
    return gWatcher;
}

bool HasUIImageCacheWatcher() { return gWatcher != nullptr; }

void ReleaseImageCache()
{
    delete gWatcher;
    gWatcher = nullptr;
}

void ReleaseImageCacheView(QUIPanelView* view)
{
    if (gWatcher && !gWatcher->ForgetView(view))
        ReleaseImageCache();
}

void InvalidateCachedImage(const QString& path)
{
    if (path.isEmpty()) {
        ReleaseImageCache();
        return;
    }
    GetUIImageCacheWatcher()->OnFileChanged(path);
}

void ForgetPanelPicture(const QString& path)
{
    QPixmapCache::remove(path);
    gPictureSizes.remove(path);
    gFailedPictures.remove(path);
}

bool PanelPictureFailed(const QString& path) { return gFailedPictures.contains(path); }

std::uint64_t PanelPictureFileReads() { return gPictureFileReads; }

QSize PanelPictureDecodeSize(const QSize& original, const QSize& shown)
{
    if (original.isEmpty())
        return QSize();
    QSize t = original;
    const QSize room(std::abs(shown.width()), std::abs(shown.height()));
    if (!room.isEmpty() && (t.width() > room.width() || t.height() > room.height()))
        t = original.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // What the pixmap cache keeps (half its limit, 4 bytes a pixel): a larger decode would be made at every paint.
    const long long limit = std::max<long long>(64LL * 64, static_cast<long long>(QPixmapCache::cacheLimit()) * 1024 / 8);
    const long long pixels = static_cast<long long>(t.width()) * t.height();
    if (pixels > limit) {
        const double f = std::sqrt(static_cast<double>(limit) / static_cast<double>(pixels));
        t = QSize(std::max(1, static_cast<int>(t.width() * f)), std::max(1, static_cast<int>(t.height() * f)));
    }
    return t;
}

QPixmap PanelPicture(const std::wstring& file, const QSize& shown, QSize& original, QUIPanelView* view)
{
    original = QSize();
    const QString path = QString::fromStdWString(file);
    if (path.isEmpty())
        return QPixmap();
    auto failed = gFailedPictures.find(path);
    if (failed != gFailedPictures.end()) {
        if (*failed == StampOf(file))
            return QPixmap();
        gFailedPictures.erase(failed);
    }
    QPixmap pix;
    const bool cached = QPixmapCache::find(path, &pix);
    auto known = gPictureSizes.constFind(path);
    if (cached && known == gPictureSizes.constEnd()) {
        // Put there by someone else: shown as it is.
        original = pix.size();
        return pix;
    }
    if (cached) {
        original = *known;
        const QSize want = PanelPictureDecodeSize(original, shown);
        if (pix.width() >= want.width() && pix.height() >= want.height())
            return pix;
    }
    // Stamped before it is read: a change made while it is read makes the next paint try again.
    const FileStamp stamp = StampOf(file);
    auto fail = [&]() {
        gFailedPictures.insert(path, stamp);
        GetUIImageCacheWatcher()->Watch(path, view);
        return QPixmap();
    };
    // Read through the host's reader: the path rule of every other file, and a named pipe or device given as the
    // picture is refused instead of blocking the paint. The size is checked first.
    std::uint64_t fileSize = 0;
    std::wstring why;
    if (!OrvaneSDK::CheckPlainFile(file, why, &fileSize))
        return fail();
    if (fileSize > kMaxPictureFileBytes) {
        Veltrik::ReportFileError(L"Picture file too large to show: " + file + L" (" + std::to_wstring(fileSize) +
                                 L" bytes; at most " + std::to_wstring(kMaxPictureFileBytes) + L")");
        return fail();
    }
    std::vector<std::uint8_t> bytes;
    ++gPictureFileReads;
    if (!OrvaneSDK::ReadWholeFile(file, bytes, why, kMaxPictureFileBytes))
        return fail();
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<int>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isEmpty())
        return fail();
    if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide ||
        static_cast<long long>(size.width()) * size.height() > kMaxPicturePixels) {
        Veltrik::ReportFileError(L"Picture too large to show: " + file + L" (" +
                                 std::to_wstring(size.width()) + L" x " + std::to_wstring(size.height()) +
                                 L" pixels; at most " + std::to_wstring(kMaxPictureSide) + L" a side and " +
                                 std::to_wstring(kMaxPicturePixels) + L" in all)");
        return fail();
    }
    const QSize want = PanelPictureDecodeSize(size, shown);
    if (want != size)
        reader.setScaledSize(want);
    const QImage image = reader.read();
    if (image.isNull())
        return fail();
    pix = QPixmap::fromImage(image);
    gPictureSizes.insert(path, size);
    QPixmapCache::insert(path, pix);
    original = size;
    return pix;
}
