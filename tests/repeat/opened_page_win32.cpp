// For the runner's tests under Wine: a program that stands in for a browser.
// It writes the one argument it is given (the page to open), in UTF-8, to
// the file that OPENED_PAGE_RECORD names, whole: written beside it first,
// then moved into place, so that a test that sees the file reads all of it.
#include <string>

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    const wchar_t* record = _wgetenv(L"OPENED_PAGE_RECORD");
    if (argc != 2 || record == nullptr) return 2;
    const std::wstring page = argv[1];
    const int size = WideCharToMultiByte(CP_UTF8, 0, page.c_str(), static_cast<int>(page.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, page.c_str(), static_cast<int>(page.size()), &bytes[0], size, nullptr, nullptr);
    const std::wstring partial = std::wstring(record) + L".part";
    const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
                       written == bytes.size();
    CloseHandle(file);
    return whole && MoveFileExW(partial.c_str(), record, MOVEFILE_REPLACE_EXISTING) != 0 ? 0 : 1;
}
