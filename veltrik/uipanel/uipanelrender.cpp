// renderUIPanel: the script primitive that paints the active UI panel as the panel view shows it (in the current
// mode, without hover or drag state) and saves the picture as a PNG file.
//     renderUIPanel "path.png" width:600 height:400   -> true when the file was written
// Width and height default to the view's own size for the panel (its controls plus a margin, at least 600 x 400
// times the UI scale); a side is 1 to 16384 pixels, and a panel whose own size is larger is refused as too large to
// render whole (a width and a height given render its top-left part). With no panel active (or an active node that
// holds no panel) it writes nothing and answers false. The file is written beside and renamed, so a failed write
// leaves the old file. Every refusal answers false and prints the reason on the listener's error output
// ("-- Cannot write NAME: reason", "-- renderUIPanel: ...").
#include "uipanel/uipanelview.h"

#include "extra/fileio.h"
#include "veltrikinterface.h"

#include <orvane/hostfile.h>
#include <orvane/node.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <QBuffer>
#include <QImage>

namespace {

// The largest side of a rendered picture, in pixels.
constexpr int kMaxRenderSide = 16384;

const bool registered = [] {
    OrvaneSDK::ScriptBridge::RegisterPrimitive(
        L"renderUIPanel", [](OrvaneSDK::Script::Engine&, OrvaneSDK::Script::Args& args) {
            using OrvaneSDK::Script::Value;
            args.CheckCount(L"renderUIPanel", 1);
            const std::wstring path = args[0].AsString();
            QUIPanelView view;
            view.UpdateViewSize();
            int w = view.width(), h = view.height();
            const Value* givenW = args.Keyword(L"width");
            const Value* givenH = args.Keyword(L"height");
            if (givenW)
                w = givenW->ToInt();
            if (givenH)
                h = givenH->ToInt();
            if (path.empty()) {
                Veltrik::ReportFileError(L"renderUIPanel: no file name given");
                return Value::Bool(false);
            }
            if (!QUIPanelView::GetViewPanel()) {
                // Nothing to draw: a blank picture would pass for the panel.
                INode* active = GetActiveUIPanelNode();
                Veltrik::ReportFileError(
                    active ? L"renderUIPanel: the active panel node " + std::wstring(active->GetName()) +
                                 L" holds no UI panel: set Veltrik.activeUIPanel to a panel's node"
                           : std::wstring(L"renderUIPanel: no panel is active: set Veltrik.activeUIPanel to a "
                                          L"panel's node, or open one in the panel manager"));
                return Value::Bool(false);
            }
            auto fits = [](int side) { return side >= 1 && side <= kMaxRenderSide; };
            const std::wstring most = std::to_wstring(kMaxRenderSide);
            if ((givenW && !fits(w)) || (givenH && !fits(h))) {
                Veltrik::ReportFileError(L"renderUIPanel: the width and the height are 1 to " + most + L" pixels");
                return Value::Bool(false);
            }
            if (!fits(w) || !fits(h)) {
                // The size is the panel's own: its controls reach too far for one picture.
                Veltrik::ReportFileError(L"renderUIPanel: the panel is too large to render whole (" +
                                         std::to_wstring(w) + L" x " + std::to_wstring(h) + L" pixels; at most " +
                                         most + L" a side): give a width and a height");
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
