#include "support/ProgramWindow.h"
#include "win32/ControlIds.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {

const wchar_t* const UninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kundregistrering";

DWORD run(const std::filesystem::path& program, const std::wstring& arguments)
{
    std::wstring commandLine = L"\"" + program.wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started))
        return DWORD(-1);
    DWORD code = DWORD(-1);
    if (WaitForSingleObject(started.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return code;
}

std::optional<std::wstring> registryText(const wchar_t* name)
{
    wchar_t value[MAX_PATH] = L"";
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, UninstallKey, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::filesystem::path startMenuShortcut()
{
    wchar_t* programs = nullptr;
    SHGetKnownFolderPath(FOLDERID_CommonPrograms, 0, nullptr, &programs);
    const std::filesystem::path shortcut = std::filesystem::path(programs) / L"Kundregistrering.lnk";
    CoTaskMemFree(programs);
    return shortcut;
}

struct Shortcut {
    std::filesystem::path target;
    std::filesystem::path workingFolder;
};

Shortcut readShortcut(const std::filesystem::path& file)
{
    Shortcut shortcut;
    IShellLinkW* link = nullptr;
    IPersistFile* persisted = nullptr;
    wchar_t text[MAX_PATH] = L"";
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_PPV_ARGS(&persisted))) &&
        SUCCEEDED(persisted->Load(file.c_str(), STGM_READ))) {
        if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, 0)))
            shortcut.target = text;
        if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH)))
            shortcut.workingFolder = text;
    }
    if (persisted)
        persisted->Release();
    if (link)
        link->Release();
    return shortcut;
}

// The process the shell started for the shortcut: Wine's shell hands no process back for a shortcut, so it is
// found by its window.
HANDLE startThroughShortcut(const std::filesystem::path& shortcut)
{
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS;
    execute.lpFile = shortcut.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&execute))
        return nullptr;
    if (execute.hProcess != nullptr)
        return execute.hProcess;
    HWND window = nullptr;
    eventually([&] { return (window = FindWindowW(FRMMAIN_CLASS, nullptr)) != nullptr; }, ColdMachineLimit);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return processId != 0
               ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId)
               : nullptr;
}

TEST(Installer, InstallsIntoTheChosenFolderStartsFromTheMenuAndUninstalls)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::filesystem::path folder = L"C:\\Leverantören\\Kassa program";
    const std::filesystem::path program = folder / L"kundregistrering.exe";
    const std::filesystem::path uninstaller = folder / L"Kundregistrering-avinstallera.exe";

    ASSERT_EQ(run(besideThisProgram(INSTALLER), L"/S /D=" + folder.wstring()), 0u);
    EXPECT_TRUE(std::filesystem::is_regular_file(program));
    EXPECT_EQ(registryText(L"DisplayName"), L"Kundregistrering");
    EXPECT_EQ(registryText(L"DisplayVersion"), L"1.00");
    EXPECT_EQ(registryText(L"UninstallString"), L"\"" + uninstaller.wstring() + L"\"");

    const Shortcut shortcut = readShortcut(startMenuShortcut());
    EXPECT_EQ(shortcut.target, program);
    EXPECT_EQ(shortcut.workingFolder, folder);
    {
        const HANDLE started = startThroughShortcut(startMenuShortcut());
        ASSERT_NE(started, nullptr);
        ProgramWindow window(started);
        window.send(WM_CLOSE);
        EXPECT_TRUE(window.waitForExit(ColdMachineLimit));
    }

    // The uninstaller goes on from a copy of itself in the temporary folder and returns at once.
    ASSERT_EQ(run(uninstaller, L"/S"), 0u);
    EXPECT_TRUE(eventually([&] { return !registryText(L"DisplayName") && !std::filesystem::exists(folder); }, ColdMachineLimit));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(std::filesystem::exists(startMenuShortcut()));
    EXPECT_EQ(registryText(L"DisplayName"), std::nullopt);
    CoUninitialize();
}

} // namespace
