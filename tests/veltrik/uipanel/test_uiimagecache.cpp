// The image-cache watcher: each path and view once, changed files dropped from the pixmap cache, deleted files
// forgotten, closed views dropped; and the image painter filling the cache.
#include "uipanel_fixture.h"

#include "uipanel/uiimagecache.h"
#include "uipanel/uipanelview.h"

#include <orvane/script.h>
#include <orvane/scriptengine.h>

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QPixmapCache>

#include <sys/stat.h>

#include <cstdint>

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

// A PNG file that holds only its header (and an empty data chunk): its size reads, its pixels do not. Bytes for a
// picture of any size, a few dozen of them.
QByteArray PngHeaderOnly(quint32 w, quint32 h)
{
    auto crc = [](const QByteArray& bytes) {
        quint32 c = 0xFFFFFFFFu;
        for (char ch : bytes) {
            c ^= static_cast<quint8>(ch);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto be = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
        return b;
    };
    auto chunk = [&](const char* type, const QByteArray& data) {
        const QByteArray body = QByteArray(type) + data;
        return be(static_cast<quint32>(data.size())) + body + be(crc(body));
    };
    QByteArray ihdr = be(w) + be(h);
    ihdr += char(1);  // 1 bit a pixel
    ihdr += char(0);  // grey
    ihdr += QByteArray(3, '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", QByteArray()) +
           chunk("IEND", QByteArray());
}

class Pictures : public ImageCache {
protected:
    void SetUp() override
    {
        ImageCache::SetUp();
        panel = MakePanel(&node);
        SetActiveUIPanel(node);
        image = panel->AddControl(kUICImage, Point2(0, 0), false);
        OrvaneSDK::Script::Engine::Current().listener().Clear();
    }
    void TearDown() override
    {
        SetActiveUIPanel(nullptr);
        ImageCache::TearDown();
    }
    void Show(const QString& path, float w, float h)
    {
        OrvaneSDK::HoldSuspend suspend;
        AsUIControl(image)->pblock->SetValue(uic_size, 0, Point2(w, h));
        AsUIControl(image)->pblock->SetValue(uic_image, 0, path.toStdWString().c_str());
        AsUIControl(image)->pblock->SetValue(uic_selected, 0, 0);
    }
    static std::wstring Errors() { return OrvaneSDK::Script::Engine::Current().listener().Errors(); }

    INode* node = nullptr;
    UIPanel* panel = nullptr;
    ReferenceTarget* image = nullptr;
};

// A picture too large to hold is refused from its header, with the reason once on the listener's error output,
// until the file changes; a small file can name a huge picture.
TEST_F(Pictures, TooLargePicturesAreRefusedFromTheirSize)
{
    struct Case {
        quint32 w, h;
        bool refused;
    } cases[] = {
        {23000, 23000, true},
        {kMaxPictureSide + 1, 1, true},
        {1, kMaxPictureSide + 1, true},
        {8193, 8193, true},  // within the side limit, above the pixel limit
        {0xFFFFFFFFu, 0xFFFFFFFFu, false},  // no picture at all: not read, nothing said
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        OrvaneSDK::Script::Engine::Current().listener().Clear();
        const QString path = home.filePath(QString("huge-%1-%2.png").arg(c.w).arg(c.h));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(PngHeaderOnly(c.w, c.h));
        f.close();
        Show(path, 100, 100);
        QUIPanelView view;
        QImage frame(100, 100, QImage::Format_ARGB32_Premultiplied);
        view.RenderFrame(frame);
        QPixmap hit;
        EXPECT_FALSE(QPixmapCache::find(path, &hit));
        const std::wstring said = Errors();
        EXPECT_EQ(said.find(L"-- Picture too large to show: " + path.toStdWString() + L" (") == 0, c.refused)
            << QString::fromStdWString(said).toStdString();
        if (!c.refused)
            continue;
        EXPECT_NE(said.find(std::to_wstring(c.w) + L" x " + std::to_wstring(c.h) + L" pixels"), std::wstring::npos);
        view.RenderFrame(frame);
        EXPECT_EQ(Errors(), said);  // once
        // Replaced by a picture that fits, it shows.
        QImage small(8, 8, QImage::Format_RGB32);
        small.fill(Qt::red);
        ASSERT_TRUE(small.save(path, "PNG"));
        GetUIImageCacheWatcher()->OnFileChanged(path);
        view.RenderFrame(frame);
        EXPECT_EQ(QColor(frame.pixel(50, 50)), QColor(Qt::red));
    }
}

// A file that is no picture is read once and remembered until it changes (size or times), with or without the
// watcher's word; a file larger than any picture is refused from its size, unread, with the reason once.
TEST_F(Pictures, FailedFilesAreNotReadAgainUntilTheyChange)
{
    struct Case {
        const char* name;
        qint64 size;  // the junk file's size (sparse when large)
        bool readOnce, said;
    } cases[] = {
        {"junk.png", 4096, true, false},
        {"empty.png", 0, true, false},
        {"huge.png", qint64(kMaxPictureFileBytes) + 1, false, true},
    };
    QUIPanelView view;
    QImage frame(100, 100, QImage::Format_ARGB32_Premultiplied);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrvaneSDK::Script::Engine::Current().listener().Clear();
        const QString path = home.filePath(c.name);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            if (c.size > 0 && c.size <= 4096)
                f.write(QByteArray(int(c.size), 'x'));
            else if (c.size > 0)
                ASSERT_TRUE(f.resize(c.size));
        }
        Show(path, 100, 100);
        const std::uint64_t reads = PanelPictureFileReads();
        view.RenderFrame(frame);
        EXPECT_EQ(PanelPictureFileReads(), reads + (c.readOnce ? 1 : 0));
        EXPECT_TRUE(PanelPictureFailed(path));
        const std::wstring said = Errors();
        EXPECT_EQ(said.find(L"-- Picture file too large to show: " + path.toStdWString() + L" (" +
                            std::to_wstring(c.size) + L" bytes; at most " + std::to_wstring(kMaxPictureFileBytes) +
                            L")") == 0,
                  c.said)
            << QString::fromStdWString(said).toStdString();
        for (int i = 0; i < 3; ++i)
            view.RenderFrame(frame);
        EXPECT_EQ(PanelPictureFileReads(), reads + (c.readOnce ? 1 : 0));  // not read again
        EXPECT_EQ(Errors(), said);                                          // said once
        // Replaced by a picture, it shows at the next paint: the file's stamp changed.
        QImage small(8, 8, QImage::Format_RGB32);
        small.fill(Qt::red);
        ASSERT_TRUE(small.save(path, "PNG"));
        view.RenderFrame(frame);
        EXPECT_FALSE(PanelPictureFailed(path));
        EXPECT_EQ(QColor(frame.pixel(50, 50)), QColor(Qt::red));
    }
    // A missing file is remembered too, and shows once it is made.
    const QString missing = home.filePath("later.png");
    Show(missing, 100, 100);
    view.RenderFrame(frame);
    EXPECT_TRUE(PanelPictureFailed(missing));
    Picture("later.png", Qt::green);
    view.RenderFrame(frame);
    EXPECT_EQ(QColor(frame.pixel(50, 50)), QColor(Qt::green));
}

