#include <orvane/hostfile.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OrvaneSDK {
namespace {

constexpr wchar_t kEscapeBase = 0xDC00;  // U+DC00 + byte (U+DC80 to U+DCFF): a byte that is not UTF-8

std::wstring Reason(const std::wstring& path, int err)
{
    return path + L": " + DecodeFileName(std::strerror(err));
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, int& err)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        if (n == 0) {
            err = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

std::wstring DecodeFileName(const std::string& native)
{
    std::wstring out;
    out.reserve(native.size());
    const auto* s = reinterpret_cast<const unsigned char*>(native.data());
    const std::size_t n = native.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        int len = 0;
        char32_t cp = 0, min = 0;
        if (c < 0x80) {
            out += static_cast<wchar_t>(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        }
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= n;
        for (int k = 1; ok && k < len; ++k) {
            const unsigned char t = s[i + static_cast<std::size_t>(k)];
            ok = (t & 0xC0) == 0x80;
            cp = (cp << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) {
            out += static_cast<wchar_t>(cp);
            i += static_cast<std::size_t>(len);
        } else {
            out += static_cast<wchar_t>(kEscapeBase + c);
            ++i;
        }
    }
    return out;
}

std::string EncodeFileName(const std::wstring& name)
{
    std::string out;
    out.reserve(name.size());
    for (wchar_t w : name) {
        const auto cp = static_cast<std::uint32_t>(w);
        if (cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF) {
            out += static_cast<char>(cp - kEscapeBase);
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000 && !(cp >= 0xD800 && cp <= 0xDFFF)) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp >= 0x10000 && cp <= 0x10FFFF) {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += "\xEF\xBF\xBD";  // a lone surrogate or no code point at all: the replacement character
        }
    }
    return out;
}

bool WriteFileReplacing(const std::wstring& path, const void* data, std::size_t size, std::wstring& error)
{
    namespace fs = std::filesystem;
    if (path.empty()) {
        error = L"no file name given";
        return false;
    }
    std::string target = EncodeFileName(path);
    if (target.find('\0') != std::string::npos) {
        error = path + L": the name holds a null character";
        return false;
    }
    // Replace what a symbolic link points at, not the link.
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (ec) {
            error = Reason(path, ec.value());
            return false;
        }
        target = resolved.string();
    }
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        error = Reason(path, EISDIR);
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    int err = 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe cannot be replaced by a rename: it is written as it is.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            error = Reason(path, errno);
            return false;
        }
        bool ok = WriteAll(fd, bytes, size, err);
        if (::close(fd) != 0 && ok) {
            err = errno;
            ok = false;
        }
        if (!ok)
            error = Reason(path, err);
        return ok;
    }

    const fs::path t(target);
    const std::string dir = t.has_parent_path() ? t.parent_path().string() : std::string(".");
    std::string temp = (fs::path(dir) / ("." + t.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        const int why = errno;
        // No right to make a file beside it: an existing file the user may write is written in place.
        if (exists && (why == EACCES || why == EPERM || why == EROFS) && ::access(target.c_str(), W_OK) == 0) {
            const int out = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            bool ok = out >= 0;
            if (!ok)
                err = errno;
            ok = ok && WriteAll(out, bytes, size, err);
            if (out >= 0 && ::close(out) != 0 && ok)
                ok = false, err = errno;
            if (!ok)
                error = Reason(path, err);
            return ok;
        }
        error = Reason(path, why);
        return false;
    }
    bool ok = true;
    if (::fchmod(fd, exists ? (st.st_mode & 07777) : NewFileMode()) != 0)
        ok = false, err = errno;
    ok = ok && WriteAll(fd, bytes, size, err);
    if (ok && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        ok = false, err = errno;
    if (::close(fd) != 0 && ok)
        ok = false, err = errno;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0)
        ok = false, err = errno;
    if (!ok) {
        ::unlink(temp.c_str());
        error = Reason(path, err);
    }
    return ok;
}

bool ReadWholeFile(const std::wstring& path, std::vector<std::uint8_t>& bytes, std::wstring& error)
{
    const std::string native = EncodeFileName(path);
    if (path.empty() || native.find('\0') != std::string::npos) {
        error = path.empty() ? std::wstring(L"no file name given") : path + L": the name holds a null character";
        return false;
    }
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = Reason(path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        error = err == EISDIR ? Reason(path, err) : path + L": not a plain file";
        return false;
    }
    std::vector<std::uint8_t> data;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            error = Reason(path, err);
            return false;
        }
        if (n == 0)
            break;
        data.insert(data.end(), chunk, chunk + n);
    }
    ::close(fd);
    bytes.swap(data);
    return true;
}

}  // namespace OrvaneSDK
