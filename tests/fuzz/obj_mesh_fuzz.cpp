// libFuzzer target: OBJ mesh text must be refused or read into a sound mesh for any bytes, without crashing.
#include <orvane/mesh.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MNMesh mesh;
    std::wstring error;
    if (OrvaneSDK::ParseObjMesh(reinterpret_cast<const char*>(data), size, mesh, &error)) {
        // What was read is a mesh of faces over known vertices.
        for (int f = 0; f < mesh.FNum(); ++f) {
            const MNFace* face = mesh.F(f);
            if (face->deg() < 3)
                std::abort();
            for (int v : face->vtx)
                if (!mesh.V(v))
                    std::abort();
        }
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
