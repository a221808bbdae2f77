/*
 * Installs the program silently, checks the files, uninstall entry and Start Menu shortcut it
 * leaves, starts and closes the program through that shortcut, then uninstalls silently and checks
 * that all is gone, once into a chosen folder and once into Program Files.
 */
#include "tests/win32/support/ProgramWindow.h"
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

// Whether this Windows is a 64-bit one, whatever the bitness of this test program.
bool windowsIs64Bit()
{
    // A 64-bit test process runs only on 64-bit Windows; a 32-bit one is on 64-bit Windows exactly
    // when it runs under WOW64.
    if constexpr (sizeof(void*) == 8)
        return true;
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

std::optional<std::wstring> registryText(const wchar_t* key, const wchar_t* name)
{
    wchar_t value[MAX_PATH] = L"";
    // RegGetValueW takes and returns the size in bytes, not characters.
    DWORD size = sizeof value;
    // RRF_SUBKEY_WOW6464KEY reads the 64-bit view of the registry even from a 32-bit process, so a
    // 32-bit test sees the keys that 64-bit programs see.
    const DWORD flags = RRF_RT_REG_SZ | (windowsIs64Bit() ? RRF_SUBKEY_WOW6464KEY : 0);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, flags, nullptr, value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<std::wstring> registryText(const wchar_t* name) { return registryText(UninstallKey, name); }

// The Program Files folder of the Windows' own programs: the 64-bit one on a 64-bit Windows.
std::filesystem::path windowsProgramFiles()
{
    // A value that cannot be read gives an empty path.
    return registryText(L"Software\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir").value_or(L"");
}

DWORD windowsBinaryType() { return windowsIs64Bit() ? SCS_64BIT_BINARY : SCS_32BIT_BINARY; }

std::optional<DWORD> binaryType(const std::filesystem::path& program)
{
    DWORD type = 0;
    if (!GetBinaryTypeW(program.c_str(), &type))
        return std::nullopt;
    return type;
}

DWORD run(const std::filesystem::path& program, const std::wstring& arguments)
{
    // The program path is quoted so a folder with spaces stays one argument.
    std::wstring commandLine = L"\"" + program.wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started))
        return DWORD(-1);
    // DWORD(-1) is returned for a process that could not start or did not end within 60 s.
    DWORD code = DWORD(-1);
    if (WaitForSingleObject(started.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return code;
}

std::filesystem::path startMenuShortcut()
{
    wchar_t* programs = nullptr;
    // FOLDERID_CommonPrograms is the all-users Start Menu Programs folder.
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
    // Each step runs only if the one before succeeded; on a failure the fields not read stay empty
    // paths.
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_PPV_ARGS(&persisted))) &&
        SUCCEEDED(persisted->Load(file.c_str(), STGM_READ))) {
        if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, 0)))
            shortcut.target = text;
        if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH)))
            shortcut.workingFolder = text;
    }
    // Released in reverse order, whichever of the two were obtained.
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
    // A shell that hands back a process handle gives it here; otherwise the process is found by
    // its window below.
    if (execute.hProcess != nullptr)
        return execute.hProcess;
    HWND window = nullptr;
    // Polls for a window of the main form's class until ColdMachineLimit; a window never found
    // leaves processId 0 and gives nullptr.
    eventually([&] { return (window = FindWindowW(FRMMAIN_CLASS, nullptr)) != nullptr; }, ColdMachineLimit);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return processId != 0
               ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId)
               : nullptr;
}

struct InstallCase {
    const char* name;
    // Empty: the installer's own choice.
    std::filesystem::path chosenFolder;
};

void PrintTo(const InstallCase& installCase, std::ostream* out) { *out << installCase.name; }

class Installer : public testing::TestWithParam<InstallCase> {};

// The program of the Windows' bitness, in the chosen folder or in that Windows' Program Files, started from the
// menu in its folder, and gone again with the uninstaller.
TEST_P(Installer, InstallsTheWindowsProgramStartsFromTheMenuAndUninstalls)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool chosen = !GetParam().chosenFolder.empty();
    // The default folder is the Program Files of the Windows' own bitness, read from the registry.
    const std::filesystem::path folder = chosen ? GetParam().chosenFolder : windowsProgramFiles() / L"Kundregistrering";
    const std::filesystem::path program = folder / L"kundregistrering.exe";
    const std::filesystem::path uninstaller = folder / L"Kundregistrering-avinstallera.exe";

    // Installs with /S, and with /D= naming the folder when one is chosen; the exit code must be
    // 0.
    ASSERT_EQ(run(besideThisProgram(INSTALLER), chosen ? L"/S /D=" + folder.wstring() : L"/S"), 0u);
    EXPECT_TRUE(std::filesystem::is_regular_file(program)) << program;
    EXPECT_EQ(binaryType(program), windowsBinaryType());
    EXPECT_EQ(registryText(L"DisplayName"), L"Kundregistrering");
    EXPECT_EQ(registryText(L"DisplayVersion"), L"1.00");
    // The uninstall string is the uninstaller's quoted path.
    EXPECT_EQ(registryText(L"UninstallString"), L"\"" + uninstaller.wstring() + L"\"");

    const Shortcut shortcut = readShortcut(startMenuShortcut());
    EXPECT_EQ(shortcut.target, program);
    EXPECT_EQ(shortcut.workingFolder, folder);
    {
        const HANDLE started = startThroughShortcut(startMenuShortcut());
        ASSERT_NE(started, nullptr);
        // The started program's window is asked to close, and its process must end within
        // ColdMachineLimit.
        ProgramWindow window(started);
        window.send(WM_CLOSE);
        EXPECT_TRUE(window.waitForExit(ColdMachineLimit));
    }

    // The uninstaller goes on from a copy of itself in the temporary folder and returns at once.
    ASSERT_EQ(run(uninstaller, L"/S"), 0u);
    // Waits for the copy run from the temporary folder to remove both the registry entry and the
    // folder.
    EXPECT_TRUE(eventually([&] { return !registryText(L"DisplayName") && !std::filesystem::exists(folder); },
                           ColdMachineLimit));
    // Checked once more after the wait, so a failure shows which part stayed.
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(std::filesystem::exists(startMenuShortcut()));
    EXPECT_EQ(registryText(L"DisplayName"), std::nullopt);
    CoUninitialize();
}

// The chosen folder has a space and a non-ASCII letter in its name.
INSTANTIATE_TEST_SUITE_P(Folders, Installer,
                         testing::Values(InstallCase{"ChosenFolder", L"C:\\Leverantören\\Kassa program"},
                                         InstallCase{"ProgramFiles", L""}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
