// The host clipboard: opaque byte buffers stored under a format number.
//
// Each format number travels under a MIME type of its own ("application/x-orvane-clipboard-format-N"), so the
// data of other programs (text, images ...) is never read as ours and ours never poses as theirs. Putting data
// replaces everything on the clipboard, as emptying it first would. Without a Qt GUI application (a plain
// QCoreApplication, or none) the clipboard lives inside this process only.
#pragma once

#include <orvane/base.h>

#include <QString>

#include <cstddef>
#include <vector>

namespace OrvaneSDK {

// The MIME type under which a format number is stored.
QString ClipboardMimeType(UINT format);

// Replaces the clipboard's content by `size` bytes under `format`. True when the clipboard took them.
bool ClipboardPut(UINT format, const void* data, std::size_t size);
inline bool ClipboardPut(UINT format, const std::vector<BYTE>& bytes)
{
    return ClipboardPut(format, bytes.data(), bytes.size());
}

// Copies the bytes stored under `format` into `out` (its whole content is replaced) and answers true. When the
// clipboard is empty or holds something else, answers false and leaves `out` untouched.
bool ClipboardGet(UINT format, std::vector<BYTE>& out);

// True when the clipboard holds data under `format`.
bool ClipboardHas(UINT format);

// Empties the clipboard (ours and anything else on it).
void ClipboardClear();

// True when the system clipboard (QClipboard) is in use, false for the in-process store.
bool ClipboardIsSystem();

}  // namespace OrvaneSDK
