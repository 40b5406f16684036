// UIImageCacheWatcher: keeps the pictures of image controls, held in Qt's process-wide QPixmapCache under their file
// paths, in step with the files on disk. It watches every picture a panel view painted; when such a file changes it
// drops the cached picture and repaints the views that painted watched pictures (held by guarded pointers, so closed
// views drop out by themselves). One per process, made on first use; it lives as long as one view registered with
// it does (a closing view leaves it, the last one deletes it: ReleaseImageCacheView). Deleting it drops the pictures
// of the paths it watched from the cache and forgets all paths and views: with nobody watching, a cached picture
// could go stale, so the next paint reads the file again and registers anew. Host UI thread only.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVector>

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
// A non-empty path: drops that file's picture and watches the file again while it exists. An empty path deletes the
// watcher (as ReleaseImageCache).
void InvalidateCachedImage(const QString& path);
