// Wavefront OBJ text for polygon meshes: the reader, the writer, and importing / exporting nodes with them.
#include <orvane/core.h>
#include <orvane/hostfile.h>
#include <orvane/mesh.h>
#include <orvane/node.h>
#include <orvane/object.h>

#include <QFileInfo>
#include <QString>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace OrvaneSDK {

namespace {

// 2^30 bytes, the 1 GiB that the message in ReadObjMeshFile names; change both together.
constexpr qint64 kMaxObjFileBytes = qint64(1) << 30;

std::wstring LineError(std::size_t line, const wchar_t* what)
{
    return L"line " + std::to_wstring(line) + L": " + what;
}

// Carriage return counts as blank, so files with CRLF line ends need no special case. Newline is
// absent because the lines are already split at it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Splits a line into its blank-separated words.
void Words(std::string_view line, std::vector<std::string_view>& out)
{
    // The words are views into the text of the line and are valid only as long as that text is.
    // Runs of blanks yield no empty words.
    out.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i]))
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
}

bool ParseFloat(std::string_view w, float& out)
{
    // from_chars takes no leading '+'.
    if (!w.empty() && w.front() == '+')
        w.remove_prefix(1);
    // The whole word has to be used up, so "1.5x" fails. from_chars accepts "nan" and "inf", which
    // the finite test then turns away.
    const char* end = w.data() + w.size();
    auto [ptr, ec] = std::from_chars(w.data(), end, out);
    return ec == std::errc() && ptr == end && std::isfinite(out);
}

// The vertex index of a face corner ("v", "v/vt", "v//vn", "v/vt/vn") as a 0-based index, or -1 when it names no
// vertex read so far.
int CornerIndex(std::string_view w, int vertexCount)
{
    const std::size_t slash = w.find('/');
    // Only the part before the first slash matters here: "7/2/5" is read as 7.
    if (slash != std::string_view::npos)
        w = w.substr(0, slash);
    std::int64_t k = 0;
    const char* end = w.data() + w.size();
    auto [ptr, ec] = std::from_chars(w.data(), end, k);
    if (ec != std::errc() || ptr != end || k == 0)
        return -1;
    // OBJ counts vertices from 1, and negative numbers count back from the latest one. With 4
    // vertices read, "1" gives 0, "-1" gives 3, and "5" gives 4, which is out of range and becomes
    // -1.
    const std::int64_t i = k > 0 ? k - 1 : vertexCount + k;
    return i >= 0 && i < vertexCount ? static_cast<int>(i) : -1;
}

// Shortest text that reads back as the same float.
void AppendFloat(std::string& out, float f)
{
    char buf[32];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof(buf), f);
    out.append(buf, ec == std::errc() ? ptr : buf);
}

std::string Utf8(const std::wstring& s) { return QString::fromStdWString(s).toStdString(); }

}  // namespace

// Takes the "v" and "f" lines and passes over other keywords. The result is built aside and moved
// into mesh only on success, so an error leaves the caller's mesh untouched; error may be null.
bool ParseObjMesh(const char* data, std::size_t size, MNMesh& mesh, std::wstring* error)
{
    auto fail = [&](std::wstring text) {
        if (error)
            *error = std::move(text);
        return false;
    };
    MNMesh result;
    std::vector<std::string_view> words;
    std::vector<int> corners;
    // Null data is treated as empty text, which parses successfully into an empty mesh.
    std::string_view text(data ? data : "", data ? size : 0);
    std::size_t lineNo = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        // The last line need not end in a newline.
        if (eol == std::string_view::npos)
            eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        // A comment may also start after data on the same line, so the cut comes before the split
        // into words.
        const std::size_t hash = line.find('#');
        if (hash != std::string_view::npos)
            line = line.substr(0, hash);
        Words(line, words);
        if (words.empty())
            continue;
        if (words[0] == "v") {
            float c[3];
            // Four words are the keyword and three coordinates; further words on the line are
            // ignored.
            if (words.size() < 4)
                return fail(LineError(lineNo, L"a vertex needs three coordinates"));
            for (int k = 0; k < 3; ++k)
                if (!ParseFloat(words[static_cast<std::size_t>(k) + 1], c[k]))
                    return fail(LineError(lineNo, L"a vertex coordinate is not a finite number"));
            result.NewVert(Point3(c[0], c[1], c[2]));
        } else if (words[0] == "f") {
            if (words.size() < 4)
                return fail(LineError(lineNo, L"a face needs at least three corners"));
            corners.clear();
            for (std::size_t k = 1; k < words.size(); ++k) {
                // Looked up against the vertices read so far, since negative numbers count back
                // from this point in the file. A face that refers to a later vertex is therefore
                // an error.
                const int v = CornerIndex(words[k], result.VNum());
                if (v < 0)
                    return fail(LineError(lineNo, L"a face corner names no vertex read so far"));
                corners.push_back(v);
            }
            // The number of corners and their range are already checked, so equal neighbours are
            // the one reason left for NewFace to refuse, as the message says.
            if (result.NewFace(corners) < 0)
                return fail(LineError(lineNo, L"a face uses the same vertex twice in a row"));
        }
    }
    mesh = std::move(result);
    return true;
}

