// The real qvn_edit.exe under Windows (Wine): --version and --help answered
// on standard output with status 0 while its input is the null device and
// no console is asked for, and the version resource that Explorer shows,
// read back with the version API, carrying the project's version.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// The program's path as Windows names it (Wine's Z: drive is the root).
std::wstring program_path() {
    std::string unix = QVN_EDIT_EXE;
    std::wstring path = L"Z:";
    for (char c : unix) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

struct Ended {
    DWORD status = 0xFFFFFFFF;
    std::string output;
};

// Runs the program with `arguments`, standard input on NUL, standard output
// and error into one pipe, without a console window (`flags`), for at most
// ten seconds.
Ended run_program(const std::wstring& arguments, DWORD flags = CREATE_NO_WINDOW) {
    Ended ended;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return ended;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = nul;
    start.hStdOutput = writeEnd;
    start.hStdError = writeEnd;
    std::wstring command = L"\"" + program_path() + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &start, &process);
    CloseHandle(writeEnd);
    CloseHandle(nul);
    if (started) {
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) ended.output.append(buffer, n);
        if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 0xDEAD);
        GetExitCodeProcess(process.hProcess, &ended.status);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(readEnd);
    return ended;
}

TEST(WindowsCommandLine, VersionPrintsTheProjectsVersion) {
    Ended ended = run_program(L"--version");
    EXPECT_EQ(ended.status, 0u) << ended.output;
    EXPECT_EQ(ended.output, "qvn_edit " QVN_PROJECT_VERSION "\r\n");
}

TEST(WindowsCommandLine, HelpPrintsTheUsage) {
    for (const wchar_t* request : {L"--help", L"-h", L"some.sav --help"}) {
        Ended ended = run_program(request);
        EXPECT_EQ(ended.status, 0u) << ended.output;
        for (const char* text : {"Usage: qvn_edit", "qvn_edit.cfg", "C:\\Games\\Qorvane", "Escape", "README.txt"}) {
            EXPECT_NE(ended.output.find(text), std::string::npos) << text << " not in:\n" << ended.output;
        }
    }
}

// Any other argument is ignored: without a console the editor says so in one
// line that fits 80 columns, and ends with status 1.
TEST(WindowsCommandLine, OtherArgumentsAreIgnored) {
    for (const wchar_t* arguments : {L"", L"--versions", L"-v"}) {
        Ended ended = run_program(arguments, DETACHED_PROCESS);
        EXPECT_EQ(ended.status, 1u) << ended.output;
        EXPECT_NE(ended.output.find("runs in a console"), std::string::npos) << ended.output;
        EXPECT_EQ(ended.output.find("\r\n"), ended.output.size() - 2) << "not one line: " << ended.output;
        EXPECT_LE(ended.output.size(), 82u) << ended.output;
    }
}

// The string a version resource holds under `name` (US English, Unicode).
std::wstring version_string(const std::wstring& path, const wchar_t* name) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return L"(no version resource)";
    std::string data(size, '\0');
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return L"(unreadable)";
    std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), key.c_str(), &value, &length) || length == 0) return L"(missing)";
    return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(WindowsVersionResource, NamesTheProgramAndItsVersion) {
    std::wstring path = program_path();
    std::wstring version;
    for (const char* c = QVN_PROJECT_VERSION; *c != '\0'; ++c) version += static_cast<wchar_t>(*c);
    EXPECT_EQ(version_string(path, L"FileVersion"), version);
    EXPECT_EQ(version_string(path, L"ProductVersion"), version);
    EXPECT_EQ(version_string(path, L"ProductName"), L"qvn_edit");
    EXPECT_EQ(version_string(path, L"OriginalFilename"), L"qvn_edit.exe");
}

}  // namespace
