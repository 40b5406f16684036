// The image-cache watcher: each path and view once, changed files dropped from the pixmap cache, deleted files
// forgotten, closed views dropped; and the image painter filling the cache.
#include "uipanel_fixture.h"

#include "uipanel/uiimagecache.h"
#include "uipanel/uipanelview.h"

#include <orvane/script.h>

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QPixmapCache>

#include <sys/stat.h>

namespace {

using uitest::Fixture;

class ImageCache : public Fixture {
protected:
    void TearDown() override
    {
        ReleaseImageCache();
        Fixture::TearDown();
    }
    QString Picture(const char* name, QColor c)
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(c);
        const QString path = home.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
};

TEST_F(ImageCache, PathsAndViewsOnceDeadViewsDropped)
{
    const QString path = Picture("a.png", Qt::red);
    auto* one = new QUIPanelView();
    QUIPanelView two;
    UIImageCacheWatcher* w = GetUIImageCacheWatcher();
    w->Watch(path, one);
    w->Watch(path, one);
    w->Watch(path, &two);
    w->Watch(QString(), &two);
    EXPECT_EQ(w->watchedPaths.size(), 1);
    EXPECT_EQ(w->liveViews.size(), 2);
    EXPECT_EQ(w->fileWatcher.files().size(), 1);
    // Closing one view leaves the watcher to the other: its paths stay watched.
    delete one;
    ASSERT_TRUE(HasUIImageCacheWatcher());
    EXPECT_EQ(GetUIImageCacheWatcher(), w);
    ASSERT_EQ(w->liveViews.size(), 1);
    EXPECT_EQ(w->liveViews[0].data(), &two);
    EXPECT_EQ(w->fileWatcher.files(), QStringList{path});

    // A view destroyed while a watcher lives drops out at the next refresh.
    QPointer<QUIPanelView> gone(new QUIPanelView());
    w->liveViews.append(gone);
    w->liveViews.append(QPointer<QUIPanelView>());
    EXPECT_TRUE(w->ForgetView(gone.data()));
    ASSERT_EQ(w->liveViews.size(), 1);
    delete gone.data();
    w->liveViews.append(gone);
    w->RefreshViews();
    ASSERT_EQ(w->liveViews.size(), 1);
    EXPECT_EQ(w->liveViews[0].data(), &two);
}

// The last registered view to close deletes the watcher; the view that renderUIPanel makes for its picture is one of
// them, and leaves the manager's view registered.
TEST_F(ImageCache, TheWatcherLivesAsLongAsOneView)
{
    const QString path = Picture("d.png", Qt::red);
    auto* stays = new QUIPanelView();
    GetUIImageCacheWatcher()->Watch(path, stays);
    {
        QUIPanelView passing;
        GetUIImageCacheWatcher()->Watch(path, &passing);
    }
    ASSERT_TRUE(HasUIImageCacheWatcher());

    INode* node = nullptr;
    UIPanel* panel = MakePanel(&node);
    SetActiveUIPanel(node);
    ReferenceTarget* c = panel->AddControl(kUICImage, Point2(0, 0), false);
    {
        OrvaneSDK::HoldSuspend suspend;
        AsUIControl(c)->pblock->SetValue(uic_image, 0, path.toStdWString().c_str());
    }
    const QString png = home.filePath("panel.png");
    OrvaneSDK::Script::Value done;
    ASSERT_TRUE(OrvaneSDK::Script::Execute(
        (L"renderUIPanel " + OrvaneSDK::Script::QuoteString(png.toStdWString()) + L" width:50 height:50").c_str(),
        true, &done));
    EXPECT_TRUE(done.AsBool());
    ASSERT_TRUE(HasUIImageCacheWatcher());
    EXPECT_EQ(GetUIImageCacheWatcher()->liveViews.size(), 1);
    EXPECT_TRUE(GetUIImageCacheWatcher()->watchedPaths.contains(path));

    delete stays;
    EXPECT_FALSE(HasUIImageCacheWatcher());
    SetActiveUIPanel(nullptr);
}

// With every view closed nobody watches the pictures: they leave the cache with the watcher, and a picture changed
// on disk in the meantime shows when a view paints again.
TEST_F(ImageCache, AChangeWhileNoViewIsOpenShowsAtTheNextPaint)
{
    const QString path = Picture("e.png", Qt::red);
    INode* node = nullptr;
    UIPanel* panel = MakePanel(&node);
    SetActiveUIPanel(node);
    ReferenceTarget* c = panel->AddControl(kUICImage, Point2(0, 0), false);
    {
        OrvaneSDK::HoldSuspend suspend;
        AsUIControl(c)->pblock->SetValue(uic_size, 0, Point2(40, 40));
        AsUIControl(c)->pblock->SetValue(uic_image, 0, path.toStdWString().c_str());
        AsUIControl(c)->pblock->SetValue(uic_selected, 0, 0);
    }
    EXPECT_EQ(QColor(QUIPanelView::RenderPanelImage(QSize(100, 100)).pixel(20, 20)), QColor(Qt::red));
    EXPECT_FALSE(HasUIImageCacheWatcher());
    QPixmap hit;
    EXPECT_FALSE(QPixmapCache::find(path, &hit));

    Picture("e.png", Qt::green);
    EXPECT_EQ(QColor(QUIPanelView::RenderPanelImage(QSize(100, 100)).pixel(20, 20)), QColor(Qt::green));

    // The manager's release of the cache drops the pictures too, though a view still lives.
    QUIPanelView open;
    QImage frame(100, 100, QImage::Format_ARGB32_Premultiplied);
    open.RenderFrame(frame);
    ASSERT_TRUE(QPixmapCache::find(path, &hit));
    Picture("e.png", Qt::blue);
    ReleaseImageCache();
    open.RenderFrame(frame);
    EXPECT_EQ(QColor(frame.pixel(20, 20)), QColor(Qt::blue));
    SetActiveUIPanel(nullptr);
}

TEST_F(ImageCache, ChangedAndDeletedFiles)
{
    const QString path = Picture("b.png", Qt::green);
    QPixmapCache::insert(path, QPixmap(path));
    QPixmap hit;
    ASSERT_TRUE(QPixmapCache::find(path, &hit));
    UIImageCacheWatcher* w = GetUIImageCacheWatcher();
    w->Watch(path, nullptr);
    w->OnFileChanged(path);
    EXPECT_FALSE(QPixmapCache::find(path, &hit));
    EXPECT_TRUE(w->watchedPaths.contains(path));
    QFile::remove(path);
    w->OnFileChanged(path);
    EXPECT_FALSE(w->watchedPaths.contains(path));
    InvalidateCachedImage(QString());
    EXPECT_FALSE(HasUIImageCacheWatcher());
}

TEST_F(ImageCache, ImagePainterFillsTheCacheAndWatches)
{
    const QString path = Picture("c.png", Qt::blue);
    INode* node = nullptr;
    UIPanel* panel = MakePanel(&node);
    SetActiveUIPanel(node);
    ReferenceTarget* c = panel->AddControl(kUICImage, Point2(0, 0), false);
    {
        OrvaneSDK::HoldSuspend suspend;
        AsUIControl(c)->pblock->SetValue(uic_size, 0, Point2(40, 40));
        AsUIControl(c)->pblock->SetValue(uic_image, 0, path.toStdWString().c_str());
        AsUIControl(c)->pblock->SetValue(uic_selected, 0, 0);
    }
    QUIPanelView view;
    QImage frame(100, 100, QImage::Format_ARGB32_Premultiplied);
    view.RenderFrame(frame);
    EXPECT_EQ(QColor(frame.pixel(20, 20)), QColor(Qt::blue));
    QPixmap hit;
    EXPECT_TRUE(QPixmapCache::find(path, &hit));
    ASSERT_TRUE(HasUIImageCacheWatcher());
    EXPECT_TRUE(GetUIImageCacheWatcher()->watchedPaths.contains(path));
    SetActiveUIPanel(nullptr);
}

// A named pipe given as the picture (a scene can name any path) draws no picture and does not wait for a writer.
TEST_F(ImageCache, ANamedPipeAsThePictureIsNotRead)
{
    const QString fifo = home.filePath("picture.png");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    INode* node = nullptr;
    UIPanel* panel = MakePanel(&node);
    SetActiveUIPanel(node);
    ReferenceTarget* c = panel->AddControl(kUICImage, Point2(0, 0), false);
    {
        OrvaneSDK::HoldSuspend suspend;
        AsUIControl(c)->pblock->SetValue(uic_size, 0, Point2(40, 40));
        AsUIControl(c)->pblock->SetValue(uic_image, 0, fifo.toStdWString().c_str());
    }
    QUIPanelView view;
    QImage frame(100, 100, QImage::Format_ARGB32_Premultiplied);
    view.RenderFrame(frame);
    QPixmap hit;
    EXPECT_FALSE(QPixmapCache::find(fifo, &hit));
    SetActiveUIPanel(nullptr);
}

}  // namespace