bool ReadObjMeshFile(const std::wstring& path, MNMesh& mesh, std::wstring* error)
{
    std::wstring why;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> bytes;
    // The size is asked for first, so a file over the limit is not read into memory. Such a file
    // passes this condition and gets its own message below.
    if (!OrvaneSDK::CheckPlainFile(path, why, &size) ||
        (size <= static_cast<std::uint64_t>(kMaxObjFileBytes) && !OrvaneSDK::ReadWholeFile(path, bytes, why))) {
        if (error)
            *error = L"cannot read the file: " + why;
        return false;
    }
    if (size > static_cast<std::uint64_t>(kMaxObjFileBytes)) {
        if (error)
            *error = L"the file is larger than 1 GiB";
        return false;
    }
    return ParseObjMesh(reinterpret_cast<const char*>(bytes.data()), bytes.size(), mesh, error);
}

// Writes the parts one after another into one text. Parts without a mesh are skipped, and an empty
// name writes no "o" line.
std::string FormatObjMesh(const std::vector<ObjMeshPart>& parts)
{
    std::string out;
    int base = 1;
    for (const ObjMeshPart& part : parts) {
        if (!part.mesh)
            continue;
        const MNMesh& m = *part.mesh;
        if (!part.name.empty())
            out += "o " + Utf8(part.name) + "\n";
        for (int i = 0; i < m.VNum(); ++i) {
            const Point3 p = part.tm ? m.P(i) * *part.tm : m.P(i);
            out += "v ";
            AppendFloat(out, p.x);
            out += ' ';
            AppendFloat(out, p.y);
            out += ' ';
            AppendFloat(out, p.z);
            out += '\n';
        }
        for (int f = 0; f < m.FNum(); ++f) {
            out += 'f';
            for (int v : m.F(f)->vtx) {
                out += ' ';
                // OBJ numbers vertices through the whole file, so base is 1 plus the vertices of
                // the parts before. After a first part with 4 vertices, vertex 0 of the second is
                // written as 5.
                out += std::to_string(v + base);
            }
            out += '\n';
        }
        base += m.VNum();
    }
    return out;
}

bool WriteObjMeshFile(const std::wstring& path, const std::vector<ObjMeshPart>& parts, std::wstring* error)
{
    const std::string text = FormatObjMesh(parts);
    std::wstring why;
    if (!OrvaneSDK::WriteFileReplacing(path, text.data(), text.size(), why)) {
        if (error)
            *error = L"cannot write the file: " + why;
        return false;
    }
    return true;
}

INode* ImportObjFile(const std::wstring& path, std::wstring* error)
{
    MNMesh mesh;
    if (!ReadObjMeshFile(path, mesh, error))
        return nullptr;
    Interface* ip = GetCOREInterface();
    // The object is only created when there is an interface to take it; a missing interface and a
    // refused node end in the same error.
    INode* node = ip ? ip->CreateObjectNode(new PolyObject(mesh)) : nullptr;
    if (!node) {
        if (error)
            *error = L"cannot create the node";
        return nullptr;
    }
    // Only the last suffix is dropped, so "a.b.obj" names the node "a.b". With an empty base name
    // the node keeps the name it was created with.
    MSTR name(QFileInfo(QString::fromStdWString(path)).completeBaseName().toStdWString());
    if (!name.empty()) {
        ip->MakeNameUnique(name);
        node->SetName(name);
    }
    return node;
}

// Entries that are null or do not evaluate to a PolyObject are left out silently; it is an error
// only when nothing remains.
bool ExportObjFile(const std::wstring& path, const std::vector<INode*>& nodes, TimeValue t, std::wstring* error)
{
    // The states' objects stay valid until the current operation ends; the transforms are kept beside them.
    std::vector<Matrix3> tms;
    std::vector<ObjMeshPart> parts;
    tms.reserve(nodes.size());
    for (INode* node : nodes) {
        if (!node)
            continue;
        const ObjectState& os = node->EvalWorldState(t);
        auto* poly = dynamic_cast<PolyObject*>(os.obj);
        if (!poly)
            continue;
        tms.push_back(node->GetObjectTM(t));
        // The part points at the object's own mesh without copying it. The transform pointer stays
        // null until the loop below.
        parts.push_back({std::wstring(node->GetName()), &poly->mm, nullptr});
    }
    if (parts.empty()) {
        if (error)
            *error = L"no polygon mesh to export";
        return false;
    }
    // The addresses are taken once tms has stopped growing. Both vectors were filled in step, so
    // index i names the same node in each.
    for (std::size_t i = 0; i < parts.size(); ++i)
        parts[i].tm = &tms[i];
    return WriteObjMeshFile(path, parts, error);
}

}  // namespace OrvaneSDK
