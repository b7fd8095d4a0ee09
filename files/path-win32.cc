// Paths on Windows: UTF-16, made verbatim to be opened, and names without
// letter case as NTFS has it.

#include "files/path.h"

#include <cwchar>

#include <windows.h>

#include "files/platform-win32.h"

std::string DisplayPath(const PathChar* path) {
  // A lone surrogate, which a Windows name may hold, shows as U+FFFD.
  int size = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1)
    return std::string();
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path, -1, &text[0], size, nullptr, nullptr);
  text.resize(static_cast<size_t>(size - 1));
  return text;
}

std::string CurrentFolderShown() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0)
    return std::string();
  PathString folder(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, &folder[0]);
  if (length == 0 || length >= size)
    return std::string();
  folder.resize(length);
  return DisplayPath(folder.c_str());
}

std::string RealPathShown(const std::string&) {
  return std::string();
}

bool EndsWithDrive(const PathString& path, size_t end) {
  return path[end - 1] == ':';
}

// NTFS's rule: each UTF-16 unit upcased through the system's table, as
// CompareStringOrdinal ignoring case does, so Ä.txt and ä.txt are one name
// (towlower folds only ASCII there).  A comparison rather than a key made
// by LCMapStringEx's uppercase, which also folds surrogate pairs (wine's
// does) where NTFS does not, and would refuse a run that can be written.
int CompareNames(PathStringView a, PathStringView b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) -
         CSTR_EQUAL;
}

namespace {

const wchar_t kVerbatimPrefix[] = L"\\\\?\\";
const wchar_t kDevicePrefix[] = L"\\\\.\\";

bool StartsWith(const PathString& text, const wchar_t* start) {
  return text.compare(0, wcslen(start), start) == 0;
}

}  // namespace

size_t VerbatimRootLength(const PathString& path) {
  if (!StartsWith(path, kVerbatimPrefix))
    return 0;
  size_t at = wcslen(kVerbatimPrefix);
  const int parts = path.compare(at, 4, L"UNC\\") == 0 ? 3 : 1;
  for (int i = 0; i < parts; ++i) {
    at = path.find(L'\\', at);
    if (at == PathString::npos)
      return path.size();
    ++at;
  }
  return at;
}

PathString VerbatimPath(const PathString& typed) {
  if (typed.empty() || StartsWith(typed, kVerbatimPrefix))
    return typed;
  const DWORD size = GetFullPathNameW(typed.c_str(), 0, nullptr, nullptr);
  if (size == 0)
    return typed;
  PathString full(size, L'\0');
  const DWORD length = GetFullPathNameW(typed.c_str(), size, &full[0], nullptr);
  if (length == 0 || length >= size)
    return typed;
  full.resize(length);
  if (StartsWith(full, kDevicePrefix))
    return full;
  PathString verbatim;
  if (full.size() > 2 && full[0] == L'\\' && full[1] == L'\\')
    verbatim = PathString(kVerbatimPrefix) + L"UNC" + full.substr(1);
  else
    verbatim = kVerbatimPrefix + full;
  // A separator after the last name would make the names joined to it
  // start with an empty one, which no verbatim path may hold.
  const size_t root = VerbatimRootLength(verbatim);
  while (verbatim.size() > root && verbatim.back() == L'\\')
    verbatim.pop_back();
  return verbatim;
}
