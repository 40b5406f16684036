// libFuzzer target: the ini reader and writer on any bytes. Reading lists every section and key without crashing;
// writing one key must make that key read back as written and leave every other key's value as it was.
#include <orvane/hostfile.h>
#include <orvane/profile.h>
#include <orvane/scriptvalue.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <unistd.h>

namespace {

using OrvaneSDK::Script::EqualNoCase;

std::map<std::pair<std::wstring, std::wstring>, std::wstring> AllValues(const std::wstring& file)
{
    namespace P = OrvaneSDK::Profile;
    std::map<std::pair<std::wstring, std::wstring>, std::wstring> out;
    for (const std::wstring& section : P::Sections(file))
        for (const std::wstring& key : P::Keys(file, section))
            out[{section, key}] = P::Read(file, section, key).value_or(L"<missing>");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace P = OrvaneSDK::Profile;
    static const std::wstring file = OrvaneSDK::DecodeFileName(
        (std::filesystem::temp_directory_path() / ("ini_file_fuzz-" + std::to_string(::getpid()) + ".ini")).string());
    std::wstring error;
    if (!OrvaneSDK::WriteFileReplacing(file, data, size, error))
        return 0;
    const auto before = AllValues(file);
    if (!P::Write(file, L"Fuzz", L"FuzzKey", L" value \"kept\" ", &error))
        std::abort();
    if (P::Read(file, L"Fuzz", L"FuzzKey") != std::optional<std::wstring>(L" value \"kept\" "))
        std::abort();
    for (const auto& [where, value] : before) {
        if (EqualNoCase(where.first, L"Fuzz") && EqualNoCase(where.second, L"FuzzKey"))
            continue;
        if (P::Read(file, where.first, where.second).value_or(L"<missing>") != value)
            std::abort();
    }
    P::DeleteSection(file, L"Fuzz");
    return 0;
}
