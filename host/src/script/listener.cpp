// The listener (script output) and the entry points that run script text for host and plug-in code.
#include <orvane/script.h>

#include <cstdio>
#include <cwchar>

namespace OrvaneSDK::Script {

// ---------------------------------------------------------------- listener
namespace {
// The text goes out as UTF-8 bytes through fwrite, which takes an explicit length, so a null
// character inside the text does not cut it short. Byte output also matters because C does not let
// one stream mix byte and wide calls.
void ToStream(FILE* f, const std::wstring& text)
{
    std::string bytes = ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
}
}  // namespace

// Exactly one destination gets the text: an output sink wins over the mode, then comes the
// console, and otherwise the text gathers in output_ until TakeOutput or Clear.
void Listener::Write(const std::wstring& text)
{
    if (text.empty())
        return;
    if (outSink_)
        outSink_(text);
    else if (mode_ == Mode::Console)
        ToStream(stdout, text);
    else
        output_ += text;
}

void Listener::Write(const wchar_t* text)
{
    if (text)
        Write(std::wstring(text));
}

// Formats the whole text first and hands it to Write, so the sink and mode rules apply here too. A
// null format writes nothing.
void Listener::Printf(const wchar_t* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    std::wstring text = FormatPrintf(format, args);
    va_end(args);
    Write(text);
}

// Only console output is buffered by a stream; with a sink or in a gathering mode there is nothing
// to push out.
void Listener::Flush()
{
    if (!outSink_ && mode_ == Mode::Console)
        std::fflush(stdout);
}

// Follows the same choice as Write but with its own sink and its own buffer, so one side can be
// redirected while the other still follows the mode.
void Listener::WriteError(const std::wstring& text)
{
    if (text.empty())
        return;
    if (errSink_) {
        errSink_(text);
    } else if (mode_ == Mode::Console) {
        // Ordinary output already buffered is pushed out first, so that on a shared terminal the
        // error appears after the text that preceded it.
        std::fflush(stdout);
        ToStream(stderr, text);
        std::fflush(stderr);
    } else {
        errors_ += text;
    }
}

void Listener::SetMode(Mode mode) { mode_ = mode; }

// Replaces both sinks at once. An empty function removes that sink, and its side goes back to
// following the mode.
void Listener::SetSinks(std::function<void(const std::wstring&)> out, std::function<void(const std::wstring&)> err)
{
    outSink_ = std::move(out);
    errSink_ = std::move(err);
}

// The swap hands over the gathered text without copying it and leaves output_ empty for the next
// run. Gathered errors stay in errors_.
std::wstring Listener::TakeOutput()
{
    std::wstring out;
    out.swap(output_);
    return out;
}

void Listener::Clear()
{
    output_.clear();
    errors_.clear();
}

// ---------------------------------------------------------------- printf
std::wstring FormatPrintf(const wchar_t* format, va_list args)
{
    // Each directive is parsed by hand, its argument is read with the type its length calls for,
    // and a rebuilt directive goes to swprintf for numbers and pointers. Characters and texts are
    // padded here instead.
    std::wstring out;
    if (!format)
        return out;
    const wchar_t* p = format;
    while (*p) {
        if (*p != L'%') {
            out += *p++;
            continue;
        }
        // The start of the directive is remembered so that one which is unknown or cut off can be
        // copied to the output as written.
        const wchar_t* start = p++;
        if (*p == L'%') {
            out += L'%';
            ++p;
            continue;
        }
        std::wstring flags;
        while (*p && std::wcschr(L"-+ #0", *p))
            flags += *p++;
        // -1 means not given, which must stay distinct from 0: "%.0f" asks for no decimals, while
        // "%f" uses the default.
        int width = -1, precision = -1;
        if (*p == L'*') {
            width = va_arg(args, int);
            ++p;
            // As in C, a negative width passed through * means left alignment with the positive
            // width.
            if (width < 0) {
                flags += L'-';
                width = -width;
            }
        } else {
            while (*p >= L'0' && *p <= L'9') {
                // Builds the number digit by digit: for "%12d" width goes from -1 to 1, then to
                // 12.
                width = (width < 0 ? 0 : width) * 10 + (*p - L'0');
                if (width > 4096)
                    width = 4096;
                ++p;
            }
        }
        if (*p == L'.') {
            ++p;
            precision = 0;
            if (*p == L'*') {
                // A negative precision passed through * stays negative and so counts as not given
                // in the tests below.
                precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= L'0' && *p <= L'9') {
                    precision = precision * 10 + (*p - L'0');
                    if (precision > 4096)
                        precision = 4096;
                    ++p;
                }
            }
        }
        // Length: h hh l ll L z j t I I32 I64
        enum { None, H, HH, L_, LL, Z, J, T, BigL } len = None;
        if (*p == L'h') {
            len = H;
            if (*++p == L'h') { len = HH; ++p; }
        } else if (*p == L'l') {
            len = L_;
            if (*++p == L'l') { len = LL; ++p; }
        } else if (*p == L'L') { len = BigL; ++p; }
        else if (*p == L'z') { len = Z; ++p; }
        else if (*p == L'j') { len = J; ++p; }
        else if (*p == L't') { len = T; ++p; }
        else if (*p == L'I') {
            if (p[1] == L'6' && p[2] == L'4') { len = LL; p += 3; }
            else if (p[1] == L'3' && p[2] == L'2') { len = None; p += 3; }
            else { len = Z; ++p; }
        }
        wchar_t conv = *p;
        // The format ended inside a directive, so "50%" keeps its final percent sign.
        if (!conv) {
            out.append(start, p);
            break;
        }
        ++p;
        std::wstring directive = L"%" + flags;
        if (width >= 0)
            directive += std::to_wstring(width);
        if (precision >= 0 && conv != L'c')
            directive += L"." + std::to_wstring(precision);
        wchar_t buf[512];
        // Expects the argument already read and widened to match lengthMod, since swprintf trusts
        // the directive. A result that does not fit the 512-character buffer makes swprintf return
        // a negative number and prints as a question mark.
        auto emit = [&](auto value, const wchar_t* lengthMod) {
            std::wstring s = directive + lengthMod + std::wstring(1, conv);
            int n = std::swprintf(buf, 512, s.c_str(), value);
            if (n >= 0)
                out.append(buf, static_cast<size_t>(n));
            else
                out += L"?";
        };
        // Precision cuts the text before width pads it: "%5.2s" with "abc" gives three spaces and
        // "ab".
        auto pad = [&](const std::wstring& text) {
            std::wstring t = precision >= 0 && static_cast<size_t>(precision) < text.size() ? text.substr(0, static_cast<size_t>(precision)) : text;
            size_t w = width > 0 ? static_cast<size_t>(width) : 0;
            if (t.size() < w) {
                if (flags.find(L'-') != std::wstring::npos)
                    t += std::wstring(w - t.size(), L' ');
                else
                    t = std::wstring(w - t.size(), L' ') + t;
            }
            out += t;
        };
        switch (conv) {
        case L'd': case L'i':
            switch (len) {
            case LL: case J: emit(va_arg(args, long long), L"ll"); break;
            case L_: emit(va_arg(args, long), L"l"); break;
            case Z: case T: emit(static_cast<long long>(va_arg(args, std::ptrdiff_t)), L"ll"); break;
            // Small types arrive promoted to int, so the value is read as int and narrowed here:
            // 65537 with "%hd" prints 1.
            case H: emit(static_cast<int>(static_cast<short>(va_arg(args, int))), L""); break;
            case HH: emit(static_cast<int>(static_cast<signed char>(va_arg(args, int))), L""); break;
            default: emit(va_arg(args, int), L""); break;
            }
            break;
        case L'u': case L'x': case L'X': case L'o':
            switch (len) {
            case LL: case J: emit(va_arg(args, unsigned long long), L"ll"); break;
            case L_: emit(va_arg(args, unsigned long), L"l"); break;
            case Z: case T: emit(static_cast<unsigned long long>(va_arg(args, size_t)), L"ll"); break;
            case H: emit(static_cast<unsigned>(static_cast<unsigned short>(va_arg(args, unsigned))), L""); break;
            case HH: emit(static_cast<unsigned>(static_cast<unsigned char>(va_arg(args, unsigned))), L""); break;
            default: emit(va_arg(args, unsigned), L""); break;
            }
            break;
        case L'f': case L'F': case L'e': case L'E': case L'g': case L'G': case L'a': case L'A':
            if (len == BigL)
                emit(va_arg(args, long double), L"L");
            else
                emit(va_arg(args, double), L"");
            break;
        case L'c': {
            int c = va_arg(args, int);
            pad(std::wstring(1, len == H ? static_cast<wchar_t>(static_cast<unsigned char>(c)) : static_cast<wchar_t>(c)));
            break;
        }
        case L's': case L'S': {
            // Plain %s takes wide text and plain %S narrow text; h forces narrow for both, and l
            // makes %S wide. Narrow text is read as UTF-8.
            bool narrow = len == H || (conv == L'S' && len != L_);
            if (narrow) {
                const char* s = va_arg(args, const char*);
                pad(s ? FromUtf8(s) : std::wstring(L"(null)"));
            } else {
                const wchar_t* s = va_arg(args, const wchar_t*);
                pad(s ? std::wstring(s) : std::wstring(L"(null)"));
            }
            break;
        }
        case L'p':
            emit(va_arg(args, void*), L"");
            break;
        // The argument still has to be consumed, or the directives after it would read the wrong
        // ones.
        case L'n':
            (void)va_arg(args, void*);  // writing through it is not supported
            break;
        default:
            // An unknown conversion is copied as written and takes no value argument, because its
            // type cannot be known.
            out.append(start, p);
            break;
        }
    }
    return out;
}

