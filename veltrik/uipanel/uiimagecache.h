// UIImageCacheWatcher: keeps the pictures of image controls, held in Qt's process-wide QPixmapCache under their file
// paths, in step with the files on disk. It watches every picture a panel view painted; when such a file changes it
// drops the cached picture and repaints the views that painted watched pictures (held by guarded pointers, so closed
// views drop out by themselves). One per process, made on first use; it lives as long as one view registered with
// it does (a closing view leaves it, the last one deletes it: ReleaseImageCacheView). Deleting it drops the pictures
// of the paths it watched from the cache and forgets all paths and views: with nobody watching, a cached picture
// could go stale, so the next paint reads the file again and registers anew. A file that failed stays remembered
// (by its stamp, which a change of the file breaks), so a junk file is not read again at every panel render.
// Host UI thread only.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVector>

#include <cstdint>
#include <string>

class QUIPanelView;

class UIImageCacheWatcher : public QObject {
public:
    UIImageCacheWatcher();
    // Drops the cached pictures of the watched paths.
    ~UIImageCacheWatcher() override;

    // The watcher, made on first use (GetUIImageCacheWatcher).
    static UIImageCacheWatcher* instance();

    // Registers a painted picture and the view that painted it (each once); an empty path is ignored.
    void Watch(const QString& path, QUIPanelView* view);
    // The file changed: drop its picture, keep watching it while it exists, repaint the live views.
    void OnFileChanged(const QString& path);
    // Repaints the live views and drops the entries of destroyed ones.
    void RefreshViews();
    // Drops the view's entry and those of destroyed views; answers whether a live view is left.
    bool ForgetView(QUIPanelView* view);

    QFileSystemWatcher fileWatcher;
    QSet<QString> watchedPaths;
    QVector<QPointer<QUIPanelView>> liveViews;
};

// The watcher, made on first use.
UIImageCacheWatcher* GetUIImageCacheWatcher();
// Whether a watcher exists (tests).
bool HasUIImageCacheWatcher();
// Deletes the watcher, if any, with the cached pictures it watched.
void ReleaseImageCache();
// A view closes: it leaves the watcher, which is deleted when no live view is registered with it any more.
void ReleaseImageCacheView(QUIPanelView* view);
// Pictures of image controls. The file's size is checked first: a file of more than kMaxPictureFileBytes is not read.
// Then the picture's size is read: one wider or taller than kMaxPictureSide or of more than kMaxPicturePixels pixels
// is refused. Each refusal goes to the listener's error output with the reason. A file that failed (refused, not
// there, not a picture) is not read again until it changes (its size or times) or the watcher reports a change, so a
// refusal is said once. Others are decoded once at the size they are shown (never above their own size, nor above
// what the pixmap cache keeps: half its limit) and kept in the pixmap cache under the file path; a larger showing
// decodes again at the larger size. original is the picture's own size (the painter fits that into the control).
inline constexpr int kMaxPictureSide = 16384;
inline constexpr long long kMaxPicturePixels = 64LL * 1024 * 1024;
// The largest picture file read: a picture of kMaxPicturePixels pixels stored uncompressed at 4 bytes a pixel, and
// 1 MiB for its header and metadata.
inline constexpr std::uint64_t kMaxPictureFileBytes =
    static_cast<std::uint64_t>(kMaxPicturePixels) * 4 + (std::uint64_t{1} << 20);
QPixmap PanelPicture(const std::wstring& file, const QSize& shown, QSize& original, QUIPanelView* view);
// The size a picture of the given size is decoded at to be shown at shown (tests).
QSize PanelPictureDecodeSize(const QSize& original, const QSize& shown);
// Drops the picture of the file and what is known of it (its size, a failure).
void ForgetPanelPicture(const QString& path);
// Whether the file is remembered as failed (tests).
bool PanelPictureFailed(const QString& path);
// How many times a picture file was read (tests).
std::uint64_t PanelPictureFileReads();
// A non-empty path: drops that file's picture and watches the file again while it exists. An empty path deletes the
// watcher (as ReleaseImageCache).
void InvalidateCachedImage(const QString& path);