// A picture is decoded at the size it is shown (never above its own), once; a larger showing decodes it again.
TEST_F(Pictures, DecodedAtTheSizeShownAndKept)
{
    EXPECT_EQ(PanelPictureDecodeSize(QSize(400, 200), QSize(40, 40)), QSize(40, 20));
    EXPECT_EQ(PanelPictureDecodeSize(QSize(400, 200), QSize(1000, 1000)), QSize(400, 200));
    EXPECT_EQ(PanelPictureDecodeSize(QSize(400, 200), QSize(0, 0)), QSize(400, 200));
    EXPECT_EQ(PanelPictureDecodeSize(QSize(1, 5000), QSize(10, 10)), QSize(1, 10));
    // Never more than the pixmap cache keeps.
    const QSize big = PanelPictureDecodeSize(QSize(16384, 4096), QSize(1000000, 1000000));
    EXPECT_LE(qint64(big.width()) * big.height() * 4, qint64(QPixmapCache::cacheLimit()) * 1024 / 2);
    EXPECT_NEAR(double(big.width()) / big.height(), 4.0, 0.01);

    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString path = home.filePath("wide.png");
    ASSERT_TRUE(picture.save(path));
    Show(path, 40, 40);
    QUIPanelView view;
    QImage frame(300, 300, QImage::Format_ARGB32_Premultiplied);
    view.RenderFrame(frame);
    QPixmap hit;
    ASSERT_TRUE(QPixmapCache::find(path, &hit));
    EXPECT_EQ(hit.size(), QSize(40, 20));
    EXPECT_EQ(QColor(frame.pixel(20, 20)), QColor(Qt::blue));
    const qint64 key = hit.cacheKey();
    view.RenderFrame(frame);
    ASSERT_TRUE(QPixmapCache::find(path, &hit));
    EXPECT_EQ(hit.cacheKey(), key);  // not decoded again
    Show(path, 200, 200);
    view.RenderFrame(frame);
    ASSERT_TRUE(QPixmapCache::find(path, &hit));
    EXPECT_EQ(hit.size(), QSize(200, 100));
    EXPECT_EQ(QColor(frame.pixel(190, 100)), QColor(Qt::blue));
    EXPECT_EQ(Errors(), L"");
}

}  // namespace
