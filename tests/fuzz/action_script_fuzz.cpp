// libFuzzer target: the UI action's script file. Any bytes are read into the action's script text (a byte-order
// mark dropped, the rest as UTF-8) and parsed as the action would run it; nothing is run.
#include "uipanel/uiactionscriptdlg.h"

#include "script/ast.h"

#include <orvane/hostfile.h>

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("action_script_fuzz-" + std::to_string(::getpid()) + ".ms")).string();
    std::wstring error;
    if (!OrvaneSDK::WriteFileReplacing(OrvaneSDK::DecodeFileName(path), data, size, error))
        return 0;
    QString text;
    if (!QUIPanelSetScriptDlg::ReadScriptFile(QString::fromStdString(path), text))
        std::abort();  // a plain file that exists is always read
    // What the dialog saves reads back the same (a leading U+FEFF is read as a byte-order mark).
    if (!QUIPanelSetScriptDlg::WriteScriptFile(QString::fromStdString(path), text))
        std::abort();
    QString again;
    const QString expected = text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    if (!QUIPanelSetScriptDlg::ReadScriptFile(QString::fromStdString(path), again) || again != expected)
        std::abort();
    try {
        OrvaneSDK::Script::Parse(text.toStdWString(), L"action.ms");
    } catch (const OrvaneSDK::Script::ScriptError&) {
    }
    return 0;
}