// ---------------------------------------------------------------- running text from host code
namespace {
FPValueFiller g_filler = nullptr;
}

void SetFPValueFiller(FPValueFiller filler) { g_filler = filler; }

// Runs the text on the current engine and returns whether it succeeded. Errors reach the listener
// unless quietErrors is set without logQuietErrors; result is written only on success.
bool Execute(const wchar_t* text, bool quietErrors, Value* result, bool logQuietErrors)
{
    Engine& engine = Engine::Current();
    if (!text) {
        if (!quietErrors || logQuietErrors)
            engine.listener().WriteError(L"-- Runtime error: no script text\n");
        return false;
    }
    RunResult r = engine.Run(text);
    if (!r.ok) {
        if (!quietErrors || logQuietErrors)
            engine.listener().WriteError(r.ErrorReport() + L"\n");
        return false;
    }
    if (result)
        *result = r.value;
    return true;
}

}  // namespace OrvaneSDK::Script

// The script value is converted by the filler registered through SetFPValueFiller. Without a
// filler or after a failed run, result is left untouched; the return value reports only whether
// the script ran.
bool ExecuteOrvaneScriptScript(const wchar_t* text, bool quietErrors, FPValue* result, bool logQuietErrors)
{
    OrvaneSDK::Script::Value value;
    bool ok = OrvaneSDK::Script::Execute(text, quietErrors, &value, logQuietErrors);
    if (ok && result && OrvaneSDK::Script::g_filler)
        OrvaneSDK::Script::g_filler(value, result);
    return ok;
}
