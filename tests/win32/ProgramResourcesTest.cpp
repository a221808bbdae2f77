/*
 * Reads the built program's icon group, version information and manifest as resources of a module
 * loaded as data, so no code of the program runs. The fixture loads the module when it is
 * constructed, requires the load in SetUp and frees it in TearDown.
 */
#include "tests/win32/support/ProgramWindow.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::filesystem::path Program = besideThisProgram(PROGRAM);

// The program file's resources, read without running it.
class ProgramResources : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(module_, nullptr); }
    void TearDown() override { FreeLibrary(module_); }

    std::string_view resource(const wchar_t* type, int id) const
    {
        const HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
        if (found == nullptr)
            return {};
        // The view points into the module's own memory, so it is valid only until FreeLibrary in
        // TearDown.
        return {static_cast<const char*>(LockResource(LoadResource(module_, found))), SizeofResource(module_, found)};
    }

    // Loaded as a data file and image resource, the program's code is neither run nor prepared to
    // run.
    HMODULE module_ =
        LoadLibraryExW(Program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
};

#pragma pack(push, 2)
// With 2-byte packing this matches the stored group icon layout: a 6-byte header followed directly
// by 14-byte entries, with no padding.
struct IconGroupHeader {
    WORD reserved, type, count;
};
struct IconGroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST_F(ProgramResources, IconIn16And32And48Pixels)
{
    const std::string_view group = resource(RT_GROUP_ICON, 1);
    ASSERT_GE(group.size(), sizeof(IconGroupHeader));
    // The entries follow the header immediately, so header + 1 points to the first one.
    const auto* header = reinterpret_cast<const IconGroupHeader*>(group.data());
    const auto* entries = reinterpret_cast<const IconGroupEntry*>(header + 1);
    std::vector<int> sizes;
    for (int i = 0; i < header->count; ++i)
        sizes.push_back(entries[i].width);
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48}));
}

TEST_F(ProgramResources, VersionOneHundredthInSwedish)
{
    const DWORD size = GetFileVersionInfoSizeW(Program.c_str(), nullptr);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(Program.c_str(), 0, size, info.data()));
    const auto text = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT length = 0;
        // Looks the name up in the string table under the language and code page block named in
        // the path; a missing name gives "(none)", so the failing expectation shows it.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\041D04B0\\") + name;
        return VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)
                   ? std::wstring(value)
                   : std::wstring(L"(none)");
    };
    EXPECT_EQ(text(L"FileVersion"), L"1.00");
    EXPECT_EQ(text(L"ProductVersion"), L"1.00");
    EXPECT_EQ(text(L"ProductName"), L"Kundregistrering");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The MS field holds the major number in its high 16 bits and the minor in its low 16 bits, so
    // 0x00010000 is 1.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
}

TEST_F(ProgramResources, ManifestForPerMonitorDpiVisualStylesAndTheInvokersRights)
{
    // A missing manifest gives an empty view and so an empty string, and then every part below
    // fails and is named.
    const std::string manifest(resource(RT_MANIFEST, 1));
    for (const char* part :
         {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2",
          "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "level=\"asInvoker\"",
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

} // namespace
