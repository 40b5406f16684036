// renderPoseKitView: the script primitive that paints the active pose kit's thumbnail grid as the manager's view
// shows it (no selection, hover or drag) and saves the picture as a PNG file.
//     renderPoseKitView "path.png" width:320   -> true when the file was written
// The width defaults to three cards; the height is the grid's own. The file is written beside and renamed, so a
// failed write leaves the old file and answers false.
#include "poses/posekitview.h"

#include <orvane/render.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <QImage>

namespace {

const bool registered = [] {
    OrvaneSDK::ScriptBridge::RegisterPrimitive(
        L"renderPoseKitView", [](OrvaneSDK::Script::Engine&, OrvaneSDK::Script::Args& args) {
            using OrvaneSDK::Script::Value;
            args.CheckCount(L"renderPoseKitView", 1);
            const std::wstring path = args[0].AsString();
            QPoseKitView view;
            int w = view.GetPoseRect(2).right() + 1 + view.GetPoseRect(0).left();
            if (const Value* v = args.Keyword(L"width"))
                w = v->ToInt();
            if (path.empty() || w < 1 || w > 16384)
                return Value::Bool(false);
            view.resize(w, 10);
            view.UpdateMinimumHeight();
            view.resize(w, view.minimumHeight());
            QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
            view.render(&image);
            return Value::Bool(WriteImagePNG(image, path));
        });
    return true;
}();

}  // namespace
