// renderUIPanel: the script primitive that paints the active UI panel as the panel view shows it (in the current
// mode, without hover or drag state) and saves the picture as a PNG file.
//     renderUIPanel "path.png" width:600 height:400   -> true when the file was written
// Width and height default to the view's own size for the panel (its controls plus a margin, at least 600 x 400
// times the UI scale); the file is written beside and renamed, so a failed write leaves the old file, answers false
// and prints the reason on the listener's error output ("-- Cannot write NAME: reason").
#include "uipanel/uipanelview.h"

#include "extra/fileio.h"

#include <orvane/hostfile.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <QBuffer>
#include <QImage>

namespace {

const bool registered = [] {
    OrvaneSDK::ScriptBridge::RegisterPrimitive(
        L"renderUIPanel", [](OrvaneSDK::Script::Engine&, OrvaneSDK::Script::Args& args) {
            using OrvaneSDK::Script::Value;
            args.CheckCount(L"renderUIPanel", 1);
            const std::wstring path = args[0].AsString();
            QUIPanelView view;
            view.UpdateViewSize();
            int w = view.width(), h = view.height();
            if (const Value* v = args.Keyword(L"width"))
                w = v->ToInt();
            if (const Value* v = args.Keyword(L"height"))
                h = v->ToInt();
            if (path.empty()) {
                Veltrik::ReportFileError(L"renderUIPanel: no file name given");
                return Value::Bool(false);
            }
            if (w < 1 || h < 1 || w > 16384 || h > 16384) {
                Veltrik::ReportFileError(L"renderUIPanel: the width and the height are 1 to 16384 pixels");
                return Value::Bool(false);
            }
            QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
            view.RenderFrame(image);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            std::wstring why;
            if (!image.save(&buffer, "PNG"))
                why = path + L": cannot encode the picture as PNG";
            else if (OrvaneSDK::WriteFileReplacing(path, bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                                   why))
                return Value::Bool(true);
            Veltrik::ReportFileError(L"Cannot write " + why);
            return Value::Bool(false);
        });
    return true;
}();

}  // namespace
