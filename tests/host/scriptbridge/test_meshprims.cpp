// The mesh primitives of scripts: importFile / exportFile of OBJ files, getNumVerts, getVert and setVert (undoable),
// and their errors.
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/mesh.h>
#include <orvane/node.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <gtest/gtest.h>

#include "bridge_fixture.h"

#include <QTemporaryDir>

using OrvaneSDK::Script::Engine;
using OrvaneSDK::Script::QuoteString;

namespace {

// Sends a triangle from a C++ mesh through an OBJ file into a script, edits it there, exports it
// and reads the result back in C++. Files live in a temporary directory that is a member of the
// fixture, so they last until the test object is destroyed. That directory becomes the home
// directory before the base fixture resets the scene and installs the bridge.
class MeshPrimitivesTest : public BridgeScriptTest {
protected:
    void SetUp() override
    {
        GetCOREInterface()->SetHomeDir(WStr(home.path().toStdWString()));
        BridgeScriptTest::SetUp();
    }
    std::wstring PathOf(const char* name) { return home.filePath(QString::fromLatin1(name)).toStdWString(); }

    QTemporaryDir home;
};

}  // namespace

TEST_F(MeshPrimitivesTest, ImportReadSetUndoAndExport)
{
    MNMesh mesh;
    mesh.NewVert(Point3(1, 0, 0));
    mesh.NewVert(Point3(-1, 0, 0));
    mesh.NewVert(Point3(0, 2, 0));
    mesh.NewFace({0, 1, 2});
    const std::wstring in = PathOf("tri.obj");
    ASSERT_TRUE(OrvaneSDK::WriteObjMeshFile(in, {{L"", &mesh, nullptr}}));
    const std::wstring out = PathOf("out.obj");

    // The steps share one text so that n stays at hand. The expected errors are caught and
    // printed, since an uncaught one would fail the run. Script vertices count from 1: vertex 2 is
    // [-1,0,0], and 4 is just past the end.
    const std::wstring output = Run(
        L"n = importFile " + QuoteString(in) + L" #noPrompt\n"
        L"print n.name\n"
        L"print (getNumVerts n)\n"
        L"print (getVert n 2)\n"
        L"undo on (setVert n 2 [9,9,9])\n"
        L"print (getVert n 2)\n"
        L"undo()\n"
        L"print (getVert n 2)\n"
        L"try (getVert n 4) catch (print (getCurrentException()))\n"
        L"try (setVert n 1 \"up\") catch (print (getCurrentException()))\n"
        L"try (getNumVerts (Point())) catch (print (getCurrentException()))\n"
        L"try (importFile \"nowhere.obj\") catch (print (getCurrentException()))\n"
        L"n.pos = [0,0,10]\n"
        L"select n\n"
        L"print (exportFile " + QuoteString(out) + L" selectedOnly:true)\n");
    EXPECT_EQ(output,
              L"\"tri\"\n"
              L"3\n"
              L"[-1,0,0]\n"
              L"[9,9,9]\n"
              L"[-1,0,0]\n"
              L"\"-- Runtime error: getVert: vertex index out of range (1 to 3): 4\"\n"
              L"\"-- Unable to convert: \\\"up\\\" to type: Point3\"\n"
              L"\"-- Runtime error: getNumVerts: the node's object has no vertices: $Point\"\n"
              L"\"-- Runtime error: importFile failed: cannot read the file: nowhere.obj: No such file or directory: \\\"nowhere.obj\\\"\"\n"
              L"true\n");
    MNMesh back;
    ASSERT_TRUE(OrvaneSDK::ReadObjMeshFile(out, back));
    ASSERT_EQ(back.VNum(), 3);
    // The export includes the node's position: the third vertex, (0,2,0), moved by [0,0,10] comes
    // back as (0,2,10).
    EXPECT_EQ(back.P(2), Point3(0, 2, 10));
}
