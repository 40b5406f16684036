#include <orvane/hostfile.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OrvaneSDK {
namespace {

constexpr wchar_t kEscapeBase = 0xDC00;  // U+DC00 + byte (U+DC80 to U+DCFF): a byte that is not UTF-8
constexpr const char* kTempName = ".orvane-XXXXXX";  // the temporary file beside a target (mkstemp's pattern)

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

std::string NativeFilePath(const std::wstring& path)
{
    for (wchar_t c : path) {
        const auto cp = static_cast<std::uint32_t>(c);
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF && !(cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF)))
            return std::string();
    }
    std::string out = EncodeFileName(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

namespace {

// The native path of a host path, or false with the reason.
bool Native(const std::wstring& path, std::string& native, std::wstring& error)
{
    native = NativeFilePath(path);
    if (!native.empty())
        return true;
    if (path.empty())
        error = L"no file name given";
    else if (path.find(L'\0') != std::wstring::npos)
        error = path + L": the name holds a null character";
    else
        error = path + L": not a valid file name";
    return false;
}

// The folder of a native path, ending in "/" ("" for a bare name: the current folder).
std::string FolderOf(const std::string& native)
{
    const std::size_t slash = native.rfind('/');
    return slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
}

// Follows the symbolic links the path names (a link to a link too), so that a write lands in the file they lead to,
// also when that file does not exist yet. False with the reason for a loop or a link that cannot be read.
bool FollowLinks(std::string& native, int& err)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(native.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;  // not a link (or nothing there yet): the write itself tells what is wrong
        std::string to(PATH_MAX + 1, '\0');
        const ssize_t n = ::readlink(native.c_str(), to.data(), to.size());
        if (n < 0 || static_cast<std::size_t>(n) >= to.size()) {
            err = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        to.resize(static_cast<std::size_t>(n));
        // A relative link is read from the folder the link is in.
        native = to.empty() || to[0] == '/' ? to : FolderOf(native) + to;
    }
    err = ELOOP;
    return false;
}

// Writes the whole content over an existing file that cannot be replaced by a rename (no file can be made in its
// folder). Room for the content is reserved first; when that fails the file is left as it was.
bool WriteInPlace(const std::string& target, const std::uint8_t* bytes, std::size_t size, int& err)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        err = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        return false;
    }
    const off_t oldSize = st.st_size;
    rlimit lim {};
    if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(size) > lim.rlim_cur) {
        ::close(fd);
        err = EFBIG;
        return false;
    }
    if (size > 0) {
        // Allocates every block the content needs (holes of a sparse file included); no data changes.
        int r;
        do
            r = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
        while (r != 0 && errno == EINTR);
        // A file system that cannot reserve room: only content that fits in the old size is written.
        const bool unsupported = r != 0 && (errno == EOPNOTSUPP || errno == ENOSYS);
        if (r != 0 && !(unsupported && static_cast<off_t>(size) <= oldSize)) {
            err = unsupported ? EOPNOTSUPP : errno;
            struct stat now {};
            if (::fstat(fd, &now) == 0 && now.st_size != oldSize && ::ftruncate(fd, oldSize) != 0)
                err = errno;
            ::close(fd);
            return false;
        }
    }
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < size) {
        const ssize_t n = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false, err = n < 0 ? errno : ENOSPC;
        else
            done += static_cast<std::size_t>(n);
    }
    if (ok && ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        ok = false, err = errno;
    if (ok && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        ok = false, err = errno;
    if (::close(fd) != 0 && ok)
        ok = false, err = errno;
    return ok;
}

}  // namespace

