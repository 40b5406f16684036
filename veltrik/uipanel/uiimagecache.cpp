// The image-cache watcher of the panel views.
#include "uipanel/uiimagecache.h"

#include "uipanel/uipanelview.h"

#include <QFile>
#include <QPixmapCache>

namespace {
UIImageCacheWatcher* gWatcher = nullptr;
}

UIImageCacheWatcher::UIImageCacheWatcher()
{
    QObject::connect(&fileWatcher, &QFileSystemWatcher::fileChanged, &fileWatcher,
                     [this](const QString& path) { OnFileChanged(path); }, Qt::DirectConnection);
}

UIImageCacheWatcher::~UIImageCacheWatcher()
{
    if (gWatcher == this)
        gWatcher = nullptr;
    // Nobody watches these files any more: a picture left in the cache would be shown after its file changed.
    for (const QString& path : watchedPaths)
        QPixmapCache::remove(path);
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
    QPixmapCache::remove(path);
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
