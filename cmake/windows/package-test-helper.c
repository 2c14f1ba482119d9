// What cmake/windows/package-test does to Windows from the inside, run under Wine:
//   hold FILE          opens FILE for reading and writing without sharing it, as an editor that
//                      locks its file does, prints "held" and keeps it until it is ended;
//   hold-shared FILE   the same, sharing reading and writing but not deleting, as C's fopen and
//                      Python's open hold a file;
//   hold-all FILE      the same, sharing reading, writing and deleting, as indexers, scanners,
//                      .NET's FileShare.Delete and Rust's File::open hold a file;
//   map FILE           maps FILE into memory and closes its handles, keeping the view;
//   hold-folder FOLDER makes FOLDER its current folder, as a console opened there does;
//   watch FOLDER       opens FOLDER sharing reading, writing and deleting, as a folder watcher
//                      (an Explorer window showing it) does;
//   message-text TITLE waits (at most two minutes) for a message box whose title begins with
//                      TITLE, prints its text and answers it: OK, or Cancel where it has no OK.
// A message box is told from a setup program's window of the same title by the page dialog
// that window holds inside it.
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

static void print_utf8(const wchar_t* text) {
  char bytes[8192];
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, NULL, NULL);
  if (length > 0) fwrite(bytes, 1, (size_t)length - 1, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

struct search {
  const wchar_t* title;
  HWND found;
};

static BOOL is_dialog(HWND window) {
  wchar_t name[16];
  return GetClassNameW(window, name, 16) && wcscmp(name, L"#32770") == 0;
}

static BOOL CALLBACK note_inner_dialog(HWND child, LPARAM inner) {
  if (is_dialog(child)) {
    *(BOOL*)inner = TRUE;
    return FALSE;
  }
  return TRUE;
}

static BOOL CALLBACK note_message_box(HWND window, LPARAM search_address) {
  struct search* search = (struct search*)search_address;
  wchar_t title[256];
  BOOL inner = FALSE;
  if (!IsWindowVisible(window) || !is_dialog(window)) return TRUE;
  if (!GetWindowTextW(window, title, 256) ||
      wcsncmp(title, search->title, wcslen(search->title)) != 0)
    return TRUE;
  EnumChildWindows(window, note_inner_dialog, (LPARAM)&inner);
  if (inner) return TRUE;
  search->found = window;
  return FALSE;
}

// The longest text of the box's static controls: its message (the other holds its icon).
static BOOL CALLBACK note_longest_text(HWND child, LPARAM longest) {
  wchar_t name[16], text[4096];
  if (!GetClassNameW(child, name, 16) || _wcsicmp(name, L"Static") != 0) return TRUE;
  LRESULT length = 0;
  if (!SendMessageTimeoutW(child, WM_GETTEXT, 4096, (LPARAM)text, SMTO_ABORTIFHUNG, 5000,
                           (PDWORD_PTR)&length))
    return TRUE;
  if ((size_t)length > wcslen((wchar_t*)longest)) wcscpy((wchar_t*)longest, text);
  return TRUE;
}

static int message_text(const wchar_t* title) {
  struct search search = {title, NULL};
  for (int tries = 0; tries < 1200 && !search.found; ++tries) {
    EnumWindows(note_message_box, (LPARAM)&search);
    if (!search.found) Sleep(100);
  }
  if (!search.found) {
    fprintf(stderr, "no message box appeared\n");
    return 1;
  }
  static wchar_t text[4096];
  EnumChildWindows(search.found, note_longest_text, (LPARAM)text);
  print_utf8(text);
  PostMessageW(search.found, WM_COMMAND, GetDlgItem(search.found, IDOK) ? IDOK : IDCANCEL, 0);
  return 0;
}

static int held(void) {
  puts("held");
  fflush(stdout);
  Sleep(INFINITE);
  return 0;
}

static int hold(const wchar_t* path, DWORD sharing) {
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, sharing, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "cannot open the file: error %lu\n", GetLastError());
    return 1;
  }
  return held();
}

static int map(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "cannot open the file: error %lu\n", GetLastError());
    return 1;
  }
  HANDLE mapping = CreateFileMappingW(file, NULL, PAGE_READONLY, 0, 0, NULL);
  const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : NULL;
  if (!view) {
    fprintf(stderr, "cannot map the file: error %lu\n", GetLastError());
    return 1;
  }
  CloseHandle(mapping);
  CloseHandle(file);
  return held();
}

static int hold_folder(const wchar_t* path) {
  if (!SetCurrentDirectoryW(path)) {
    fprintf(stderr, "cannot enter the folder: error %lu\n", GetLastError());
    return 1;
  }
  return held();
}

static int watch(const wchar_t* path) {
  HANDLE folder = CreateFileW(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (folder == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "cannot open the folder: error %lu\n", GetLastError());
    return 1;
  }
  return held();
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && wcscmp(argv[1], L"hold") == 0) return hold(argv[2], 0);
  if (argc == 3 && wcscmp(argv[1], L"hold-shared") == 0)
    return hold(argv[2], FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (argc == 3 && wcscmp(argv[1], L"hold-all") == 0)
    return hold(argv[2], FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (argc == 3 && wcscmp(argv[1], L"map") == 0) return map(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"hold-folder") == 0) return hold_folder(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"watch") == 0) return watch(argv[2]);
  if (argc == 3 && wcscmp(argv[1], L"message-text") == 0) return message_text(argv[2]);
  fprintf(stderr, "usage: package-test-helper hold FILE | hold-shared FILE | hold-all FILE | map FILE | "
                  "hold-folder FOLDER | watch FOLDER | message-text TITLE\n");
  return 2;
}
