// The Windows side of the guided series: a double-click gives the runner a
// console of its own, where a command prompt shares its console; Documents
// is the user's known folder. The shell and COM are loaded only here, so
// that the runner imports nothing beyond the system's core and C runtime.
#include "guide.h"

#include <windows.h>

#include "utf8_path.h"

namespace {

using KnownFolderCall = HRESULT(WINAPI*)(REFGUID, DWORD, HANDLE, PWSTR*);
using FreeCall = void(WINAPI*)(LPVOID);

// FOLDERID_Documents, spelt out: its library is not linked.
const GUID kDocuments = {0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};

template <typename Call>
Call find(const wchar_t* library, const char* name) {
    const HMODULE module = LoadLibraryW(library);
    const FARPROC found = module == nullptr ? nullptr : GetProcAddress(module, name);
    return reinterpret_cast<Call>(reinterpret_cast<void*>(found));
}

}  // namespace

bool consoleOfItsOwn() {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

bool inputIsConsole() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::string documentsFolder() {
    const auto known = find<KnownFolderCall>(L"shell32.dll", "SHGetKnownFolderPath");
    const auto release = find<FreeCall>(L"ole32.dll", "CoTaskMemFree");
    if (known == nullptr || release == nullptr) return "";
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(known(kDocuments, 0, nullptr, &path)) && path != nullptr) folder = utf8FromWide(path);
    release(path);
    return folder;
}
