// The Windows half of identities: the volume serial number and the file
// index of a handle, which tell files apart.

#include "files/identity.h"

#include <windows.h>

#include "files/platform-win32.h"

// The inode number of stat is always 0 on Windows; the file index of the
// handle is what tells files apart there.
FileIdentity IdentityOfHandle(void* handle) {
  FileIdentity identity = UnknownIdentity();
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE ||
      GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info))
    return identity;
  identity.isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  identity.present = true;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index =
      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size = static_cast<int64_t>(
      (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  // In units of 100 ns, from 1601: only ever compared with another.
  identity.modifiedNs = static_cast<int64_t>(
      ((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
       info.ftLastWriteTime.dwLowDateTime) * 100);
  identity.isRegular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return identity;
}

FileIdentity IdentityOfPath(const wchar_t* path, Links links) {
  FileIdentity identity = UnknownIdentity();
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    identity.error = ErrorOfLastCall();
    return identity;
  }
  // No access asked for: this opens without touching the file, even when
  // another program has it open.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (links == Links::kKeep)
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = CreateFileW(
      path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, flags, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    identity = IdentityOfHandle(handle);
    CloseHandle(handle);
  } else {
    identity.error = ErrorOfLastCall();
  }
  // What the attributes tell, even of what could not be opened.
  identity.isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  identity.isLink = links == Links::kKeep &&
                    (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return identity;
}

FileIdentity IdentityOfStandardOutput() {
  return IdentityOfHandle(GetStdHandle(STD_OUTPUT_HANDLE));
}

FileIdentity IdentityOfStandardError() {
  return IdentityOfHandle(GetStdHandle(STD_ERROR_HANDLE));
}

FileIdentity IdentityOfStandardInput() {
  return IdentityOfHandle(GetStdHandle(STD_INPUT_HANDLE));
}