bool WriteFileReplacing(const std::wstring& path, const void* data, std::size_t size, std::wstring& error)
{
    std::string target;
    if (!Native(path, target, error))
        return false;
    // Replace what a symbolic link points at, not the link (a link to no file yet makes that file).
    if (int why = 0; !FollowLinks(target, why)) {
        error = Reason(path, why);
        return false;
    }
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        error = Reason(path, EISDIR);
        return false;
    }
    // A file nobody may write stays as it is, for every user: a rename beside it needs only a writable folder.
    if (exists && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
        error = path + L": the file is read-only";
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    int err = 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe cannot be replaced by a rename: it is written as it is. A pipe no program reads
        // fails at once instead of waiting for a reader.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            error = errno == ENXIO && S_ISFIFO(st.st_mode) ? path + L": no program reads this pipe"
                                                            : Reason(path, errno);
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        bool ok = WriteAll(fd, bytes, size, err);
        if (::close(fd) != 0 && ok) {
            err = errno;
            ok = false;
        }
        if (!ok)
            error = Reason(path, err);
        return ok;
    }

    // A short name of its own: the target's name may already take all the room a name has.
    std::string temp = FolderOf(target) + kTempName;
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        const int why = errno;
        // No right to make a file beside it: an existing file the user may write is written in place.
        if (exists && (why == EACCES || why == EPERM || why == EROFS) && ::access(target.c_str(), W_OK) == 0) {
            if (WriteInPlace(target, bytes, size, err))
                return true;
            // Room could not be reserved on this file system: the reason is the folder's.
            error = Reason(path, err == EOPNOTSUPP ? why : err);
            return false;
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

namespace {

// The reason a path that exists is not read: a folder, or anything else that is not a plain file.
std::wstring NotPlain(const std::wstring& path, mode_t mode)
{
    return S_ISDIR(mode) ? Reason(path, EISDIR) : path + L": not a plain file";
}

}  // namespace

bool CheckPlainFile(const std::wstring& path, std::wstring& error, std::uint64_t* size)
{
    std::string native;
    if (!Native(path, native, error))
        return false;
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        error = Reason(path, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = NotPlain(path, st.st_mode);
        return false;
    }
    if (size)
        *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

namespace {

// Opens a plain file for reading (checked before it is opened and again once open); -1 with error set otherwise.
int OpenPlainFile(const std::wstring& path, struct stat& st, std::wstring& error)
{
    std::string native;
    if (!CheckPlainFile(path, error) || !Native(path, native, error))
        return -1;
    // Opened without waiting, in case the name was changed into a pipe since the check.
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = Reason(path, errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = NotPlain(path, st.st_mode);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// read() retried when a signal interrupts it: the bytes read, 0 at the end, or -1 with errno.
ssize_t ReadRetrying(int fd, void* buf, std::size_t n)
{
    for (;;) {
        const ssize_t got = ::read(fd, buf, n);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

}  // namespace

bool ReadFileStart(const std::wstring& path, std::size_t count, std::vector<std::uint8_t>& bytes,
                   std::uint64_t& size, std::wstring& error)
{
    struct stat st {};
    const int fd = OpenPlainFile(path, st, error);
    if (fd < 0)
        return false;
    std::vector<std::uint8_t> data(std::min<std::uint64_t>(count, static_cast<std::uint64_t>(st.st_size)));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ReadRetrying(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            error = Reason(path, err);
            return false;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(done);
    bytes.swap(data);
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

namespace {

std::wstring TooLarge(const std::wstring& path, std::uint64_t size, std::uint64_t maxSize)
{
    return path + L": the file is " + std::to_wstring(size) + L" bytes long, more than the " +
           std::to_wstring(maxSize) + L" bytes this reader takes";
}

}  // namespace

bool ReadWholeFile(const std::wstring& path, std::vector<std::uint8_t>& bytes, std::wstring& error,
                   std::uint64_t maxSize)
{
    struct stat st {};
    const int fd = OpenPlainFile(path, st, error);
    if (fd < 0)
        return false;
    // Refused before a byte is read (and before room is taken for it).
    if (static_cast<std::uint64_t>(st.st_size) > maxSize) {
        ::close(fd);
        error = TooLarge(path, static_cast<std::uint64_t>(st.st_size), maxSize);
        return false;
    }
    std::vector<std::uint8_t> data;
    // Room for the size the file has now: a large file is read into one block instead of through ever larger ones,
    // each copied and faulted in again (a file that grows meanwhile is still read to its end, up to the limit).
    try {
        data.reserve(static_cast<std::size_t>(st.st_size));
    } catch (const std::exception&) {
        ::close(fd);
        error = Reason(path, ENOMEM);
        return false;
    }
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ReadRetrying(fd, chunk, sizeof chunk);
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            error = Reason(path, err);
            return false;
        }
        if (n == 0)
            break;
        if (static_cast<std::uint64_t>(n) > maxSize - data.size()) {
            ::close(fd);
            error = path + L": the file grew past the " + std::to_wstring(maxSize) +
                    L" bytes this reader takes while it was read";
            return false;
        }
        try {
            data.insert(data.end(), chunk, chunk + n);
        } catch (const std::bad_alloc&) {
            ::close(fd);
            error = Reason(path, ENOMEM);
            return false;
        }
    }
    ::close(fd);
    bytes.swap(data);
    return true;
}

}  // namespace OrvaneSDK

namespace OrvaneSDK {

FileUpdateLock::FileUpdateLock(const std::wstring& path)
{
    std::string native = NativeFilePath(path);
    int err = 0;
    if (native.empty() || !FollowLinks(native, err))
        return;
    const std::string folder = FolderOf(native);
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    int r;
    do
        r = ::flock(fd_, LOCK_EX);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FileUpdateLock::~FileUpdateLock()
{
    if (fd_ >= 0)
        ::close(fd_);  // closing the only descriptor releases the lock
}

}  // namespace OrvaneSDK
